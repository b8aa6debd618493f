#pragma once
// A change set read and checked before anything touches the database: its field layout, the
// rows of each change and the rules of an entry's values (docs/rpc.md, change-set rules).

#include "server/psServerExport.h"

#include <QJsonValue>
#include <QString>

#include <vector>

namespace ps::server {

struct TEntry {
  QString company, supplier, date;  // date as ISO text, empty when not given
  double amount = 0;
};

struct TChange {
  enum class Op { Insert, Modify, Delete } op = Op::Insert;
  TEntry original, values;
};

// The changes of a change-set parameter. A detail set (master false) must carry the four
// entry columns filled in every row; a master set's rows may leave them out or empty.
// ERpcError(kInvalidParams) for a malformed set, kInvalidValue for an empty key or amount.
PS_SERVER_EXPORT std::vector<TChange> ParseChangeSet(const QJsonValue& param, bool master);

// The name of the spreadsheet file a detail set was imported from (its member "file"), empty
// when it has none. ERpcError(kInvalidParams) unless it is a text of 1 to rpc::kMaxFileName
// characters without control characters.
PS_SERVER_EXPORT QString ChangeSetFile(const QJsonValue& param);

// The amount rounded to cents; ERpcError(kInvalidValue) unless it is then above zero.
PS_SERVER_EXPORT double RoundedAmount(const TEntry& entry);

// "empresa 01, fornecedor S1, data 31/01/2024", for messages.
PS_SERVER_EXPORT QString Describe(const TEntry& entry);

}  // namespace ps::server
