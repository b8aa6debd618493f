#include "Entries.h"

#include "Packet.h"
#include "rpc/RpcError.h"

#include <QSet>
#include <QSqlError>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace ps::server {

using rpc::ERpcError;

namespace {

const QString kBetween = QStringLiteral(" AND DTPREVSAIDA BETWEEN ? AND ?");

// The packet fields of the entries and of their suppliers.
constexpr TColumnDesc kCompany{"CDEMPRESA", TColumn::Text, 2};
constexpr TColumnDesc kSupplier{"CDFORNECED", TColumn::Text, 21};
constexpr TColumnDesc kDate{"DTPREVSAIDA", TColumn::Date};
constexpr TColumnDesc kAmount{"VRPREVSAIDA", TColumn::Float};
constexpr TColumnDesc kTaxId{"NRINSJURFORN", TColumn::Text, 20};
constexpr TColumnDesc kName{"NMRAZSOCFORN", TColumn::Text, 40};
constexpr TColumnDesc kPersonKind{"IDTPIJURFORN", TColumn::Text, 1};

[[noreturn]] void Duplicate(const TEntry& e) {
  throw ERpcError(
      rpc::kDuplicate,
      QStringLiteral("Já existe uma previsão para %1; nada foi gravado.").arg(Describe(e)));
}

[[noreturn]] void Stale(const TEntry& e) {
  throw ERpcError(
      rpc::kStale,
      QStringLiteral("A previsão de %1 foi alterada ou excluída por outro usuário; nada foi "
                     "gravado. Atualize a tela e tente de novo.")
          .arg(Describe(e)));
}

bool IsConstraint(const QSqlError& error, bool sqlite, bool* foreignKey) {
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

QByteArray TEntries::SuppliersOfPeriod(const QString& company, const QString& first,
                                       const QString& last) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT DISTINCT F.NRINSJURFORN, F.NMRAZSOCFORN, F.CDFORNECED, "
                                   "F.IDTPIJURFORN, P.CDEMPRESA"
                                   " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = "
                                   "P.CDFORNECED"
                                   " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA BETWEEN ? AND ?"
                                   " ORDER BY F.NMRAZSOCFORN, F.CDFORNECED"),
                    {company, first, last}, {kTaxId, kName, kSupplier, kPersonKind, kCompany});
}

QByteArray TEntries::DatesOfPeriod(const QString& company, const QString& first,
                                   const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT DISTINCT CDEMPRESA, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ?") +
          kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
      {company, first, last}, {kCompany, kDate});
}

QByteArray TEntries::SupplierEntries(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA"
                     " WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
          kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
      {company, supplier, first, last}, {kCompany, kSupplier, kDate, kAmount});
}

QByteArray TEntries::DateEntries(const QString& company, const QString& date) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.VRPREVSAIDA, P.DTPREVSAIDA,"
                                   " F.NRINSJURFORN, F.NMRAZSOCFORN, F.IDTPIJURFORN"
                                   " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = "
                                   "P.CDFORNECED"
                                   " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA = ?"
                                   " ORDER BY F.NMRAZSOCFORN, P.CDFORNECED"),
                    {company, date},
                    {kCompany, kSupplier, kAmount, kDate, kTaxId, kName, kPersonKind});
}

QByteArray TEntries::CountOfSupplier(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
          kBetween,
      {company, supplier, first, last}, {{"CTFORN", TColumn::Integer}});
}

QByteArray TEntries::CountOfEntry(const QString& company, const QString& supplier,
                                  const QString& date) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? "
                                   "AND CDFORNECED = ? AND DTPREVSAIDA = ?"),
                    {company, supplier, date}, {{"CTDATA", TColumn::Integer}});
}

QByteArray TEntries::DatesOfDay(const QString& company, const QString& date) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
      {company, date}, {kDate});
}

void TEntries::RemoveSupplierPeriod(const QString& company, const QString& supplier,
                                    const QString& first, const QString& last) {
  TTransaction tx(ctx_);
  ctx_.Exec(
          QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") + kBetween,
          {company, supplier, first, last})
      .finish();
  tx.Commit();
}

