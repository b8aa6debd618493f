#pragma once
// The SQL of the forecast entries (table PREVSAIDA): the reads of the screen's lists, the two
// removals and a detail change set written in one transaction.

#include "ChangeSet.h"
#include "DbContext.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace ps::server {

// Dates are ISO texts; reads return {"data": packet}.
class TEntries {
 public:
  explicit TEntries(TDbContext& ctx) : ctx_(ctx) {}

  QJsonObject SuppliersOfPeriod(const QString& company, const QString& first, const QString& last);
  QJsonObject DatesOfPeriod(const QString& company, const QString& first, const QString& last);
  QJsonObject SupplierEntries(const QString& company, const QString& supplier, const QString& first,
                              const QString& last);
  QJsonObject DateEntries(const QString& company, const QString& date);
  QJsonObject CountOfSupplier(const QString& company, const QString& supplier, const QString& first,
                              const QString& last);
  QJsonObject CountOfEntry(const QString& company, const QString& supplier, const QString& date);
  QJsonObject DatesOfDay(const QString& company, const QString& date);

  void RemoveSupplierPeriod(const QString& company, const QString& supplier, const QString& first,
                            const QString& last);
  void RemoveDay(const QString& company, const QString& date);

  // Every change or none; ERpcError (kInvalidValue, kNotRegistered, kDuplicate, kStale) for
  // the first change the rules refuse.
  void Apply(const std::vector<TChange>& changes);

 private:
  void CheckRegistered(const TEntry& e);
  bool Exists(const TEntry& e);
  int Write(const QString& sql, std::initializer_list<QVariant> values, const TEntry& e);

  TDbContext& ctx_;
};

}  // namespace ps::server
