#pragma once
// Exceptions shared by every layer of the suite.

#include "common/psCommonExport.h"

#include <QString>
#include <stdexcept>

namespace ps {

// The silent abort: a handler stops, a post in progress is refused, nothing is shown.
// Every entry point from Qt swallows it.
class PS_COMMON_EXPORT EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "EAbort"; }
};

// Any other failure the user must see; the text is Portuguese and shown as is.
class PS_COMMON_EXPORT EPsError : public std::runtime_error {
 public:
  explicit EPsError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// Raised by the dataset layer (refused packet, required field empty, bad state, ...).
class EDatabaseError : public EPsError {
 public:
  using EPsError::EPsError;
};

}  // namespace ps