void TEntries::RemoveDay(const QString& company, const QString& date) {
  TTransaction tx(ctx_);
  ctx_.Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
            {company, date})
      .finish();
  tx.Commit();
}

namespace {

using TKey = std::tuple<QString, QString, QString>;  // company, supplier, ISO day
TKey keyOf(const TEntry& e) {
  return {e.company, e.supplier, e.date};
}

constexpr int kRowsPerStatement = 500;

QString isoOf(const QVariant& v) {
  return v.metaType().id() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                               : v.toString().left(10);
}

}  // namespace

// One statement for up to kRowsPerStatement rows: head, then "(...)" per row joined by
// commas, then tail; each row binds its values in order.
void TEntries::Batch(const QString& head, const QString& tuple, const QString& tail,
                     const std::vector<std::vector<QVariant>>& rows,
                     const std::function<void(QSqlQuery&)>& read) {
  for (size_t from = 0; from < rows.size(); from += kRowsPerStatement) {
    const size_t n = std::min(rows.size() - from, size_t(kRowsPerStatement));
    QString sql = head;
    sql.reserve(head.size() + qsizetype(n) * (tuple.size() + 2) + tail.size());
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) sql += QStringLiteral(", ");
      sql += tuple;
    }
    sql += tail;
    QSqlQuery q(ctx_.Db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw EDbError(q.lastError());
    int p = 0;
    for (size_t i = from; i < from + n; ++i)
      for (const QVariant& v : rows[i]) q.bindValue(p++, v);
    if (!q.exec()) {
      bool fk = false;
      // Checked beforehand; only a concurrent writer gets here.
      if (IsConstraint(q.lastError(), ctx_.IsSQLite(), &fk))
        throw ERpcError(fk ? rpc::kNotRegistered : rpc::kDuplicate,
                        QStringLiteral("Outro usuário alterou as mesmas previsões ao mesmo tempo; "
                                       "nada foi gravado. Tente de novo."));
      throw EDbError(q.lastError());
    }
    if (read) read(q);
  }
}

