// Reading a request body's text: the member an object repeats, the texts of a batch's calls.

#include "server/RequestScan.h"

#include "common/JsonReader.h"

#include <QJsonArray>
#include <QSet>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ps::server {

namespace {

// A member name as the reader decodes it, from the bytes between its quotes.
QString MemberName(std::string_view bytes, bool escaped) {
  if (!escaped) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  JsonReader in(bytes.data() - 1, bytes.data() + bytes.size() + 1);
  return in.String();
}

// The names of one object so far. The text was read by the JSON reader, which refuses
// malformed UTF-8, so names without an escape are equal exactly when their bytes are: a
// few of them are compared as they stand, and only an object with an escaped name or with
// many names has its names decoded and hashed.
class TMemberNames {
 public:
  // False when the object already has the name.
  bool Add(std::string_view name, bool escaped) {
    if (!escaped && !hashed_) {
      for (size_t i = 0; i < rawCount_; ++i)
        if (raw_[i] == name) return false;
      if (rawCount_ < raw_.size()) {
        raw_[rawCount_++] = name;
        return true;
      }
    }
    if (!hashed_) {
      for (size_t i = 0; i < rawCount_; ++i) decoded_.insert(MemberName(raw_[i], false));
      hashed_ = true;
    }
    const QString decoded = MemberName(name, escaped);
    if (decoded_.contains(decoded)) return false;
    decoded_.insert(decoded);
    return true;
  }

 private:
  std::array<std::string_view, 16> raw_;
  size_t rawCount_ = 0;
  QSet<QString> decoded_;
  bool hashed_ = false;
};

// The names of each object open in a walk, innermost last, and the first name repeated.
struct TRepeatFinder {
  struct TLevel {
    bool object;
    TMemberNames names;
  };
  std::vector<TLevel> levels;
  std::optional<QString> repeated;

  void Open(bool object, int) { levels.push_back({object, {}}); }
  void Close() { levels.pop_back(); }
  void Name(std::string_view name, bool escaped) {
    if (!repeated && !levels.back().names.Add(name, escaped)) repeated = MemberName(name, escaped);
  }
};

// Every depth: the text was read by the JSON reader, which bounds it.
struct TAnyDepth {
  static void Open(bool, int) {}
  static void Close() {}
  static void Name(std::string_view, bool) {}
};

}  // namespace

std::optional<QString> RepeatedMember(QByteArrayView json) {
  JsonReader in(json.data(), json.data() + json.size());
  TRepeatFinder finder;
  try {
    in.Walk(finder);
  } catch (const JsonReader::Error&) {
    // Not JSON: the reader has refused it already.
  }
  return finder.repeated;
}

std::vector<QByteArrayView> ElementTexts(const QByteArray& json) {
  JsonReader in(json.data(), json.data() + json.size());
  std::vector<QByteArrayView> out;
  try {
    in.Elements([&] {
      in.Ws();
      const char* start = in.Pos();
      TAnyDepth any;
      in.Walk(any);
      out.push_back(QByteArrayView(start, in.Pos() - start));
    });
  } catch (const JsonReader::Error&) {
    out.clear();
  }
  return out;
}

namespace {

// A text without escapes (its UTF-8 checked by the reader), or nothing.
std::optional<QString> PlainText(JsonReader& in) {
  bool escaped = false;
  const std::string_view bytes = in.StringBytes(&escaped);
  if (escaped) return std::nullopt;
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A scalar as the document reader makes it: a whole number in 64 bits as an integer, any
// other number as a double; nothing for an array, an object or an escaped text.
std::optional<QJsonValue> PlainScalar(JsonReader& in) {
  switch (in.PeekChar()) {
    case '"':
      if (const auto text = PlainText(in)) return QJsonValue(*text);
      return std::nullopt;
    case 't':
      in.Literal("true");
      return QJsonValue(true);
    case 'f':
      in.Literal("false");
      return QJsonValue(false);
    case 'n':
      in.Literal("null");
      return QJsonValue(QJsonValue::Null);
    case '[':
    case '{':
      return std::nullopt;
    default: {
      const char* start = in.Pos();  // past the blanks: PeekChar skipped them
      const double d = in.Number();
      const std::string_view text(start, size_t(in.Pos() - start));
      if (text.find_first_of(".eE") == text.npos) {
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && end == text.data() + text.size()) return QJsonValue(qint64(n));
      }
      return QJsonValue(d);
    }
  }
}

}  // namespace

std::optional<rpc::TRequest> PlainCall(QByteArrayView json) {
  JsonReader in(json.data(), json.data() + json.size());
  rpc::TRequest out;
  out.params = QJsonValue(QJsonValue::Undefined);  // as the document path has it when absent
  bool version = false, method = false, params = false, id = false;
  try {
    if (in.PeekChar() != '{') return std::nullopt;
    in.Expect('{');
    if (in.Accept('}')) return std::nullopt;
    do {
      bool escaped = false;
      const std::string_view name = in.StringBytes(&escaped);
      if (escaped) return std::nullopt;
      in.Expect(':');
      if (name == "jsonrpc" && !version) {
        version = true;
        const auto v = PlainText(in);
        if (!v || *v != QLatin1String("2.0")) return std::nullopt;
      } else if (name == "method" && !method) {
        method = true;
        if (in.PeekChar() != '"') return std::nullopt;
        const auto m = PlainText(in);
        if (!m) return std::nullopt;
        out.method = *m;
      } else if (name == "id" && !id) {
        id = true;
        const auto v = PlainScalar(in);
        if (!v || v->isBool()) return std::nullopt;
        out.id = *v;
      } else if (name == "params" && !params) {
        params = true;
        QJsonArray list;
        if (in.PeekChar() != '[') return std::nullopt;
        in.Elements([&] {
          const auto v = PlainScalar(in);
          if (!v) throw JsonReader::Error{};  // not a plain call
          list.append(*v);
        });
        out.params = list;
      } else {
        return std::nullopt;  // another member, or one repeated
      }
    } while (in.Accept(','));
    in.Expect('}');
    in.Ws();
    if (in.Pos() != in.End() || !version || !method) return std::nullopt;
  } catch (const JsonReader::Error&) {
    return std::nullopt;
  }
  out.notification = !id;
  return out;
}

}  // namespace ps::server
