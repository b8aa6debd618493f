// The history of the entries: written by every change in the change's own transaction, and
// read by company and period. Nothing else writes it.

#include "server/History.h"

#include "server/Entries.h"
#include "server/Packet.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <vector>

namespace ps::server {

const QString kHistoryColumns = QStringLiteral(
    "DTHORA, NMOPERADOR, CDEMPRESA, CDFORNECED, DTPREVSAIDA, IDOPERACAO, VRANTERIOR, VRNOVO, "
    "NMMETODO, CDCHAMADA");

QString HistoryNow() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString NewCallId() {
  return QString::number(QRandomGenerator::global()->generate64(), 16)
      .rightJustified(16, QLatin1Char('0'));
}

void TEntries::RemoveWithHistory(const QString& company, const QString& where,
                                 std::initializer_list<QVariant> values) {
  // The entries first (locked on PostgreSQL), then the company's version: every writer takes
  // them in that order. Nothing to remove raises no version.
  const QString select = QStringLiteral("SELECT CDFORNECED FROM PREVSAIDA WHERE ") + where;
  {
    TDbRows& q = ctx_.Exec(ctx_.IsSQLite() ? select + QStringLiteral(" LIMIT 1")
                                           : select + QStringLiteral(" FOR UPDATE"),
                           values);
    const bool any = q.Next();
    q.Finish();
    if (!any) return;
  }
  const qint64 version = RaiseVersion(company);
  const QString stamp = QStringLiteral(
      "(SELECT CAST(? AS TEXT) AS T, CAST(? AS TEXT) AS O, CAST(? AS TEXT) AS M, "
      "CAST(? AS TEXT) AS C, CAST(? AS BIGINT) AS V) S");
  const QString columns = QStringLiteral(
      "SELECT S.T, S.O, G.CDEMPRESA, G.CDFORNECED, G.DTPREVSAIDA, 'E', G.VRPREVSAIDA, "
      "CAST(NULL AS DOUBLE PRECISION), S.M, S.C, S.V FROM ");
  const QString insert = QStringLiteral("INSERT INTO PREVSAIDAHIST (") + kHistoryColumns +
                         QStringLiteral(", NRVERSAO) ");
  const QString order = QStringLiteral(" ORDER BY G.DTPREVSAIDA, G.CDFORNECED");
  std::vector<QVariant> bound{HistoryNow(), stamp_.operatorName, stamp_.method, stamp_.callId,
                              version};
  if (ctx_.IsSQLite()) {
    // The transaction holds the file's write lock: nothing comes between the statements.
    bound.insert(bound.end(), values.begin(), values.end());
    ctx_.Exec(insert + columns + stamp + QStringLiteral(", PREVSAIDA G WHERE ") + where + order,
              bound)
        .Finish();
    ctx_.Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE ") + where, values).Finish();
    return;
  }
  // One statement: the rows recorded are exactly the rows deleted, whatever another writer
  // commits meanwhile. The removal's values come first in the text.
  bound.insert(bound.begin(), values.begin(), values.end());
  ctx_.Exec(QStringLiteral("WITH GONE AS (DELETE FROM PREVSAIDA WHERE ") + where +
                QStringLiteral(" RETURNING CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) ") +
                insert + columns + stamp + QStringLiteral(", GONE G") + order,
            bound)
      .Finish();
}

QByteArray TEntries::History(const QString& company, const QString& supplier, const QString& first,
                             const QString& last, qint64 after, qint64 limit) {
  static const std::initializer_list<TColumnDesc> columns = {
      {"DTHORA", TColumn::Text, 23},    {"NMOPERADOR", TColumn::Text, 30},
      {"CDEMPRESA", TColumn::Text, 2},  {"CDFORNECED", TColumn::Text, 21},
      {"DTPREVSAIDA", TColumn::Date},   {"IDOPERACAO", TColumn::Text, 1},
      {"VRANTERIOR", TColumn::Float},   {"VRNOVO", TColumn::Float},
      {"NMMETODO", TColumn::Text, 40},  {"CDCHAMADA", TColumn::Text, 32},
      {"NMARQUIVO", TColumn::Text, 255}};
  // The history's own columns, then the file of an imported change, then the key after the
  // packet's columns; one row more than the page tells whether another page follows.
  static const QString head = [] {
    QStringList own = kHistoryColumns.split(QStringLiteral(", "));
    for (QString& c : own) c.prepend(QStringLiteral("H."));
    return QStringLiteral("SELECT ") + own.join(QStringLiteral(", ")) +
           QStringLiteral(
               ", A.NMARQUIVO, H.NRHISTORICO FROM PREVSAIDAHIST H LEFT JOIN PREVSAIDAHISTARQ A "
               "ON A.CDCHAMADA = H.CDCHAMADA WHERE H.CDEMPRESA = ?");
  }();
  const QString tail = QStringLiteral(
      " AND H.DTPREVSAIDA BETWEEN ? AND ? AND H.NRHISTORICO > ? ORDER BY H.NRHISTORICO LIMIT ?");
  TPage page{limit};
  if (supplier.isEmpty())
    return ReadPacket(ctx_, head + tail, {company, first, last, after, limit + 1}, columns, &page);
  return ReadPacket(ctx_, head + QStringLiteral(" AND H.CDFORNECED = ?") + tail,
                    {company, supplier, first, last, after, limit + 1}, columns, &page);
}

}  // namespace ps::server
