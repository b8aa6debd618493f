// The history of a month's entries as a text table for the terminal.

#include "server/HistoryText.h"

#include "common/DateUtils.h"
#include "common/EntryHistory.h"
#include "common/MaskUtils.h"
#include "rpc/Methods.h"
#include "server/Entries.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace ps::server {

// Prints one month's recorded changes as an aligned table. It first gathers the month's rows page
// by page through TEntries::History, then turns each into a line of cells, looking up its supplier
// in FORNECEDOR on the same connection. Column widths are known only once the last row is
// formatted, so the table is held in memory and written in a final pass.
QString HistoryText(TDbContext& ctx, const QString& company, const QDate& month,
                    const QString& supplier) {
  // Both ends of the period are inclusive: stepping a month on and a day back gives the month's
  // last day, so February 2024 runs from 2024-02-01 to 2024-02-29.
  const QDate first(month.year(), month.month(), 1);
  // The same read as the method's, so both show the same rows: page after page.
  QJsonArray rows;
  for (qint64 after = 0;;) {
    // The call stamp is empty because a read writes no history rows.
    const QJsonObject page =
        QJsonDocument::fromJson(
            TEntries(ctx, {}).History(company, supplier, first.toString(Qt::ISODate),
                                      first.addMonths(1).addDays(-1).toString(Qt::ISODate), after,
                                      rpc::kMaxPageRows))
            .object();
    for (const QJsonValue& row : page[QStringLiteral("data")][QStringLiteral("rows")].toArray())
      rows.append(row);
    if (page[QStringLiteral("next")].isNull()) break;
    // The next page starts after this key, so no row is repeated or skipped between pages.
    after = qint64(page[QStringLiteral("next")].toDouble());
  }
  if (rows.isEmpty()) return QStringLiteral("Nenhuma alteração registrada.\n");
  // The supplier by its tax id and name, read once each; one removed since shows "-".
  QHash<QString, std::pair<QString, QString>> suppliers;
  const auto supplierOf = [&](const QString& code) -> const std::pair<QString, QString>& {
    auto it = suppliers.find(code);
    if (it != suppliers.end()) return *it;
    std::pair<QString, QString> found{QStringLiteral("-"), QStringLiteral("-")};
    TDbRows& q = ctx.Exec(QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN FROM "
                                         "FORNECEDOR WHERE CDFORNECED = ?"),
                          {code});
    if (q.Next())
      found = {FormatMaskText(PictPess(q.Value(2).toString()), q.Value(0).toString().trimmed()),
               q.Value(1).toString().trimmed()};
    q.Finish();
    // The placeholder pair is kept too, so a missing supplier is also queried once.
    return *suppliers.insert(code, found);
  };
  QList<QStringList> table{{QStringLiteral("Quando"), QStringLiteral("Operador"),
                            QStringLiteral("Operação"), QStringLiteral("Fornecedor"),
                            QStringLiteral("CNPJ/CPF"), QStringLiteral("Razão social"),
                            QStringLiteral("Data"), QStringLiteral("Valor anterior"),
                            QStringLiteral("Valor novo"), QStringLiteral("Chamada")}};
  for (const QJsonValue& v : rows) {
    const QJsonArray r = v.toArray();
    // These names refer into the hash; they are used up before the next row's lookup can insert
    // and move its entries.
    const auto& [taxId, name] = supplierOf(r[3].toString());
    // Indexes follow the column order of TEntries::History; r[2], the company, is left out because
    // it is the same in each row.
    table.append({HistoryTimeText(r[0].toString()), r[1].toString(),
                  HistoryOperationText(r[5].toString()), r[3].toString(), taxId, name,
                  FormatDateBR(r[4].toDouble()), HistoryAmountText(r[6].toVariant()),
                  HistoryAmountText(r[7].toVariant()),
                  r[8].toString() + QLatin1Char(' ') + r[9].toString() +
                      (r[10].toString().isEmpty()
                           ? QString()
                           : QStringLiteral(" (planilha %1)").arg(r[10].toString()))});
  }
  // Each column as wide as its widest cell; texts to the left, the amounts to the right, the
  // last column as it is.
  QList<qsizetype> widths(table[0].size(), 0);
  // Every row needs as many cells as the header, since widths has one place per header title.
  for (const QStringList& cells : table)
    for (qsizetype i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
  QString out;
  for (const QStringList& cells : table) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
      if (i > 0) out += QStringLiteral("  ");
      // Positions 7 and 8 are the two amounts in the header; moving a column means changing them.
      // With a width of 14, a four-character amount gets ten blanks before it.
      const bool amount = i == 7 || i == 8;
      out += i + 1 == cells.size() ? cells[i]
             : amount              ? cells[i].rightJustified(widths[i])
                                   : cells[i].leftJustified(widths[i]);
    }
    out += QLatin1Char('\n');
  }
  return out;
}

}  // namespace ps::server