// The registered codes among codes, of table's column.
QSet<QString> TEntries::Registered(const char* table, const char* column,
                                   const QSet<QString>& codes) {
  QSet<QString> found;
  std::vector<std::vector<QVariant>> rows;
  for (const QString& c : codes) rows.push_back({c});
  Batch(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (")
            .arg(QLatin1String(column), QLatin1String(table)),
        QStringLiteral("?"), QStringLiteral(")"), rows, [&](QSqlQuery& q) {
          while (q.next()) found.insert(q.value(0).toString());
        });
  return found;
}

// A change set costs a few statements per few hundred rows, whatever its size: what the rows
// need from the database (registered companies and suppliers, the entries under every key
// they touch, locked until the end) is read first in bulk; then the changes are checked one
// by one, in order, against that state as each change leaves it, with the same rules and
// messages as one statement per change would give; last, the net difference is written.
void TEntries::Apply(const std::vector<TChange>& changes) {
  TTransaction tx(ctx_);
  // Rows of keys as a table joined to the entries through their index (SQLite drives the
  // join from the first table of a CROSS JOIN).
  const QString day = ctx_.IsSQLite() ? QStringLiteral("?") : QStringLiteral("CAST(? AS DATE)");
  const QString tuple = QStringLiteral("(?, ?, %1)").arg(day);
  const QString keysJoin =
      ctx_.IsSQLite() ? QStringLiteral(
                            "V CROSS JOIN PREVSAIDA P ON P.CDEMPRESA = V.column1 AND "
                            "P.CDFORNECED = V.column2 AND P.DTPREVSAIDA = V.column3")
                      : QStringLiteral(
                            "V (C, F, D) JOIN PREVSAIDA P ON P.CDEMPRESA = V.C AND P.CDFORNECED = "
                            "V.F AND P.DTPREVSAIDA = V.D");

  QSet<QString> companies, suppliers;
  std::set<TKey> keys;
  for (const TChange& c : changes) {
    if (c.op != TChange::Op::Delete) {
      companies.insert(c.values.company);
      suppliers.insert(c.values.supplier);
      keys.insert(keyOf(c.values));
    }
    if (c.op != TChange::Op::Insert) keys.insert(keyOf(c.original));
  }
  const QSet<QString> knownCompanies = Registered("EMPRESA", "CDEMPRESA", companies);
  const QSet<QString> knownSuppliers = Registered("FORNECEDOR", "CDFORNECED", suppliers);

  // The stored amount under each touched key (absent: no entry).
  std::map<TKey, double> before;
  {
    std::vector<std::vector<QVariant>> rows;
    for (const auto& [company, supplier, date] : keys) rows.push_back({company, supplier, date});
    Batch(QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.DTPREVSAIDA, P.VRPREVSAIDA FROM "
                         "(VALUES "),
          tuple,
          QStringLiteral(") AS ") + keysJoin +
              (ctx_.IsSQLite() ? QString() : QStringLiteral(" FOR UPDATE OF P")),
          rows, [&](QSqlQuery& q) {
            while (q.next())
              before[{q.value(0).toString(), q.value(1).toString(), isoOf(q.value(2))}] =
                  q.value(3).toDouble();
          });
  }

  std::map<TKey, double> now = before;
  auto checkRegistered = [&](const TEntry& e) {
    if (!knownCompanies.contains(e.company))
      throw ERpcError(rpc::kNotRegistered,
                      QStringLiteral("A empresa %1 não está cadastrada.").arg(e.company));
    if (!knownSuppliers.contains(e.supplier))
      throw ERpcError(rpc::kNotRegistered,
                      QStringLiteral("O fornecedor %1 não está cadastrado.").arg(e.supplier));
  };
  // The entry under o's key, when its amount is o's (to the cent): what the client saw.
  auto takeOriginal = [&](const TEntry& o) {
    const auto it = now.find(keyOf(o));
    if (it == now.end() || !(std::abs(it->second - o.amount) < 0.005)) Stale(o);
    now.erase(it);
  };
  for (const TChange& c : changes) {
    switch (c.op) {
      case TChange::Op::Insert: {
        const double amount = RoundedAmount(c.values);
        checkRegistered(c.values);
        if (now.count(keyOf(c.values))) Duplicate(c.values);
        now[keyOf(c.values)] = amount;
        break;
      }
      case TChange::Op::Modify: {
        const double amount = RoundedAmount(c.values);
        checkRegistered(c.values);
        const TEntry& o = c.original;
        const TEntry& n = c.values;
        // An entry never moves to another company, supplier or date: the clerk removes it
        // and adds another, so no change set can rewrite what an entry stands for.
        if (keyOf(o) != keyOf(n))
          throw ERpcError(rpc::kInvalidValue,
                          QStringLiteral("A previsão (%1) não pode passar a outra empresa, "
                                         "fornecedor ou data; exclua-a e inclua outra.")
                              .arg(Describe(o)));
        takeOriginal(o);
        now[keyOf(n)] = amount;
        break;
      }
      case TChange::Op::Delete:
        takeOriginal(c.original);
        break;
    }
  }

  // The net difference: rows gone or changed are deleted, rows new or changed inserted.
  std::vector<std::vector<QVariant>> gone, added;
  for (const auto& [key, amount] : before) {
    const auto it = now.find(key);
    if (it == now.end() || it->second != amount)
      gone.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
  }
  for (const auto& [key, amount] : now) {
    const auto it = before.find(key);
    if (it == before.end() || it->second != amount)
      added.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), amount});
  }
  if (ctx_.IsSQLite())
    Batch(QStringLiteral("DELETE FROM PREVSAIDA WHERE rowid IN (SELECT P.rowid FROM (VALUES "),
          tuple, QStringLiteral(") AS ") + keysJoin + QLatin1Char(')'), gone, {});
  else
    Batch(QStringLiteral("DELETE FROM PREVSAIDA P USING (VALUES "), tuple,
          QStringLiteral(") AS V (C, F, D) WHERE P.CDEMPRESA = V.C AND P.CDFORNECED = V.F AND "
                         "P.DTPREVSAIDA = V.D"),
          gone, {});
  Batch(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                       "VALUES "),
        QStringLiteral("(?, ?, %1, ?)").arg(day), QString(), added, {});
  tx.Commit();
}

}  // namespace ps::server
