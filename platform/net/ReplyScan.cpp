// JSON-RPC replies read as text in one pass.

#include "ReplyScan.h"

#include "common/JsonReader.h"

#include <cmath>
#include <string>

namespace ps::net {

namespace {

// Reads the reply object at the cursor to its end; throws JsonReader::Error for text that
// is not JSON.
TReplyScan ScanReply(JsonReader& in) {
  // The key at the cursor, or nothing when it has escapes.
  auto key = [&in]() -> std::optional<std::string_view> {
    bool escaped = false;
    const std::string_view name = in.StringBytes(&escaped);
    in.Expect(':');
    if (escaped) return std::nullopt;
    return name;
  };
  TReplyScan out;
  bool plain = true;
  in.Expect('{');
  if (in.Accept('}')) return {};
  do {
    const auto k = key();
    in.Ws();
    if (k && *k == "id" &&
        (in.PeekChar() == '-' || (in.PeekChar() >= '0' && in.PeekChar() <= '9'))) {
      const double id = in.Number();
      // The range is tested before the cast, so int(id) cannot overflow; 7.5 and 3e9 both give 0.
      out.id = std::abs(id) < 2147483647.0 && id == std::trunc(id) ? int(id) : 0;
      // In a do-while, continue still evaluates the condition, so the comma after the value is
      // consumed.
      continue;
    }
    // The scan goes on all the same: the id may come later, and BatchReplies needs the position
    // where the reply ends.
    if (!k || *k == "error") plain = false;
    if (!k || *k != "result") {
      in.Skip();
      continue;
    }
    // The last "result" counts, as in a QJsonObject.
    if (!in.Peek('{')) {
      plain = false;
      in.Skip();
      continue;
    }
    const char* result = in.Pos();
    const char *data = nullptr, *dataEnd = nullptr;
    in.Expect('{');
    if (!in.Accept('}')) {
      do {
        const auto rk = key();
        if (!rk) plain = false;
        in.Ws();
        const char* value = in.Pos();
        in.Skip();
        if (rk && *rk == "data") data = value, dataEnd = in.Pos();
      } while (in.Accept(','));
      in.Expect('}');
    }
    if (data && *data != '{') plain = false;
    // {"result":{"data":{"a":1}}} gives {"a":1}; without "data" the span is the whole result
    // object.
    out.payload = data ? data : result;
    out.payloadEnd = data ? dataEnd : in.Pos();
  } while (in.Accept(','));
  in.Expect('}');
  if (!plain) out.payload = out.payloadEnd = nullptr;
  return out;
}

}  // namespace

std::optional<std::pair<qsizetype, qsizetype>> PayloadSpan(std::string_view text) {
  JsonReader in(text.data(), text.data() + text.size());
  try {
    in.Ws();
    const TReplyScan r = ScanReply(in);
    in.Ws();
    // Anything but whitespace after the object makes the text invalid.
    if (in.Pos() != in.End() || !r.payload) return std::nullopt;
    return std::pair{qsizetype(r.payload - text.data()), qsizetype(r.payloadEnd - r.payload)};
  } catch (const JsonReader::Error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<TBatchReply>> BatchReplies(std::string_view text) {
  JsonReader in(text.data(), text.data() + text.size());
  std::vector<TBatchReply> out;
  try {
    in.Ws();
    in.Expect('[');
    if (!in.Accept(']')) {
      do {
        in.Ws();
        const char* start = in.Pos();
        const TReplyScan scan = ScanReply(in);
        // The views and payload pointers refer to the caller's text, which must outlive the
        // returned replies.
        out.push_back({std::string_view(start, size_t(in.Pos() - start)), scan});
      } while (in.Accept(','));
      in.Expect(']');
    }
    in.Ws();
    // One malformed reply or trailing text discards the whole batch, including replies already
    // scanned.
    if (in.Pos() != in.End()) return std::nullopt;
  } catch (const JsonReader::Error&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace ps::net
