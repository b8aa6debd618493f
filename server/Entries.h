#pragma once
// The SQL of the forecast entries (table PREVSAIDA): the reads of the screen's lists, the two
// removals, a detail change set and a month copy, each written in one transaction together
// with its rows of history (table PREVSAIDAHIST), and the read of that history.

#include "ChangeSet.h"
#include "DbContext.h"
#include "common/CopyResult.h"
#include "server/psServerExport.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

namespace ps::server {

// Who makes a change and in which call, for its history rows.
struct TCallStamp {
  QString operatorName;
  QString method;  // without the server object
  QString callId;  // the same in every row one call writes
};

// Dates are ISO texts; reads return the JSON text of {"data": packet}.
class PS_SERVER_EXPORT TEntries {
 public:
  TEntries(TDbContext& ctx, const TCallStamp& stamp) : ctx_(ctx), stamp_(stamp) {}

  QByteArray SuppliersOfPeriod(const QString& company, const QString& first, const QString& last);
  QByteArray DatesOfPeriod(const QString& company, const QString& first, const QString& last);
  QByteArray SupplierEntries(const QString& company, const QString& supplier, const QString& first,
                             const QString& last);
  QByteArray DateEntries(const QString& company, const QString& date);
  QByteArray CountOfSupplier(const QString& company, const QString& supplier, const QString& first,
                             const QString& last);
  QByteArray CountOfEntry(const QString& company, const QString& supplier, const QString& date);
  QByteArray DatesOfDay(const QString& company, const QString& date);
  // The period's sums in whole cents (each entry rounded to the cent first, so no float
  // drift): a row per date with the supplier empty, then a row per supplier with the date
  // empty. Both sets add up to the period's total.
  QByteArray TotalsOfPeriod(const QString& company, const QString& first, const QString& last);

  void RemoveSupplierPeriod(const QString& company, const QString& supplier, const QString& first,
                            const QString& last);
  void RemoveDay(const QString& company, const QString& date);

  // Every change or none; ERpcError (kInvalidValue, kNotRegistered, kDuplicate, kStale) for
  // the first change the rules refuse. file: the spreadsheet the changes were imported from,
  // recorded for this call's history rows (PREVSAIDAHISTARQ); empty for typed changes.
  void Apply(const std::vector<TChange>& changes, const QString& file = {});

  // The entries of company in source's month (of supplier, or all when it is empty) copied
  // to the same days of target's month (SameDayInMonth), every one or none. A copy whose
  // (company, supplier, date) already has an entry is skipped and counted in existing; one
  // that an earlier entry of the same copy took the day from (29, 30 and 31 into February)
  // is counted there too and named in sameDay. ERpcError(kInvalidValue) when both months
  // are the same.
  TCopyResult CopyMonth(const QString& company, const QString& source, const QString& target,
                        const QString& supplier);

  // The history rows of company's entries dated first..last, of supplier or of all when it
  // is empty, in the order written: the page of at most limit rows after the key after.
  QByteArray History(const QString& company, const QString& supplier, const QString& first,
                     const QString& last, qint64 after, qint64 limit);

 private:
  // One history row: operation I, A or E; the amount before (none for I) and after (none
  // for E).
  struct THistoryRow {
    QString company, supplier, date;
    const char* operation;
    QVariant before, after;
  };
  // Written in the caller's transaction, stamped with this call and the time of now.
  void WriteHistory(const std::vector<THistoryRow>& rows);
  // Deletes the entries that where (a condition on PREVSAIDA's columns, with values for its
  // "?") selects, each with its removal row of history.
  void RemoveWithHistory(const QString& where, std::initializer_list<QVariant> values);

  void Batch(const QString& head, const QString& tuple, const QString& tail,
             const std::vector<std::vector<QVariant>>& rows,
             const std::function<void(const TSqliteStatement&)>& read);
  // Entries (company, supplier, ISO day, amount) inserted; ERpcError when another writer
  // put one of them there meanwhile.
  void InsertEntries(const std::vector<std::vector<QVariant>>& rows);
  QSet<QString> Registered(const char* table, const char* column, const QSet<QString>& codes);

  TDbContext& ctx_;
  TCallStamp stamp_;
};

}  // namespace ps::server
