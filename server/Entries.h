#pragma once
// The SQL of the forecast entries (table PREVSAIDA): the reads of the screen's lists, the two
// removals and a detail change set written in one transaction.

#include "ChangeSet.h"
#include "DbContext.h"

#include <QByteArray>
#include <QSet>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <vector>

namespace ps::server {

// Dates are ISO texts; reads return the JSON text of {"data": packet}.
class TEntries {
 public:
  explicit TEntries(TDbContext& ctx) : ctx_(ctx) {}

  QByteArray SuppliersOfPeriod(const QString& company, const QString& first, const QString& last);
  QByteArray DatesOfPeriod(const QString& company, const QString& first, const QString& last);
  QByteArray SupplierEntries(const QString& company, const QString& supplier, const QString& first,
                             const QString& last);
  QByteArray DateEntries(const QString& company, const QString& date);
  QByteArray CountOfSupplier(const QString& company, const QString& supplier, const QString& first,
                             const QString& last);
  QByteArray CountOfEntry(const QString& company, const QString& supplier, const QString& date);
  QByteArray DatesOfDay(const QString& company, const QString& date);

  void RemoveSupplierPeriod(const QString& company, const QString& supplier, const QString& first,
                            const QString& last);
  void RemoveDay(const QString& company, const QString& date);

  // Every change or none; ERpcError (kInvalidValue, kNotRegistered, kDuplicate, kStale) for
  // the first change the rules refuse.
  void Apply(const std::vector<TChange>& changes);

 private:
  void Batch(const QString& head, const QString& tuple, const QString& tail,
             const std::vector<std::vector<QVariant>>& rows,
             const std::function<void(QSqlQuery&)>& read);
  QSet<QString> Registered(const char* table, const char* column, const QSet<QString>& codes);

  TDbContext& ctx_;
};

}  // namespace ps::server
