#include "rdmPrevSaida.h"

#include "RpcErrors.h"
#include "Secrets.h"
#include "common/DateUtils.h"
#include "common/NumUtils.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace ps::server {

namespace {

constexpr int kCompanySize = 2;
constexpr int kSupplierSize = 21;
constexpr int kOperatorSize = 30;
// OLE day counts of 0100-01-01 and 9999-12-31, the range the encoding defines.
constexpr double kFirstOleDay = -657434;
constexpr double kLastOleDay = 2958465;

// ---- parameters -----------------------------------------------------------------------

enum class P { Company, Supplier, Date, ChangeSet };

QString paramName(P kind) {
  switch (kind) {
    case P::Company:
      return QStringLiteral("empresa");
    case P::Supplier:
      return QStringLiteral("fornecedor");
    case P::Date:
      return QStringLiteral("data");
    case P::ChangeSet:
      return QStringLiteral("conjunto de alterações");
  }
  return {};
}

[[noreturn]] void badParam(int index, P kind, const QString& why) {
  throw ERpcError(
      kInvalidParams,
      QStringLiteral("Parâmetro %1 (%2) inválido: %3").arg(index + 1).arg(paramName(kind), why));
}

QString textParam(const QJsonValue& v, int index, P kind, int size) {
  if (!v.isString()) badParam(index, kind, QStringLiteral("deve ser um texto."));
  const QString s = v.toString();
  if (s.size() > size)
    badParam(index, kind, QStringLiteral("tem mais de %1 caracteres.").arg(size));
  return s;
}

// A whole day in the OLE encoding, as the ISO text the database stores.
std::optional<QString> isoDate(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || d < kFirstOleDay || d > kLastOleDay)
    return std::nullopt;
  return OleToDate(d).toString(Qt::ISODate);
}

QString dateParam(const QJsonValue& v, int index) {
  if (!v.isDouble())
    badParam(index, P::Date, QStringLiteral("deve ser um número (data no formato OLE)."));
  const auto iso = isoDate(v);
  if (!iso) badParam(index, P::Date, QStringLiteral("não é um dia válido."));
  return *iso;
}

QString shownDate(const QString& iso) {
  return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

// Dates come back as QDate from PostgreSQL and as ISO text from SQLite.
double oleOf(const QVariant& v) {
  const QDate d = v.metaType().id() == QMetaType::QDate
                      ? v.toDate()
                      : QDate::fromString(v.toString().left(10), Qt::ISODate);
  return DateToOle(d);
}

void requireCompany(const TCaller& caller, const QString& company) {
  if (!caller.MayUse(company))
    throw ERpcError(kCompanyDenied, QStringLiteral("O operador %1 não tem acesso à empresa %2.")
                                        .arg(caller.operatorName, company));
}

// ---- packets --------------------------------------------------------------------------

QJsonObject field(const char* name, const char* type, int size = 0) {
  QJsonObject f{{QStringLiteral("name"), QLatin1String(name)},
                {QStringLiteral("type"), QLatin1String(type)}};
  if (size > 0) f.insert(QStringLiteral("size"), size);
  return f;
}

enum class Col { Text, Date, Float, Integer };

// Runs a read and packs its rows in the given layout; columns in the same order.
QJsonObject packet(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                   const QJsonArray& fields, const std::vector<Col>& cols) {
  QSqlQuery& q = ctx.exec(sql, values);
  QJsonArray rows;
  while (q.next()) {
    QJsonArray row;
    for (int i = 0; i < int(cols.size()); ++i) {
      const QVariant v = q.value(i);
      if (v.isNull()) {
        row.append(QJsonValue::Null);
        continue;
      }
      switch (cols[size_t(i)]) {
        case Col::Text:
          row.append(v.toString());
          break;
        case Col::Date:
          row.append(oleOf(v));
          break;
        case Col::Float:
          row.append(v.toDouble());
          break;
        case Col::Integer:
          row.append(double(v.toLongLong()));
          break;
      }
    }
    rows.append(row);
  }
  q.finish();
  return QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("fields"), fields},
                                                          {QStringLiteral("rows"), rows}}}};
}

