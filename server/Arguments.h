#pragma once
// The positional parameters of a call checked against its method's description.

#include "rpc/Methods.h"
#include "server/psServerExport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ps::server {

// Parameter index (0-based) is refused with kInvalidParams: "Parâmetro 1 (empresa) inválido: ".
[[noreturn]] PS_SERVER_EXPORT void BadParam(int index, rpc::TParamType type, const QString& why);

struct TArguments {
  std::vector<QVariant> values;  // one per parameter: texts as given, dates as ISO text
  QJsonValue changeSet;          // the change-set parameter, unchecked
  QJsonObject reportValues;      // the values of a report's parameters, checked by the report
  QStringList companies;         // the company parameters, to check the caller's access
};

// Every parameter of a method with a session; ERpcError(kInvalidParams) for a wrong count,
// type, size or date.
PS_SERVER_EXPORT TArguments ParseArguments(const rpc::TMethodDesc& method,
                                           const QJsonArray& params);

// The company argument of a call, when the method takes one first and it is well formed;
// null otherwise. Read before the arguments are checked, with the session.
PS_SERVER_EXPORT QString FirstCompany(const rpc::TMethodDesc& method, const QJsonArray& params);

}  // namespace ps::server
