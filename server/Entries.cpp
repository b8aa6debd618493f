// The SQL of the forecast entries.

#include "server/Entries.h"

#include "rpc/RpcError.h"
#include "server/History.h"
#include "server/Packet.h"
#include "server/WireValues.h"

#include <QSet>
#include <QSqlError>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace ps::server {

using rpc::ERpcError;

namespace {

const QString kBetween = QStringLiteral(" AND DTPREVSAIDA BETWEEN ? AND ?");

// The next row of a read on SQLite's handle; false at its end, EDbError when it fails.
bool Step(const TSqliteStatement& st) {
  const int rc = sqlite3_step(st.Get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) st.Fail();
  return false;
}

// The supplier register as F, as the lists read it: on SQLite through the index that holds
// every column they show. Without statistics of that index SQLite's planner takes the
// primary key's and then visits each supplier's row.
QString SupplierList(bool sqlite) {
  return sqlite ? QStringLiteral("FORNECEDOR F INDEXED BY IX_FORNECEDOR_LISTA")
                : QStringLiteral("FORNECEDOR F");
}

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

// A write refused by the database: a key or reference constraint (checked beforehand, so
// only a concurrent writer gets here) or another failure.
[[noreturn]] void WriteFailed(const QSqlError& error, bool sqlite) {
  bool fk = false;
  if (IsConstraint(error, sqlite, &fk))
    throw ERpcError(fk ? rpc::kNotRegistered : rpc::kDuplicate,
                    QStringLiteral("Outro usuário alterou as mesmas previsões ao mesmo tempo; "
                                   "nada foi gravado. Tente de novo."));
  throw EDbError(error);
}

}  // namespace

QByteArray TEntries::SuppliersOfPeriod(const QString& company, const QString& first,
                                       const QString& last) {
  // Each supplier of the period once, without a DISTINCT over the joined rows: a quarter
  // fewer SQLite instructions on a month of 850 suppliers. The company comes from its own
  // row (every entry's company has one).
  static const auto sql = [](bool sqlite) {
    return QStringLiteral(
               "SELECT F.NRINSJURFORN, F.NMRAZSOCFORN, F.CDFORNECED, F.IDTPIJURFORN, "
               "E.CDEMPRESA FROM EMPRESA E, ") +
           SupplierList(sqlite) +
           QStringLiteral(
               " WHERE E.CDEMPRESA = ? AND F.CDFORNECED IN (SELECT CDFORNECED FROM "
               "PREVSAIDA WHERE CDEMPRESA = ?") +
           kBetween + QStringLiteral(") ORDER BY F.NMRAZSOCFORN, F.CDFORNECED");
  };
  static const QString text[] = {sql(false), sql(true)};
  return ReadPacket(ctx_, text[ctx_.IsSQLite()], {company, company, first, last},
                    {kTaxId, kName, kSupplier, kPersonKind, kCompany});
}

QByteArray TEntries::DatesOfPeriod(const QString& company, const QString& first,
                                   const QString& last) {
  static const QString sql =
      QStringLiteral("SELECT DISTINCT CDEMPRESA, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ?") +
      kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA");
  return ReadPacket(ctx_, sql, {company, first, last}, {kCompany, kDate});
}