const QJsonArray& fornFornFields() {
  static const QJsonArray f{field("NRINSJURFORN", "string", 20),
                            field("NMRAZSOCFORN", "string", 40), field("CDFORNECED", "string", 21),
                            field("IDTPIJURFORN", "string", 1), field("CDEMPRESA", "string", 2)};
  return f;
}
const QJsonArray& dataDataFields() {
  static const QJsonArray f{field("CDEMPRESA", "string", 2), field("DTPREVSAIDA", "datetime")};
  return f;
}
const QJsonArray& fornDataFields() {
  static const QJsonArray f{field("CDEMPRESA", "string", 2), field("CDFORNECED", "string", 21),
                            field("DTPREVSAIDA", "datetime"), field("VRPREVSAIDA", "float")};
  return f;
}
const QJsonArray& dataFornFields() {
  static const QJsonArray f{
      field("CDEMPRESA", "string", 2),     field("CDFORNECED", "string", 21),
      field("VRPREVSAIDA", "float"),       field("DTPREVSAIDA", "datetime"),
      field("NRINSJURFORN", "string", 20), field("NMRAZSOCFORN", "string", 40),
      field("IDTPIJURFORN", "string", 1)};
  return f;
}

// ---- change sets ----------------------------------------------------------------------

struct TEntry {
  QString company, supplier, date;  // date as ISO text
  double amount = 0;
};

struct TChange {
  enum class Op { Insert, Modify, Delete } op;
  TEntry original, values;
};

[[noreturn]] void badChangeSet(const QString& why) {
  throw ERpcError(kInvalidParams, QStringLiteral("Conjunto de alterações inválido: %1").arg(why));
}

struct TChangeSetLayout {
  int company = -1, supplier = -1, date = -1, amount = -1;
  QStringList types;  // packet type of each field
};

