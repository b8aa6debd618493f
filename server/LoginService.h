#pragma once
// The login service: the threads that check passwords apart from the workers, and the
// requests that go to them.

#include "server/LoginGuard.h"

#include <boost/asio/io_context.hpp>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <optional>

namespace ps::server {

// Logins run on threads of their own, a few at a time, so password hashes (64 MiB each)
// neither take the read workers nor grow the memory without bound.
struct TLoginService {
  explicit TLoginService(const TLoginLimits& limits) : guard(limits) {}
  TLoginGuard guard;
  boost::asio::io_context context;
  std::atomic<int> pending{0};
};

// The operator name of a Login call (id set to its id), or nothing for any other body. A body
// without the name is parsed all the same when it holds an escape, which could spell it.
std::optional<QString> LoginOperator(const QByteArray& body, QJsonValue* id);

// The reply to a login refused before its password is checked.
QByteArray LoginRefusal(const QJsonValue& id, const QString& message);

}  // namespace ps::server