QByteArray TEntries::SupplierEntries(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  // Made once: the busiest read would otherwise join its text on every call.
  static const QString sql =
      QStringLiteral(
          "SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA"
          " WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
      kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA");
  return ReadPacket(ctx_, sql, {company, supplier, first, last},
                    {kCompany, kSupplier, kDate, kAmount});
}

QByteArray TEntries::DateEntries(const QString& company, const QString& date) {
  static const auto sql = [](bool sqlite) {
    return QStringLiteral(
               "SELECT P.CDEMPRESA, P.CDFORNECED, P.VRPREVSAIDA, P.DTPREVSAIDA, F.NRINSJURFORN, "
               "F.NMRAZSOCFORN, F.IDTPIJURFORN FROM PREVSAIDA P JOIN ") +
           SupplierList(sqlite) +
           QStringLiteral(
               " ON F.CDFORNECED = P.CDFORNECED WHERE P.CDEMPRESA = ? AND "
               "P.DTPREVSAIDA = ? ORDER BY F.NMRAZSOCFORN, P.CDFORNECED");
  };
  static const QString text[] = {sql(false), sql(true)};
  return ReadPacket(ctx_, text[ctx_.IsSQLite()], {company, date},
                    {kCompany, kSupplier, kAmount, kDate, kTaxId, kName, kPersonKind});
}

QByteArray TEntries::CountOfSupplier(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  static const QString sql =
      QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
      kBetween;
  return ReadPacket(ctx_, sql, {company, supplier, first, last}, {{"CTFORN", TColumn::Integer}});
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

QByteArray TEntries::TotalsOfPeriod(const QString& company, const QString& first,
                                    const QString& last) {
  // One pass over the period's entries, in date order from the index that holds their
  // amounts: each date's sum as its entries go by, each supplier's in a map. Whole cents,
  // each entry taken to the cent first, so no float drift and the same figure on both
  // databases.
  static const QString sql = QStringLiteral(
                                 "SELECT DTPREVSAIDA, CDFORNECED, VRPREVSAIDA FROM PREVSAIDA WHERE "
                                 "CDEMPRESA = ?") +
                             kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA");
  std::vector<std::pair<QByteArray, qint64>> days;
  // Each entry's supplier and cents, summed per supplier once sorted: no allocation per entry.
  // A code (at most 21 bytes, never a NUL) is held as three big-endian words padded with
  // zeros, which compare as its bytes do.
  struct TShare {
    std::array<quint64, 3> key{};
    int size = 0;
    qint64 cents = 0;
    const char* Code() const { return reinterpret_cast<const char*>(text.data()); }
    std::array<char, 24> text{};
  };
  std::vector<TShare> shares;
  const auto add = [&](const char* day, int dayBytes, const char* supplier, int supplierBytes,
                       double amount) {
    const qint64 cents = std::llround(amount * 100);
    const QByteArrayView d(day, dayBytes);
    if (days.empty() || days.back().first != d) days.emplace_back(d.toByteArray(), 0);
    days.back().second += cents;
    TShare& share = shares.emplace_back();
    share.size = std::min(supplierBytes, int(share.text.size()));
    std::memcpy(share.text.data(), supplier, size_t(share.size));
    for (size_t w = 0; w < share.key.size(); ++w)
      for (size_t b = 0; b < 8; ++b)
        share.key[w] = share.key[w] << 8 | static_cast<unsigned char>(share.text[w * 8 + b]);
    share.cents = cents;
  };
  if (ctx_.IsSQLite()) {
    const TSqliteStatement st = ctx_.SqliteStatement(sql, {company, first, last});
    sqlite3_stmt* s = st.Get();
    while (Step(st))
      add(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0),
          reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1),
          sqlite3_column_double(s, 2));
  } else {
    TDbRows& rows = ctx_.Exec(sql, {company, first, last});
    const TPgResult& r = rows.Pg();
    for (int i = 0; i < r.RowCount(); ++i)
      add(r.Text(i, 0), r.TextLength(i, 0), r.Text(i, 1), r.TextLength(i, 1),
          std::strtod(r.Text(i, 2), nullptr));
    rows.Finish();
  }
  std::sort(shares.begin(), shares.end(),
            [](const TShare& a, const TShare& b) { return a.key < b.key; });
  // A row per date (supplier empty), by date, then one per supplier (date empty), by code.
  TPacketText out({kDate, kSupplier, {"VRCENTAVOS", TColumn::Float}});
  for (const auto& [day, cents] : days) {
    out.BeginRow();
    out.Date(day.constData(), day.size());
    out.Null();
    out.Integer(cents);
    out.EndRow();
  }
  for (size_t i = 0; i < shares.size();) {
    qint64 cents = 0;
    size_t j = i;
    for (; j < shares.size() && shares[j].key == shares[i].key; ++j) cents += shares[j].cents;
    out.BeginRow();
    out.Null();
    out.Text(shares[i].Code(), shares[i].size);
    out.Integer(cents);
    out.EndRow();
    i = j;
  }
  return out.Finish();
}

void TEntries::RemoveSupplierPeriod(const QString& company, const QString& supplier,
                                    const QString& first, const QString& last) {
  TTransaction tx(ctx_);
  RemoveWithHistory(company, QStringLiteral("CDEMPRESA = ? AND CDFORNECED = ?") + kBetween,
                    {company, supplier, first, last});
  tx.Commit();
}

void TEntries::RemoveDay(const QString& company, const QString& date) {
  TTransaction tx(ctx_);
  RemoveWithHistory(company, QStringLiteral("CDEMPRESA = ? AND DTPREVSAIDA = ?"), {company, date});
  tx.Commit();
}