TChangeSetLayout layoutOf(const QJsonObject& cs) {
  TChangeSetLayout layout;
  const QJsonValue fv = cs.value(QStringLiteral("fields"));
  if (!fv.isArray()) badChangeSet(QStringLiteral("falta a lista \"fields\"."));
  const QJsonArray fields = fv.toArray();
  for (int i = 0; i < fields.size(); ++i) {
    const QJsonObject f = fields[i].toObject();
    const QString name = f.value(QStringLiteral("name")).toString().toUpper();
    const QString type = f.value(QStringLiteral("type")).toString();
    if (name.isEmpty() || (type != QLatin1String("string") && type != QLatin1String("datetime") &&
                           type != QLatin1String("float") && type != QLatin1String("integer")))
      badChangeSet(QStringLiteral("descrição do campo %1 inválida.").arg(i + 1));
    layout.types << type;
    auto bind = [&](const char* wanted, int& slot, std::initializer_list<const char*> okTypes) {
      if (name != QLatin1String(wanted)) return;
      bool ok = false;
      for (const char* t : okTypes) ok = ok || type == QLatin1String(t);
      if (!ok) badChangeSet(QStringLiteral("o campo %1 tem o tipo %2.").arg(name, type));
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
std::optional<TEntry> entryOf(const QJsonValue& rowValue, const TChangeSetLayout& layout,
                              bool complete, const char* what) {
  if (!rowValue.isArray())
    badChangeSet(QStringLiteral("\"%1\" deve ser uma lista de valores.").arg(QLatin1String(what)));
  const QJsonArray row = rowValue.toArray();
  if (row.size() != layout.types.size())
    badChangeSet(QStringLiteral("\"%1\" tem %2 valores para %3 campos.")
                     .arg(QLatin1String(what))
                     .arg(row.size())
                     .arg(layout.types.size()));
  for (int i = 0; i < row.size(); ++i) {
    const QJsonValue v = row[i];
    if (v.isNull()) continue;
    const QString& t = layout.types[i];
    if (t == QLatin1String("string") ? !v.isString() : !v.isDouble())
      badChangeSet(QStringLiteral("o valor %1 de \"%2\" não é do tipo %3.")
                       .arg(i + 1)
                       .arg(QLatin1String(what), t));
  }
  TEntry e;
  auto text = [&](int col, int size, const char* name) -> QString {
    if (col < 0) return {};
    const QString s = row[col].toString();
    if (s.size() > size)
      badChangeSet(
          QStringLiteral("%1 tem mais de %2 caracteres.").arg(QLatin1String(name)).arg(size));
    return s;
  };
  e.company = text(layout.company, kCompanySize, "CDEMPRESA");
  e.supplier = text(layout.supplier, kSupplierSize, "CDFORNECED");
  if (layout.date >= 0 && !row[layout.date].isNull()) {
    const auto iso = isoDate(row[layout.date]);
    if (!iso) badChangeSet(QStringLiteral("DTPREVSAIDA não é um dia válido."));
    e.date = *iso;
  }
  if (!complete) return e;
  if (layout.company < 0 || layout.supplier < 0 || layout.date < 0 || layout.amount < 0)
    badChangeSet(
        QStringLiteral("faltam os campos CDEMPRESA, CDFORNECED, DTPREVSAIDA e VRPREVSAIDA."));
  if (e.company.trimmed().isEmpty() || e.supplier.trimmed().isEmpty() || e.date.isEmpty() ||
      row[layout.amount].isNull())
    throw ERpcError(
        kInvalidValue,
        QStringLiteral("Empresa, fornecedor, data e valor da previsão são obrigatórios."));
  e.amount = row[layout.amount].toDouble();
  return e;
}

std::vector<TChange> changesOf(const QJsonValue& param, bool master, TChangeSetLayout* layoutOut) {
  if (!param.isObject()) badParam(0, P::ChangeSet, QStringLiteral("deve ser um objeto JSON."));
  const QJsonObject cs = param.toObject();
  const TChangeSetLayout layout = layoutOf(cs);
  *layoutOut = layout;
  const QJsonValue cv = cs.value(QStringLiteral("changes"));
  if (!cv.isArray()) badChangeSet(QStringLiteral("falta a lista \"changes\"."));
  std::vector<TChange> out;
  for (const QJsonValue& item : cv.toArray()) {
    if (!item.isObject()) badChangeSet(QStringLiteral("cada alteração deve ser um objeto."));
    const QJsonObject c = item.toObject();
    const QString op = c.value(QStringLiteral("op")).toString();
    TChange change{};
    if (op == QLatin1String("insert")) {
      change.op = TChange::Op::Insert;
      change.values = *entryOf(c.value(QStringLiteral("values")), layout, !master, "values");
    } else if (op == QLatin1String("modify")) {
      change.op = TChange::Op::Modify;
      change.original = *entryOf(c.value(QStringLiteral("original")), layout, !master, "original");
      change.values = *entryOf(c.value(QStringLiteral("values")), layout, !master, "values");
    } else if (op == QLatin1String("delete")) {
      change.op = TChange::Op::Delete;
      change.original = *entryOf(c.value(QStringLiteral("original")), layout, !master, "original");
    } else {
      badChangeSet(QStringLiteral("operação \"%1\" desconhecida.").arg(op));
    }
    out.push_back(change);
  }
  return out;
}

QString describe(const TEntry& e) {
  return QStringLiteral("empresa %1, fornecedor %2, data %3")
      .arg(e.company, e.supplier, shownDate(e.date));
}

double roundedAmount(const TEntry& e) {
  const double v = RoundDec(e.amount, 2);
  if (!(v > 0))
    throw ERpcError(
        kInvalidValue,
        QStringLiteral("O valor da previsão deve ser maior que zero (%1).").arg(describe(e)));
  return v;
}

bool isConstraint(const QSqlError& error, bool sqlite, bool* foreignKey) {
  const QString code = error.nativeErrorCode();
  if (sqlite) {
    *foreignKey = code == QLatin1String("787");
    return code == QLatin1String("19") || code == QLatin1String("1555") ||
           code == QLatin1String("2067") || *foreignKey;
  }
  *foreignKey = code == QLatin1String("23503");
  return code == QLatin1String("23505") || *foreignKey;
}

}  // namespace

// ---- the module -----------------------------------------------------------------------

namespace {

struct TMethod {
  std::vector<P> params;
  QJsonObject (*run)(TDbContext& ctx, const std::vector<QVariant>& args,
                     const QJsonValue& changeSet, const TCaller& caller);
};

const QString kBetween = QStringLiteral(" AND DTPREVSAIDA BETWEEN ? AND ?");

QJsonObject empty() {
  return QJsonObject{};
}

QJsonObject countPacket(TDbContext& ctx, const char* name, const QString& sql,
                        std::initializer_list<QVariant> values) {
  return packet(ctx, sql, values, QJsonArray{field(name, "integer")}, {Col::Integer});
}

void checkRegistered(TDbContext& ctx, const TEntry& e) {
  QSqlQuery& qe =
      ctx.exec(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"), {e.company});
  const bool company = qe.next() && qe.value(0).toInt() > 0;
  qe.finish();
  if (!company)
    throw ERpcError(kNotRegistered,
                    QStringLiteral("A empresa %1 não está cadastrada.").arg(e.company));
  QSqlQuery& qf = ctx.exec(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = ?"),
                           {e.supplier});
  const bool supplier = qf.next() && qf.value(0).toInt() > 0;
  qf.finish();
  if (!supplier)
    throw ERpcError(kNotRegistered,
                    QStringLiteral("O fornecedor %1 não está cadastrado.").arg(e.supplier));
}

bool entryExists(TDbContext& ctx, const TEntry& e) {
  QSqlQuery& q = ctx.exec(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                                         "CDFORNECED = ? AND DTPREVSAIDA = ?"),
                          {e.company, e.supplier, e.date});
  const bool exists = q.next() && q.value(0).toInt() > 0;
  q.finish();
  return exists;
}

[[noreturn]] void duplicate(const TEntry& e) {
  throw ERpcError(
      kDuplicate,
      QStringLiteral("Já existe uma previsão para %1; nada foi gravado.").arg(describe(e)));
}

[[noreturn]] void stale(const TEntry& e) {
  throw ERpcError(
      kStale, QStringLiteral(
                  "A previsão de %1 foi alterada ou excluída por outro usuário; nada foi gravado. "
                  "Atualize a tela e tente de novo.")
                  .arg(describe(e)));
}

// Runs a write whose failure may be a constraint of the entry.
void write(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
           const TEntry& e, int* affected) {
  QSqlError error;
  QSqlQuery* q = ctx.tryExec(sql, values, &error);
  if (!q) {
    bool fk = false;
    if (isConstraint(error, ctx.isSQLite(), &fk)) {
      if (fk)
        throw ERpcError(
            kNotRegistered,
            QStringLiteral("Empresa ou fornecedor não cadastrado (%1).").arg(describe(e)));
      duplicate(e);
    }
    throw ERpcError(
        kDatabaseError,
        QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text()));
  }
  *affected = q->numRowsAffected();
  q->finish();
}

// The entries of a detail change set, every row or none.
QJsonObject applyEntries(TDbContext& ctx, const QJsonValue& param, const TCaller& caller) {
  TChangeSetLayout layout;
  const std::vector<TChange> changes = changesOf(param, false, &layout);
  for (const TChange& c : changes) {
    if (c.op != TChange::Op::Insert) requireCompany(caller, c.original.company);
    if (c.op != TChange::Op::Delete) requireCompany(caller, c.values.company);
  }
  TTransaction tx(ctx);
  const QString where = QStringLiteral(
      " WHERE CDEMPRESA = ? AND CDFORNECED = ? AND DTPREVSAIDA = ? AND ABS(VRPREVSAIDA - ?) < "
      "0.005");
  for (const TChange& c : changes) {
    int affected = 0;
    switch (c.op) {
      case TChange::Op::Insert: {
        const double amount = roundedAmount(c.values);
        checkRegistered(ctx, c.values);
        if (entryExists(ctx, c.values)) duplicate(c.values);
        write(ctx,
              QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                             "VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
              {c.values.company, c.values.supplier, c.values.date, amount}, c.values, &affected);
        break;
      }
      case TChange::Op::Modify: {
        const double amount = roundedAmount(c.values);
        checkRegistered(ctx, c.values);
        const TEntry& o = c.original;
        const TEntry& n = c.values;
        if ((o.company != n.company || o.supplier != n.supplier || o.date != n.date) &&
            entryExists(ctx, n))
          duplicate(n);
        write(ctx,
              QStringLiteral("UPDATE PREVSAIDA SET CDEMPRESA = ?, CDFORNECED = ?, DTPREVSAIDA = ?, "
                             "VRPREVSAIDA = ?") +
                  where,
              {n.company, n.supplier, n.date, amount, o.company, o.supplier, o.date, o.amount}, n,
              &affected);
        if (affected != 1) stale(o);
        break;
      }
      case TChange::Op::Delete: {
        const TEntry& o = c.original;
        write(ctx, QStringLiteral("DELETE FROM PREVSAIDA") + where,
              {o.company, o.supplier, o.date, o.amount}, o, &affected);
        if (affected != 1) stale(o);
        break;
      }
    }
  }
  tx.commit();
  return empty();
}

// A master change set: its rows stand for entries that are written through the detail
// sets or the removal methods, so it stores nothing. Its companies are still checked.
QJsonObject applyMaster(const QJsonValue& param, const TCaller& caller) {
  TChangeSetLayout layout;
  const std::vector<TChange> changes = changesOf(param, true, &layout);
  for (const TChange& c : changes) {
    if (c.op == TChange::Op::Modify)
      throw ERpcError(kInvalidValue,
                      QStringLiteral("Esta lista não pode ser alterada; altere as previsões."));
    const TEntry& e = c.op == TChange::Op::Insert ? c.values : c.original;
    if (!e.company.isEmpty()) requireCompany(caller, e.company);
  }
  return empty();
}

QString s(const QVariant& v) {
  return v.toString();
}

const std::map<QString, TMethod>& methods() {
  static const std::map<QString, TMethod> all = {
      {QStringLiteral("GetFornForn"),
       {{P::Company, P::Date, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return packet(
              ctx,
              QStringLiteral("SELECT DISTINCT F.NRINSJURFORN, F.NMRAZSOCFORN, F.CDFORNECED, "
                             "F.IDTPIJURFORN, P.CDEMPRESA"
                             " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = P.CDFORNECED"
                             " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA BETWEEN ? AND ?"
                             " ORDER BY F.NMRAZSOCFORN, F.CDFORNECED"),
              {a[0], a[1], a[2]}, fornFornFields(),
              {Col::Text, Col::Text, Col::Text, Col::Text, Col::Text});
        }}},
      {QStringLiteral("GetDataData"),
       {{P::Company, P::Date, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return packet(
              ctx,
              QStringLiteral(
                  "SELECT DISTINCT CDEMPRESA, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ?") +
                  kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
              {a[0], a[1], a[2]}, dataDataFields(), {Col::Text, Col::Date});
        }}},
      {QStringLiteral("GetFornData"),
       {{P::Company, P::Supplier, P::Date, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return packet(
              ctx,
              QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA"
                             " WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
                  kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
              {a[0], a[1], a[2], a[3]}, fornDataFields(),
              {Col::Text, Col::Text, Col::Date, Col::Float});
        }}},
      {QStringLiteral("GetDataForn"),
       {{P::Company, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return packet(
              ctx,
              QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.VRPREVSAIDA, P.DTPREVSAIDA,"
                             " F.NRINSJURFORN, F.NMRAZSOCFORN, F.IDTPIJURFORN"
                             " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = P.CDFORNECED"
                             " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA = ?"
                             " ORDER BY F.NMRAZSOCFORN, P.CDFORNECED"),
              {a[0], a[1]}, dataFornFields(),
              {Col::Text, Col::Text, Col::Float, Col::Date, Col::Text, Col::Text, Col::Text});
        }}},
      {QStringLiteral("GetFornMes"),
       {{P::Company, P::Supplier, P::Date, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return countPacket(
              ctx, "CTFORN",
              QStringLiteral(
                  "SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
                  kBetween,
              {a[0], a[1], a[2], a[3]});
        }}},
      {QStringLiteral("GetDataMes"),
       {{P::Company, P::Supplier, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return countPacket(ctx, "CTDATA",
                             QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? "
                                            "AND CDFORNECED = ? AND DTPREVSAIDA = ?"),
                             {a[0], a[1], a[2]});
        }}},
      {QStringLiteral("GetDataAux"),
       {{P::Company, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          return packet(
              ctx,
              QStringLiteral(
                  "SELECT DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
              {a[0], a[1]}, QJsonArray{field("DTPREVSAIDA", "datetime")}, {Col::Date});
        }}},
      {QStringLiteral("DeletaDataForn"),
       {{P::Company, P::Supplier, P::Date, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          TTransaction tx(ctx);
          ctx.exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
                       kBetween,
                   {a[0], a[1], a[2], a[3]})
              .finish();
          tx.commit();
          return empty();
        }}},
      {QStringLiteral("DeletaFornData"),
       {{P::Company, P::Date},
        [](TDbContext& ctx, const std::vector<QVariant>& a, const QJsonValue&, const TCaller&) {
          TTransaction tx(ctx);
          ctx.exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
                   {a[0], a[1]})
              .finish();
          tx.commit();
          return empty();
        }}},
      {QStringLiteral("SetFornForn"),
       {{P::ChangeSet},
        [](TDbContext&, const std::vector<QVariant>&, const QJsonValue& cs, const TCaller& caller) {
          return applyMaster(cs, caller);
        }}},
      {QStringLiteral("SetDataData"),
       {{P::ChangeSet},
        [](TDbContext&, const std::vector<QVariant>&, const QJsonValue& cs, const TCaller& caller) {
          return applyMaster(cs, caller);
        }}},
      {QStringLiteral("SetFornData"),
       {{P::ChangeSet},
        [](TDbContext& ctx, const std::vector<QVariant>&, const QJsonValue& cs,
           const TCaller& caller) { return applyEntries(ctx, cs, caller); }}},
      {QStringLiteral("SetDataForn"),
       {{P::ChangeSet},
        [](TDbContext& ctx, const std::vector<QVariant>&, const QJsonValue& cs,
           const TCaller& caller) { return applyEntries(ctx, cs, caller); }}},
  };
  return all;
}

}  // namespace

