// A change set read and checked before the database is touched.

#include "server/ChangeSet.h"

#include "common/NumUtils.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"
#include "server/Arguments.h"
#include "server/WireValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace ps::server {

using rpc::ERpcError;

namespace {

// Reads the JSON of a change set into a list of TChange, without keeping any state between calls.
// ParseChangeSet has LayoutOf find where each entry column sits, then EntryOf reads every row by
// those positions. A malformed shape ends in BadChangeSet (kInvalidParams), a blank required value
// in kInvalidValue. Amounts leave the parser as sent: RoundedAmount is a separate step that rounds
// them and applies the above-zero rule.
[[noreturn]] void BadChangeSet(const QString& why) {
  throw ERpcError(rpc::kInvalidParams,
                  QStringLiteral("Conjunto de alterações inválido: %1").arg(why));
}

// Positions of the entry columns within a row, -1 for a column the set does not have. Fields
// LayoutOf does not bind still have their type listed, because rows are checked against the whole
// list.
struct TLayout {
  int company = -1, supplier = -1, date = -1, amount = -1;
  QStringList types;  // packet type of each field
};

// Names are matched in upper case, and a field with another name is accepted as long as its type
// is known. With the fields cdempresa (string) and DTPREVSAIDA (datetime), company is 0, date is
// 1, and supplier and amount stay -1. When a name comes twice, the later position wins.
TLayout LayoutOf(const QJsonObject& cs) {
  TLayout layout;
  const QJsonValue fv = cs.value(QStringLiteral("fields"));
  if (!fv.isArray()) BadChangeSet(QStringLiteral("falta a lista \"fields\"."));
  const QJsonArray fields = fv.toArray();
  for (int i = 0; i < fields.size(); ++i) {
    // An item that is not an object becomes an empty one here, so its empty name gets it refused
    // below.
    const QJsonObject f = fields[i].toObject();
    const QString name = f.value(QStringLiteral("name")).toString().toUpper();
    const QString type = f.value(QStringLiteral("type")).toString();
    if (name.isEmpty() || (type != QLatin1String("string") && type != QLatin1String("datetime") &&
                           type != QLatin1String("float") && type != QLatin1String("integer")))
      BadChangeSet(QStringLiteral("descrição do campo %1 inválida.").arg(i + 1));
    layout.types << type;
    // Does nothing unless the field has the wanted name, so each field can be offered to all four
    // columns in turn.
    auto bind = [&](const char* wanted, int& slot, std::initializer_list<const char*> okTypes) {
      if (name != QLatin1String(wanted)) return;
      bool ok = false;
      for (const char* t : okTypes) ok = ok || type == QLatin1String(t);
      if (!ok) BadChangeSet(QStringLiteral("o campo %1 tem o tipo %2.").arg(name, type));
      slot = i;
    };
    bind("CDEMPRESA", layout.company, {"string"});
    bind("CDFORNECED", layout.supplier, {"string"});
    bind("DTPREVSAIDA", layout.date, {"datetime"});
    bind("VRPREVSAIDA", layout.amount, {"float", "integer"});
  }
  return layout;
}

// A row's values checked against the field types; the entry columns extracted.
// complete: the four entry columns must be present and filled.
TEntry EntryOf(const QJsonValue& rowValue, const TLayout& layout, bool complete, const char* what) {
  // A member missing from the change arrives as undefined and is refused here too, for instance an
  // insert without "values".
  if (!rowValue.isArray())
    BadChangeSet(QStringLiteral("\"%1\" deve ser uma lista de valores.").arg(QLatin1String(what)));
  const QJsonArray row = rowValue.toArray();
  // Equal sizes are what keep the row[...] reads by layout position below within the row.
  if (row.size() != layout.types.size())
    BadChangeSet(QStringLiteral("\"%1\" tem %2 valores para %3 campos.")
                     .arg(QLatin1String(what))
                     .arg(row.size())
                     .arg(layout.types.size()));
  for (int i = 0; i < row.size(); ++i) {
    const QJsonValue v = row[i];
    // A null fits every type; whether it may stand in an entry column is decided at the end, by
    // complete.
    if (v.isNull()) continue;
    const QString& t = layout.types[i];
    // Dates and amounts both travel as JSON numbers, so one test covers the three types that are
    // not string.
    if (t == QLatin1String("string") ? !v.isString() : !v.isDouble())
      BadChangeSet(QStringLiteral("o valor %1 de \"%2\" não é do tipo %3.")
                       .arg(i + 1)
                       .arg(QLatin1String(what), t));
  }
  TEntry e;
  // An absent column and a null value both give an empty text; only the complete check below tells
  // whether that is allowed.
  auto text = [&](int col, rpc::TParamType type, const char* name) -> QString {
    if (col < 0) return {};
    const QString s = row[col].toString();
    const int size = rpc::MaxLength(type);
    if (s.size() > size)
      BadChangeSet(
          QStringLiteral("%1 tem mais de %2 caracteres.").arg(QLatin1String(name)).arg(size));
    return s;
  };
  e.company = text(layout.company, rpc::TParamType::Company, "CDEMPRESA");
  e.supplier = text(layout.supplier, rpc::TParamType::Supplier, "CDFORNECED");
  // A date that is present must be a valid day even in a master row; only an absent or null one
  // leaves e.date empty.
  if (layout.date >= 0 && !row[layout.date].isNull()) {
    const auto iso = IsoDay(row[layout.date]);
    if (!iso) BadChangeSet(QStringLiteral("DTPREVSAIDA não é um dia válido."));
    e.date = *iso;
  }
  // Master rows end here, so their amount stays 0 even when the set has that column.
  if (!complete) return e;
  // Must come before the next test, which indexes the row with layout.amount and cannot do so with
  // -1.
  if (layout.company < 0 || layout.supplier < 0 || layout.date < 0 || layout.amount < 0)
    BadChangeSet(
        QStringLiteral("faltam os campos CDEMPRESA, CDFORNECED, DTPREVSAIDA e VRPREVSAIDA."));
  // Trimming serves only this test: a supplier of blanks is refused, but one with blanks around it
  // keeps them in the entry.
  if (e.company.trimmed().isEmpty() || e.supplier.trimmed().isEmpty() || e.date.isEmpty() ||
      row[layout.amount].isNull())
    throw ERpcError(
        rpc::kInvalidValue,
        QStringLiteral("Empresa, fornecedor, data e valor da previsão são obrigatórios."));
  e.amount = row[layout.amount].toDouble();
  return e;
}

}  // namespace