namespace {

using TKey = std::tuple<QString, QString, QString>;  // company, supplier, ISO day
TKey KeyOf(const TEntry& e) {
  return {e.company, e.supplier, e.date};
}

constexpr int kRowsPerStatement = 500;

QString TextOf(sqlite3_stmt* s, int column) {
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                           sqlite3_column_bytes(s, column));
}

// Each column of rows as one array value, for PostgreSQL statements that take whole
// columns at once (UNNEST of the arrays gives the rows back).
std::vector<QVariant> ColumnsOf(const std::vector<std::vector<QVariant>>& rows, size_t width) {
  std::vector<QVariantList> columns(width);
  for (const auto& row : rows)
    for (size_t i = 0; i < width; ++i) columns[i] << row[i];
  return {columns.begin(), columns.end()};
}

// The keys (company, supplier, day) of PostgreSQL arrays as rows V (C, F, D) joined to their
// entries.
const QString kPgKeys = QStringLiteral(
    "UNNEST(CAST(? AS TEXT[]), CAST(? AS TEXT[]), CAST(? AS DATE[])) AS V (C, F, D)");
const QString kPgKeysMatch =
    QStringLiteral("P.CDEMPRESA = V.C AND P.CDFORNECED = V.F AND P.DTPREVSAIDA = V.D");

}  // namespace

// SQLite: one statement for up to kRowsPerStatement rows: head, then "(...)" per row joined by
// commas, then tail; each row binds its values in order. read steps through the rows of a
// read; a write is stepped to its end here.
void TEntries::Batch(const QString& head, const QString& tuple, const QString& tail,
                     const std::vector<std::vector<QVariant>>& rows,
                     const std::function<void(const TSqliteStatement&)>& read) {
  std::vector<QVariant> values;
  for (size_t from = 0; from < rows.size(); from += kRowsPerStatement) {
    const size_t n = std::min(rows.size() - from, size_t(kRowsPerStatement));
    QString sql = head;
    sql.reserve(head.size() + qsizetype(n) * (tuple.size() + 2) + tail.size());
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) sql += QStringLiteral(", ");
      sql += tuple;
    }
    sql += tail;
    values.clear();
    for (size_t i = from; i < from + n; ++i)
      values.insert(values.end(), rows[i].begin(), rows[i].end());
    const TSqliteStatement st = ctx_.SqliteOnce(sql, values);
    if (read) {
      read(st);
      continue;
    }
    int rc;
    while ((rc = sqlite3_step(st.Get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) WriteFailed(st.Error(), true);
  }
}

void TEntries::InsertEntries(const std::vector<std::vector<QVariant>>& rows) {
  const QString insert =
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) ");
  if (ctx_.IsSQLite()) {
    Batch(insert + QStringLiteral("VALUES "), QStringLiteral("(?, ?, ?, ?)"), QString(), rows, {});
    return;
  }
  if (rows.empty()) return;
  // Whole columns as arrays: one statement, however many rows.
  QSqlError error;
  const std::vector<QVariant> a = ColumnsOf(rows, 4);
  if (!ctx_.TryExec(insert + QStringLiteral("SELECT * FROM UNNEST(CAST(? AS TEXT[]), "
                                            "CAST(? AS TEXT[]), CAST(? AS DATE[]), "
                                            "CAST(? AS DOUBLE PRECISION[]))"),
                    {a[0], a[1], a[2], a[3]}, &error))
    WriteFailed(error, false);
}