bool TrdmPrevSaida::HasMethod(const QString& method) {
  return method == QLatin1String("Login") || methods().count(method) > 0;
}

QJsonObject TrdmPrevSaida::Call(const QString& method, const QJsonArray& params,
                                const TCaller& caller) {
  const auto it = methods().find(method);
  if (it == methods().end())
    throw ERpcError(
        kMethodNotFound,
        QStringLiteral("Método desconhecido: %1.%2").arg(QLatin1String(kServerObject), method));
  const TMethod& m = it->second;
  if (params.size() != int(m.params.size()))
    throw ERpcError(kInvalidParams, QStringLiteral("O método %1 recebe %2 parâmetros, não %3.")
                                        .arg(method)
                                        .arg(m.params.size())
                                        .arg(params.size()));
  std::vector<QVariant> args;
  QJsonValue changeSet;
  for (int i = 0; i < params.size(); ++i) {
    switch (m.params[size_t(i)]) {
      case P::Company:
        args.emplace_back(textParam(params[i], i, P::Company, kCompanySize));
        break;
      case P::Supplier:
        args.emplace_back(textParam(params[i], i, P::Supplier, kSupplierSize));
        break;
      case P::Date:
        args.emplace_back(dateParam(params[i], i));
        break;
      case P::ChangeSet:
        changeSet = params[i];
        break;
    }
  }
  for (size_t i = 0; i < m.params.size(); ++i)
    if (m.params[i] == P::Company) requireCompany(caller, s(args[i]));
  return m.run(ctx_, args, changeSet, caller);
}

