#include "rpc/Methods.h"

#include <array>

namespace ps::rpc {

namespace {

using P = TParamType;
using R = TResultType;

constexpr TParamDesc kLogin[] = {{"operator", P::Operator}, {"password", P::Password}};
constexpr TParamDesc kMonth[] = {{"company", P::Company}, {"first", P::Date}, {"last", P::Date}};
constexpr TParamDesc kSupplierMonth[] = {
    {"company", P::Company}, {"supplier", P::Supplier}, {"first", P::Date}, {"last", P::Date}};
constexpr TParamDesc kDay[] = {{"company", P::Company}, {"date", P::Date}};
constexpr TParamDesc kSupplierDay[] = {
    {"company", P::Company}, {"supplier", P::Supplier}, {"date", P::Date}};
constexpr TParamDesc kChangeSet[] = {{"changeSet", P::ChangeSet}};

constexpr std::array<TMethodDesc, 14> kMethods{{
    {"Login", kLogin, R::Session, false, false,
     "Checks the operator's password and opens a session."},
    {"GetFornForn", kMonth, R::Packet, true, true,
     "One row per supplier with an entry of the company in the period, by name."},
    {"GetDataData", kMonth, R::Packet, true, true,
     "One row per date with an entry of the company in the period, by date."},
    {"GetFornData", kSupplierMonth, R::Packet, true, true,
     "The supplier's entries of the company in the period, by date."},
    {"GetDataForn", kDay, R::Packet, true, true,
     "The entries of the company on that date with their supplier, by name."},
    {"GetFornMes", kSupplierMonth, R::Packet, true, true,
     "One row: the number of the supplier's entries in the period."},
    {"GetDataMes", kSupplierDay, R::Packet, true, true,
     "One row: the number of entries of the supplier on that date (0 or 1)."},
    {"GetDataAux", kDay, R::Packet, true, true, "One row per entry of the company on that date."},
    {"DeletaDataForn", kSupplierMonth, R::Nothing, false, true,
     "Removes the supplier's entries of the company in the period."},
    {"DeletaFornData", kDay, R::Nothing, false, true,
     "Removes every entry of the company on that date."},
    {"SetFornData", kChangeSet, R::Nothing, false, true,
     "Applies a change set of entries (supplier first), every change or none."},
    {"SetDataForn", kChangeSet, R::Nothing, false, true,
     "Applies a change set of entries (date first), every change or none."},
    {"SetFornForn", kChangeSet, R::Nothing, false, true,
     "Accepts a change set of supplier rows; stores nothing."},
    {"SetDataData", kChangeSet, R::Nothing, false, true,
     "Accepts a change set of date rows; stores nothing."},
}};

}  // namespace

std::span<const TMethodDesc> Methods() {
  return kMethods;
}

const TMethodDesc* FindMethod(const QString& name) {
  for (const TMethodDesc& m : kMethods)
    if (name == QLatin1String(m.name)) return &m;
  return nullptr;
}

const TMethodDesc* FindWireMethod(const QString& wireName) {
  const QLatin1String object(kServerObject);
  if (!wireName.startsWith(object) || wireName.size() <= object.size() ||
      wireName[object.size()] != QLatin1Char('.'))
    return nullptr;
  return FindMethod(wireName.mid(object.size() + 1));
}

int MaxLength(TParamType type) {
  switch (type) {
    case P::Company:
      return 2;
    case P::Supplier:
      return 21;
    case P::Operator:
      return 30;
    case P::Date:
    case P::ChangeSet:
    case P::Password:
      return 0;
  }
  return 0;
}

QString ParamLabel(TParamType type) {
  switch (type) {
    case P::Company:
      return QStringLiteral("empresa");
    case P::Supplier:
      return QStringLiteral("fornecedor");
    case P::Date:
      return QStringLiteral("data");
    case P::ChangeSet:
      return QStringLiteral("conjunto de alterações");
    case P::Operator:
      return QStringLiteral("operador");
    case P::Password:
      return QStringLiteral("senha");
  }
  return {};
}

}  // namespace ps::rpc