void TEntries::WriteHistory(const std::vector<THistoryRow>& rows) {
  if (rows.empty()) return;
  const QString when = HistoryNow();
  // Each company once, in one order for every writer, so two changes of the same companies
  // never wait for each other's version rows.
  std::map<QString, qint64> versions;
  for (const THistoryRow& r : rows) versions.emplace(r.company, 0);
  for (auto& [company, version] : versions) version = RaiseVersion(company);
  const QString head = QStringLiteral("INSERT INTO PREVSAIDAHIST (") + kHistoryColumns +
                       QStringLiteral(", NRVERSAO) ");
  // An amount that is not there is a NULL of the column's type.
  const auto amount = [](const QVariant& v) {
    return v.isValid() ? v : QVariant(QMetaType::fromType<double>());
  };
  if (ctx_.IsSQLite()) {
    std::vector<std::vector<QVariant>> values;
    values.reserve(rows.size());
    for (const THistoryRow& r : rows)
      values.push_back({when, stamp_.operatorName, r.company, r.supplier, r.date,
                        QString::fromLatin1(r.operation), amount(r.before), amount(r.after),
                        stamp_.method, stamp_.callId, versions[r.company]});
    Batch(head + QStringLiteral("VALUES "), QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          QString(), values, {});
    return;
  }
  QVariantList company, supplier, date, operation, before, after, version;
  for (const THistoryRow& r : rows) {
    company << r.company;
    supplier << r.supplier;
    date << r.date;
    operation << QString::fromLatin1(r.operation);
    before << amount(r.before);
    after << amount(r.after);
    version << versions[r.company];
  }
  // The rows in the order given, so NRHISTORICO follows it.
  QSqlError error;
  if (!ctx_.TryExec(
          head + QStringLiteral(
                     "SELECT CAST(? AS TEXT), CAST(? AS TEXT), V.C, V.F, V.D, V.O, V.B, V.A, "
                     "CAST(? AS TEXT), CAST(? AS TEXT), V.N FROM UNNEST(CAST(? AS TEXT[]), "
                     "CAST(? AS TEXT[]), CAST(? AS DATE[]), CAST(? AS TEXT[]), "
                     "CAST(? AS DOUBLE PRECISION[]), CAST(? AS DOUBLE PRECISION[]), "
                     "CAST(? AS BIGINT[])) WITH ORDINALITY AS V (C, F, D, O, B, A, N, K) "
                     "ORDER BY V.K"),
          {when, stamp_.operatorName, stamp_.method, stamp_.callId, company, supplier, date,
           operation, before, after, version},
          &error))
    WriteFailed(error, false);
}

// The registered codes among codes, of table's column.
QSet<QString> TEntries::Registered(const char* table, const char* column,
                                   const QSet<QString>& codes) {
  QSet<QString> found;
  if (!ctx_.IsSQLite()) {
    TDbRows& q = ctx_.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ANY (CAST(? AS TEXT[]))")
                               .arg(QLatin1String(column), QLatin1String(table)),
                           {QStringList(codes.begin(), codes.end())});
    while (q.Next()) found.insert(q.Value(0).toString());
    q.Finish();
    return found;
  }
  std::vector<std::vector<QVariant>> rows;
  for (const QString& c : codes) rows.push_back({c});
  Batch(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (")
            .arg(QLatin1String(column), QLatin1String(table)),
        QStringLiteral("?"), QStringLiteral(")"), rows, [&](const TSqliteStatement& st) {
          while (Step(st)) found.insert(TextOf(st.Get(), 0));
        });
  return found;
}