QJsonObject TrdmPrevSaida::Login(const QJsonArray& params) {
  if (params.size() != 2)
    throw ERpcError(kInvalidParams,
                    QStringLiteral("O método Login recebe 2 parâmetros (operador, senha), não %1.")
                        .arg(params.size()));
  if (!params[0].isString() || !params[1].isString())
    throw ERpcError(kInvalidParams, QStringLiteral("Operador e senha devem ser textos."));
  const QString op = params[0].toString();
  const QString password = params[1].toString();
  const ERpcError refused(kLoginFailed, QStringLiteral("Operador ou senha inválidos."));
  if (op.isEmpty() || op.size() > kOperatorSize) throw refused;
  QSqlQuery& q =
      ctx_.exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE NMOPERADOR = ?"), {op});
  const QString hash = q.next() ? q.value(0).toString() : QString();
  q.finish();
  if (!VerifyPassword(hash, password)) throw refused;

  const QString token = NewToken();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 expires = now + options_.tokenTtlSeconds;
  QStringList companies;
  {
    TTransaction tx(ctx_);
    ctx_.exec(QStringLiteral("DELETE FROM SESSAO WHERE NRVALIDADE < ?"), {now}).finish();
    ctx_.exec(QStringLiteral(
                  "INSERT INTO SESSAO (DSHASHTOKEN, NMOPERADOR, NRVALIDADE) VALUES (?, ?, ?)"),
              {TokenDigest(token), op, expires})
        .finish();
    QSqlQuery& qc = ctx_.exec(
        QStringLiteral("SELECT CDEMPRESA FROM OPEREMPRESA WHERE NMOPERADOR = ? ORDER BY CDEMPRESA"),
        {op});
    while (qc.next()) companies << qc.value(0).toString();
    qc.finish();
    tx.commit();
  }
  return QJsonObject{{QStringLiteral("token"), token},
                     {QStringLiteral("operator"), op},
                     {QStringLiteral("companies"), QJsonArray::fromStringList(companies)},
                     {QStringLiteral("expiresAt"),
                      QDateTime::fromSecsSinceEpoch(expires, Qt::UTC).toString(Qt::ISODate)}};
}

