// Reading a request body's text: the member an object repeats, the texts of a batch's calls.

#include "server/RequestScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <array>

namespace ps::server {

namespace {

// What a name token (the name with its quotes) holds between its quotes.
QByteArrayView Unquoted(QByteArrayView token) {
  return token.size() >= 2 ? token.sliced(1, token.size() - 2) : QByteArrayView();
}

// A member name as the JSON reader decodes it.
QString MemberName(QByteArrayView token, bool escaped) {
  return escaped ? QJsonDocument::fromJson("[" + token.toByteArray() + "]").array().at(0).toString()
                 : QString::fromUtf8(Unquoted(token));
}

// The names of one object so far. The text was read by the JSON reader, which refuses
// malformed UTF-8, so names without an escape are equal exactly when their bytes are: a
// few of them are compared as they stand, and only an object with an escaped name or with
// many names has its names decoded and hashed.
class TMemberNames {
 public:
  // False when the object already has the name.
  bool Add(QByteArrayView token, bool escaped) {
    if (!escaped && !hashed_) {
      const QByteArrayView name = Unquoted(token);
      for (size_t i = 0; i < rawCount_; ++i)
        if (raw_[i] == name) return false;
      if (rawCount_ < raw_.size()) {
        raw_[rawCount_++] = name;
        return true;
      }
    }
    if (!hashed_) {
      for (size_t i = 0; i < rawCount_; ++i) decoded_.insert(QString::fromUtf8(raw_[i]));
      hashed_ = true;
    }
    const QString name = MemberName(token, escaped);
    if (decoded_.contains(name)) return false;
    decoded_.insert(name);
    return true;
  }

 private:
  std::array<QByteArrayView, 16> raw_;
  size_t rawCount_ = 0;
  QSet<QString> decoded_;
  bool hashed_ = false;
};

}  // namespace

std::optional<QString> RepeatedMember(QByteArrayView json) {
  struct TLevel {
    bool object;
    TMemberNames names;
  };
  std::vector<TLevel> levels;
  bool expectName = false;
  const char* p = json.data();
  const char* end = p + json.size();
  while (p < end) {
    const char c = *p;
    if (c == '{' || c == '[') {
      levels.push_back({c == '{', {}});
      expectName = c == '{';
      ++p;
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
      expectName = false;
      ++p;
    } else if (c == ',') {
      expectName = !levels.empty() && levels.back().object;
      ++p;
    } else if (c == '"') {
      const char* start = p++;
      bool escaped = false;
      while (p < end && *p != '"') p += *p == '\\' ? (escaped = true, 2) : 1;
      ++p;
      if (expectName && !levels.empty()) {
        const QByteArrayView token(start, qsizetype(std::min(p, end) - start));
        if (!levels.back().names.Add(token, escaped)) return MemberName(token, escaped);
      }
      expectName = false;
    } else {
      ++p;
    }
  }
  return std::nullopt;
}

std::vector<QByteArrayView> ElementTexts(const QByteArray& json) {
  std::vector<QByteArrayView> out;
  int depth = 0;
  qsizetype start = -1;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      for (++i; i < json.size() && json[i] != '"'; ++i)
        if (json[i] == '\\') ++i;
    } else if (c == '{' || c == '[') {
      if (++depth == 1) start = i + 1;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      if (!QByteArrayView(json).sliced(start, i - start).trimmed().isEmpty())
        out.push_back(QByteArrayView(json).sliced(start, i - start));
      break;
    } else if (c == ',' && depth == 1) {
      out.push_back(QByteArrayView(json).sliced(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace ps::server
