// Reading a request body's text: the member an object repeats, the texts of a batch's calls.

#include "server/RequestScan.h"

#include "common/JsonReader.h"

#include <QSet>

#include <array>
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

}  // namespace ps::server