bool TCaller::MayUse(const QString& company) const {
  const auto it = known_.constFind(company);
  if (it != known_.constEnd()) return *it;
  QSqlQuery& q = ctx_->exec(
      QStringLiteral("SELECT COUNT(*) FROM OPEREMPRESA WHERE NMOPERADOR = ? AND CDEMPRESA = ?"),
      {operatorName, company});
  const bool allowed = q.next() && q.value(0).toInt() > 0;
  q.finish();
  known_.insert(company, allowed);
  return allowed;
}

QString TrdmPrevSaida::FirstCompany(const QString& method, const QJsonArray& params) {
  const auto it = methods().find(method);
  if (it == methods().end() || it->second.params.empty() || it->second.params[0] != P::Company)
    return {};
  if (params.isEmpty() || !params[0].isString()) return {};
  const QString company = params[0].toString();
  return company.size() <= kCompanySize ? company : QString();
}

TCaller TrdmPrevSaida::Authenticate(const QString& token, const QString& company) {
  if (token.isEmpty())
    throw ERpcError(kNotAuthenticated,
                    QStringLiteral("Acesso negado: faça o login no servidor de aplicação."));
  // One round trip for both checks: the access row, if any, comes joined to the session.
  const bool withCompany = !company.isNull();
  QSqlQuery& q =
      withCompany
          ? ctx_.exec(
                QStringLiteral(
                    "SELECT S.NMOPERADOR, S.NRVALIDADE, O.CDEMPRESA FROM SESSAO S"
                    " LEFT JOIN OPEREMPRESA O ON O.NMOPERADOR = S.NMOPERADOR AND O.CDEMPRESA = ?"
                    " WHERE S.DSHASHTOKEN = ?"),
                {company, TokenDigest(token)})
          : ctx_.exec(
                QStringLiteral("SELECT NMOPERADOR, NRVALIDADE FROM SESSAO WHERE DSHASHTOKEN = ?"),
                {TokenDigest(token)});
  const bool found = q.next();
  TCaller caller(&ctx_, found ? q.value(0).toString() : QString());
  const qint64 expires = found ? q.value(1).toLongLong() : 0;
  const bool allowed = found && withCompany && !q.value(2).isNull();
  q.finish();
  if (!found)
    throw ERpcError(kNotAuthenticated, QStringLiteral("Sessão inválida: faça o login novamente."));
  if (expires <= QDateTime::currentSecsSinceEpoch())
    throw ERpcError(kNotAuthenticated, QStringLiteral("Sessão expirada: faça o login novamente."));
  if (withCompany) caller.Know(company, allowed);
  return caller;
}

}  // namespace ps::server
