// A call's positional parameters checked against its method's description.

#include "server/Arguments.h"

#include "rpc/RpcError.h"
#include "server/WireValues.h"

#include <cmath>
#include <limits>

namespace ps::server {

using rpc::ERpcError;
using rpc::TParamType;

// Turns the JSON parameters of one call into a TArguments, or refuses the call with
// kInvalidParams. ParseArguments checks the count, then goes through the method's described
// parameters by position and hands each value to the helper for its type. The helpers refuse
// through BadParam, which takes a 0-based index and shows it counted from 1. FirstCompany works
// apart from that path: it looks at the raw array and returns an empty text where ParseArguments
// would throw.
void BadParam(int index, TParamType type, const QString& why) {
  throw ERpcError(rpc::kInvalidParams, QStringLiteral("Parâmetro %1 (%2) inválido: %3")
                                           .arg(index + 1)
                                           .arg(rpc::ParamLabel(type), why));
}

namespace {

QString TextParam(const QJsonValue& v, int index, TParamType type) {
  if (!v.isString()) BadParam(index, type, QStringLiteral("deve ser um texto."));
  const QString s = v.toString();
  const int size = rpc::MaxLength(type);
  // A MaxLength of zero or less means the type has no limit.
  if (size > 0 && s.size() > size)
    BadParam(index, type, QStringLiteral("tem mais de %1 caracteres.").arg(size));
  return s;
}

QString DateParam(const QJsonValue& v, int index) {
  if (!v.isDouble())
    BadParam(index, TParamType::Date, QStringLiteral("deve ser um número (data no formato OLE)."));
  const auto iso = IsoDay(v);
  if (!iso) BadParam(index, TParamType::Date, QStringLiteral("não é um dia válido."));
  return *iso;
}

// A whole JSON number from least to most.
qint64 WholeParam(const QJsonValue& v, int index, TParamType type, qint64 least, qint64 most) {
  const double d = v.toDouble(-1);
  // A whole number equals its own floor: 3.0 passes as 3, 3.5 is refused. The range is tested on
  // the double because converting one outside qint64 is undefined.
  if (!v.isDouble() || d != std::floor(d) || d < double(least) || d > double(most))
    BadParam(index, type,
             QStringLiteral("deve ser um número inteiro de %1 a %2.").arg(least).arg(most));
  return qint64(d);
}

}  // namespace

TArguments ParseArguments(const rpc::TMethodDesc& method, const QJsonArray& params) {
  const int least = rpc::RequiredParams(method);
  const int most = int(method.params.size());
  if (params.size() < least || params.size() > most)
    throw ERpcError(
        rpc::kInvalidParams,
        (least == most ? QStringLiteral("O método %1 recebe %2 parâmetros, não %4.")
                       : QStringLiteral("O método %1 recebe de %2 a %3 parâmetros, não %4."))
            .arg(QLatin1String(method.name))
            .arg(least)
            .arg(most)
            .arg(params.size()));
  TArguments out;
  // Runs over the described parameters, not the given ones, so values has one element per
  // description, at the same index.
  for (int i = 0; i < most; ++i) {
    const TParamType type = method.params[size_t(i)].type;
    if (i >= params.size()) {
      // Left out: its default.
      out.values.emplace_back(rpc::ParamDefault(type));
      continue;
    }
    switch (type) {
      case TParamType::Key:
      case TParamType::Version:
        // Half the maximum keeps the cast in WholeParam defined: as a double this bound rounds to
        // 2^62, which fits a qint64, while the full maximum would round to 2^63, which does not.
        out.values.emplace_back(
            WholeParam(params[i], i, type, 0, std::numeric_limits<qint64>::max() / 2));
        break;
      case TParamType::PageSize:
        out.values.emplace_back(WholeParam(params[i], i, type, 1, rpc::kMaxPageRows));
        break;
      case TParamType::Date:
        out.values.emplace_back(DateParam(params[i], i));
        break;
      case TParamType::ChangeSet:
        out.changeSet = params[i];
        // The set itself goes to changeSet; the empty variant only holds its place, so later
        // parameters keep their index.
        out.values.emplace_back();
        break;
      case TParamType::ReportParams:
        if (!params[i].isObject())
          BadParam(i, type, QStringLiteral("deve ser um objeto com os valores por nome."));
        out.reportValues = params[i].toObject();
        out.values.emplace_back();
        break;
      case TParamType::Company:
      case TParamType::Supplier:
      case TParamType::Operator:
      case TParamType::Password:
      case TParamType::Report:
        out.values.emplace_back(TextParam(params[i], i, type));
        if (type == TParamType::Company) out.companies << out.values.back().toString();
        break;
    }
  }
  return out;
}

QString FirstCompany(const rpc::TMethodDesc& method, const QJsonArray& params) {
  if (method.params.empty() || method.params[0].type != TParamType::Company) return {};
  if (params.isEmpty() || !params[0].isString()) return {};
  const QString company = params[0].toString();
  // Too long a text counts as no company here; ParseArguments is what reports it to the caller.
  return company.size() <= rpc::MaxLength(TParamType::Company) ? company : QString();
}

}  // namespace ps::server