// The first bad change throws, so a caller gets the whole list or nothing. The order of "changes"
// is kept, and an empty list gives an empty result.
std::vector<TChange> ParseChangeSet(const QJsonValue& param, bool master) {
  if (!param.isObject())
    BadParam(0, rpc::TParamType::ChangeSet, QStringLiteral("deve ser um objeto JSON."));
  const QJsonObject cs = param.toObject();
  const TLayout layout = LayoutOf(cs);
  const QJsonValue cv = cs.value(QStringLiteral("changes"));
  if (!cv.isArray()) BadChangeSet(QStringLiteral("falta a lista \"changes\"."));
  const bool complete = !master;
  std::vector<TChange> out;
  for (const QJsonValue& item : cv.toArray()) {
    if (!item.isObject()) BadChangeSet(QStringLiteral("cada alteração deve ser um objeto."));
    const QJsonObject c = item.toObject();
    const QString op = c.value(QStringLiteral("op")).toString();
    // key both picks the member and names it in EntryOf's messages.
    auto row = [&](const char* key) {
      return EntryOf(c.value(QLatin1String(key)), layout, complete, key);
    };
    // A member the operation does not use would pass unchecked (its company too).
    const char* unused = op == QLatin1String("insert")   ? "original"
                         : op == QLatin1String("delete") ? "values"
                                                         : nullptr;
    // A modify uses both rows, so nothing is unused; an unknown operation also passes here and is
    // refused by the last branch below.
    if (unused && c.contains(QLatin1String(unused)))
      BadChangeSet(
          QStringLiteral("a operação \"%1\" não leva \"%2\".").arg(op, QLatin1String(unused)));
    TChange change;
    if (op == QLatin1String("insert")) {
      change.op = TChange::Op::Insert;
      change.values = row("values");
    } else if (op == QLatin1String("modify")) {
      change.op = TChange::Op::Modify;
      change.original = row("original");
      change.values = row("values");
    } else if (op == QLatin1String("delete")) {
      change.op = TChange::Op::Delete;
      change.original = row("original");
    } else {
      BadChangeSet(QStringLiteral("operação \"%1\" desconhecida.").arg(op));
    }
    out.push_back(change);
  }
  return out;
}

// A parameter that is not an object reads as having no file; refusing it is left to
// ParseChangeSet. A "file" that is present but null is refused, not taken as absent.
QString ChangeSetFile(const QJsonValue& param) {
  const QJsonObject cs = param.toObject();
  if (!cs.contains(QLatin1String("file"))) return {};
  const QJsonValue v = cs.value(QLatin1String("file"));
  const QString name = v.toString();
  bool control = false;
  for (const QChar c : name) control = control || c.category() == QChar::Other_Control;
  if (!v.isString() || name.isEmpty() || name.size() > rpc::kMaxFileName || control)
    BadChangeSet(QStringLiteral("\"file\" deve ser o nome do arquivo, com até %1 caracteres.")
                     .arg(rpc::kMaxFileName));
  return name;
}

// The test follows the rounding, so 0.004 becomes 0.00 and is refused although it was above zero.
// Written as !(v > 0), it refuses NaN as well.
double RoundedAmount(const TEntry& entry) {
  const double v = RoundDec(entry.amount, 2);
  if (!(v > 0))
    throw ERpcError(
        rpc::kInvalidValue,
        QStringLiteral("O valor da previsão deve ser maior que zero (%1).").arg(Describe(entry)));
  return v;
}

QString Describe(const TEntry& entry) {
  // The three texts go in with one arg call, so a supplier code containing "%3" is shown as it is
  // and not replaced by the date.
  return QStringLiteral("empresa %1, fornecedor %2, data %3")
      .arg(entry.company, entry.supplier, ShownDate(entry.date));
}

}  // namespace ps::server
