// A month of entries copied to another month in one transaction.

#include "common/DateUtils.h"
#include "rpc/RpcError.h"
#include "server/Entries.h"
#include "server/WireValues.h"

#include <map>
#include <set>
#include <vector>

namespace ps::server {

TCopyResult TEntries::CopyMonth(const QString& company, const QString& source,
                                const QString& target, const QString& supplier) {
  const QDate sourceDay = QDate::fromString(source, Qt::ISODate);
  const QDate targetDay = QDate::fromString(target, Qt::ISODate);
  const QDate from(sourceDay.year(), sourceDay.month(), 1);
  const QDate to(targetDay.year(), targetDay.month(), 1);
  if (from == to)
    throw rpc::ERpcError(rpc::kInvalidValue,
                         QStringLiteral("O mês de destino deve ser outro que o de origem."));
  const auto iso = [](const QDate& d) { return d.toString(Qt::ISODate); };
  // The entries of company (and supplier) in the month of first, by date and supplier.
  const auto monthRows = [&](const QString& columns, const QDate& first,
                             const char* lock) -> TDbRows& {
    std::vector<QVariant> values{company};
    if (!supplier.isEmpty()) values.emplace_back(supplier);
    values.emplace_back(iso(first));
    values.emplace_back(iso(first.addMonths(1).addDays(-1)));
    return ctx_.Exec(
        QStringLiteral("SELECT ") + columns +
            QStringLiteral(" FROM PREVSAIDA WHERE CDEMPRESA = ?") +
            (supplier.isEmpty() ? QString() : QStringLiteral(" AND CDFORNECED = ?")) +
            QStringLiteral(" AND DTPREVSAIDA BETWEEN ? AND ? ORDER BY DTPREVSAIDA, CDFORNECED") +
            (ctx_.IsSQLite() ? QString() : QLatin1String(lock)),
        values);
  };

  TTransaction tx(ctx_);
  // The month copied may not change under the copy; the entries already in the target
  // month are locked until the end (a new one from another writer fails the insert, and
  // with it the whole copy).
  struct TSource {
    QString supplier;
    QDate date;
    double amount;
  };
  std::vector<TSource> entries;
  {
    TDbRows& q =
        monthRows(QStringLiteral("CDFORNECED, DTPREVSAIDA, VRPREVSAIDA"), from, " FOR SHARE");
    while (q.Next())
      entries.push_back({q.Value(0).toString(),
                         QDate::fromString(IsoOfColumn(q.Value(1)), Qt::ISODate),
                         q.Value(2).toDouble()});
    q.Finish();
  }
  std::set<std::pair<QString, QString>> there;  // supplier, ISO day
  {
    TDbRows& q = monthRows(QStringLiteral("CDFORNECED, DTPREVSAIDA"), to, " FOR UPDATE");
    while (q.Next()) there.emplace(q.Value(0).toString(), IsoOfColumn(q.Value(1)));
    q.Finish();
  }

  TCopyResult result;
  std::vector<std::vector<QVariant>> added;
  std::vector<THistoryRow> history;
  // The days this copy fills, with the source date of the entry that fills each.
  std::map<std::pair<QString, QString>, QDate> filled;
  for (const TSource& e : entries) {
    const QDate target = SameDayInMonth(e.date, to);
    const std::pair<QString, QString> key{e.supplier, iso(target)};
    if (there.count(key)) {
      ++result.existing;
      continue;
    }
    if (const auto it = filled.find(key); it != filled.end()) {
      ++result.existing;
      result.sameDay.push_back(
          {e.supplier, {}, DateToOle(e.date), e.amount, DateToOle(target), DateToOle(it->second)});
      continue;
    }
    filled.emplace(key, e.date);
    added.push_back({company, e.supplier, key.second, e.amount});
    history.push_back({company, e.supplier, key.second, "I", {}, e.amount});
  }
  // Named as the clerk knows them.
  for (TCopySameDay& e : result.sameDay) {
    TDbRows& q = ctx_.Exec(
        QStringLiteral("SELECT NMRAZSOCFORN FROM FORNECEDOR WHERE CDFORNECED = ?"), {e.supplier});
    if (q.Next()) e.name = q.Value(0).toString().trimmed();
    q.Finish();
  }
  InsertEntries(added);
  WriteHistory(history);
  tx.Commit();
  result.copied = int(added.size());
  return result;
}

}  // namespace ps::server