// A change set costs a few statements (on SQLite, per few hundred rows) whatever its size: what the
// rows need from the database (registered companies and suppliers, the entries under every key they
// touch, locked until the end) is read first in bulk; then the changes are checked one by one, in
// order, against that state as each change leaves it, with the same rules and messages as one
// statement per change would give; last, the net difference is written.
void TEntries::Apply(const std::vector<TChange>& changes, const QString& file) {
  TTransaction tx(ctx_);
  // SQLite: rows of keys as a table joined to the entries through their index (SQLite
  // drives the join from the first table of a CROSS JOIN).
  const QString tuple = QStringLiteral("(?, ?, ?)");
  const QString keysJoin = QStringLiteral(
      "V CROSS JOIN PREVSAIDA P ON P.CDEMPRESA = V.column1 AND P.CDFORNECED = V.column2 AND "
      "P.DTPREVSAIDA = V.column3");

  QSet<QString> companies, suppliers;
  std::set<TKey> keys;
  for (const TChange& c : changes) {
    if (c.op != TChange::Op::Delete) {
      companies.insert(c.values.company);
      suppliers.insert(c.values.supplier);
      keys.insert(KeyOf(c.values));
    }
    if (c.op != TChange::Op::Insert) keys.insert(KeyOf(c.original));
  }
  const QSet<QString> knownCompanies = Registered("EMPRESA", "CDEMPRESA", companies);
  const QSet<QString> knownSuppliers = Registered("FORNECEDOR", "CDFORNECED", suppliers);

  // The stored amount under each touched key (absent: no entry).
  std::map<TKey, double> before;
  {
    std::vector<std::vector<QVariant>> rows;
    for (const auto& [company, supplier, date] : keys) rows.push_back({company, supplier, date});
    const auto store = [&](const QVariant& c, const QVariant& f, const QVariant& d,
                           const QVariant& amount) {
      before[{c.toString(), f.toString(), IsoOfColumn(d)}] = amount.toDouble();
    };
    if (ctx_.IsSQLite()) {
      Batch(QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.DTPREVSAIDA, P.VRPREVSAIDA FROM "
                           "(VALUES "),
            tuple, QStringLiteral(") AS ") + keysJoin, rows, [&](const TSqliteStatement& st) {
              sqlite3_stmt* s = st.Get();
              while (Step(st))
                store(TextOf(s, 0), TextOf(s, 1), TextOf(s, 2), sqlite3_column_double(s, 3));
            });
    } else if (!rows.empty()) {
      const std::vector<QVariant> k = ColumnsOf(rows, 3);
      TDbRows& q = ctx_.Exec(QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.DTPREVSAIDA, "
                                            "P.VRPREVSAIDA FROM ") +
                                 kPgKeys + QStringLiteral(" JOIN PREVSAIDA P ON ") + kPgKeysMatch +
                                 QStringLiteral(" FOR UPDATE OF P"),
                             {k[0], k[1], k[2]});
      while (q.Next()) store(q.Value(0), q.Value(1), q.Value(2), q.Value(3));
      q.Finish();
    }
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
    const auto it = now.find(KeyOf(o));
    if (it == now.end() || !(std::abs(it->second - o.amount) < 0.005)) Stale(o);
    now.erase(it);
  };
  for (const TChange& c : changes) {
    switch (c.op) {
      case TChange::Op::Insert: {
        const double amount = RoundedAmount(c.values);
        checkRegistered(c.values);
        if (now.count(KeyOf(c.values))) Duplicate(c.values);
        now[KeyOf(c.values)] = amount;
        break;
      }
      case TChange::Op::Modify: {
        const double amount = RoundedAmount(c.values);
        checkRegistered(c.values);
        const TEntry& o = c.original;
        const TEntry& n = c.values;
        // An entry never moves to another company, supplier or date: the clerk removes it
        // and adds another, so no change set can rewrite what an entry stands for.
        if (KeyOf(o) != KeyOf(n))
          throw ERpcError(rpc::kInvalidValue,
                          QStringLiteral("A previsão (%1) não pode passar a outra empresa, "
                                         "fornecedor ou data; exclua-a e inclua outra.")
                              .arg(Describe(o)));
        takeOriginal(o);
        now[KeyOf(n)] = amount;
        break;
      }
      case TChange::Op::Delete:
        takeOriginal(c.original);
        break;
    }
  }

  // The net difference: rows gone or changed are deleted, rows new or changed inserted.
  // The history records the same difference: one row per entry that the set inserted,
  // changed or removed, whatever steps it took to get there.
  std::vector<std::vector<QVariant>> gone, added;
  std::vector<THistoryRow> history;
  for (const auto& [key, amount] : before) {
    const auto it = now.find(key);
    if (it == now.end() || it->second != amount)
      gone.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
    if (it == now.end())
      history.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), "E", amount, {}});
    else if (it->second != amount)
      history.push_back(
          {std::get<0>(key), std::get<1>(key), std::get<2>(key), "A", amount, it->second});
  }
  for (const auto& [key, amount] : now) {
    const auto it = before.find(key);
    if (it == before.end() || it->second != amount)
      added.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), amount});
    if (it == before.end())
      history.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), "I", {}, amount});
  }
  if (ctx_.IsSQLite()) {
    Batch(QStringLiteral("DELETE FROM PREVSAIDA WHERE rowid IN (SELECT P.rowid FROM (VALUES "),
          tuple, QStringLiteral(") AS ") + keysJoin + QLatin1Char(')'), gone, {});
  } else if (!gone.empty()) {
    // Whole columns as arrays: one statement, however many rows.
    QSqlError error;
    const std::vector<QVariant> k = ColumnsOf(gone, 3);
    if (!ctx_.TryExec(QStringLiteral("DELETE FROM PREVSAIDA P USING ") + kPgKeys +
                          QStringLiteral(" WHERE ") + kPgKeysMatch,
                      {k[0], k[1], k[2]}, &error))
      WriteFailed(error, false);
  }
  InsertEntries(added);
  WriteHistory(history);
  // The file once per call: its history rows reach it by their call id.
  if (!file.isEmpty() && !history.empty() && !stamp_.callId.isEmpty())
    ctx_.Exec(QStringLiteral("INSERT INTO PREVSAIDAHISTARQ (CDCHAMADA, NMARQUIVO) VALUES (?, ?)"),
              {stamp_.callId, file})
        .Finish();
  tx.Commit();
}

}  // namespace ps::server
