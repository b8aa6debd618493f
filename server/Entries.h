#pragma once
// The SQL of the forecast entries (table PREVSAIDA): the reads of the screen's lists, the two
// removals, a detail change set and a month copy, each written in one transaction together
// with its rows of history (table PREVSAIDAHIST), and the read of that history.

#include "common/CopyResult.h"
#include "server/ChangeSet.h"
#include "server/DbContext.h"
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

// A company's version that a stored change raised (committed by the time the call ends).
struct TVersionRaise {
  QString company;
  qint64 version = 0;
};

// The PostgreSQL channel on which every server tells the others of a raised version, with
// the payload "SCHEMA:VERSION:COMPANY" (the schema of the database address, maybe empty).
inline constexpr const char* kVersionChannel = "prevsaida_versao";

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

  // The version of company's entries: 1 before its first stored change, one more with each.
  qint64 Version(const QString& company);
  // The JSON text of {"version": now, "changes": packet}: the last state of each entry of
  // company dated first..last that a change of a version above since (and not above now)
  // touched, in the order written; the amount null for an entry removed.
  QByteArray ChangesSince(const QString& company, const QString& first, const QString& last,
                          qint64 since, qint64 now);
  // The same text with no entry, at version.
  static QByteArray NoChanges(qint64 version);
  // The versions the changes of this object raised, in the order made.
  const std::vector<TVersionRaise>& Raised() const { return raised_; }

 private:
  // In the change's transaction: company's version one up (the row locked until the end, so
  // one company's changes are numbered in the order they commit) and, on PostgreSQL, the
  // other servers told at the commit. The new version.
  qint64 RaiseVersion(const QString& company);
  // One history row: operation I, A or E; the amount before (none for I) and after (none
  // for E).
  struct THistoryRow {
    QString company, supplier, date;
    const char* operation;
    QVariant before, after;
  };
  // Written in the caller's transaction, stamped with this call, the time of now and the
  // version each company's rows raise it to.
  void WriteHistory(const std::vector<THistoryRow>& rows);
  // Deletes company's entries that where (a condition on PREVSAIDA's columns, with values
  // for its "?") selects, each with its removal row of history.
  void RemoveWithHistory(const QString& company, const QString& where,
                         std::initializer_list<QVariant> values);

  void Batch(const QString& head, const QString& tuple, const QString& tail,
             const std::vector<std::vector<QVariant>>& rows,
             const std::function<void(const TSqliteStatement&)>& read);
  // Entries (company, supplier, ISO day, amount) inserted; ERpcError when another writer
  // put one of them there meanwhile.
  void InsertEntries(const std::vector<std::vector<QVariant>>& rows);
  QSet<QString> Registered(const char* table, const char* column, const QSet<QString>& codes);

  TDbContext& ctx_;
  TCallStamp stamp_;
  std::vector<TVersionRaise> raised_;
};

}  // namespace ps::server
