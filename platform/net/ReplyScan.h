#pragma once
// Reading JSON-RPC replies as text, in one pass and without a DOM: where a plain success's
// payload lies, and the replies of a batch. Private to psNet.

#include "net/psNetExport.h"

#include <QtGlobal>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ps::net {

// What one reply object holds: the id it carries (0 for none or one that is not a whole
// number) and where a plain success's payload lies: the result's "data" member when it is
// an object, or the result itself when it has no "data". No payload when the reply carries
// "error", has no object result, spells a key with escapes or has a "data" of another kind:
// such replies are read as objects, as TServerObject::Call reads them.
struct TReplyScan {
  int id = 0;
  const char* payload = nullptr;
  const char* payloadEnd = nullptr;
};

// One reply of a batch: its text and what ScanReply found in it.
struct TBatchReply {
  std::string_view text;
  TReplyScan scan;
};

// Where a plain success's payload lies in a reply's text (see TReplyScan), as offset and
// size; nothing when the reply has no payload text or is not JSON.
PS_NET_EXPORT std::optional<std::pair<qsizetype, qsizetype>> PayloadSpan(std::string_view text);

// The replies of a batch reply's text, read in one pass, or nothing when the text is not
// an array of reply objects.
PS_NET_EXPORT std::optional<std::vector<TBatchReply>> BatchReplies(std::string_view text);

}  // namespace ps::net
