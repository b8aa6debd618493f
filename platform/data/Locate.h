#pragma once
// Locate's search: the key values in the stored form of their fields, and the scan of the
// rows for the first row that matches every key.

#include "data/DataRows.h"
#include "data/TClientDataSet.h"
#include "data/psDataExport.h"

#include <QString>
#include <QVariantList>

#include <vector>

namespace ps::dataset {

class PS_DATA_EXPORT RowMatcher {
 public:
  // keyFields "A;B", values in the same order. Raises EDatabaseError (messages begin with
  // `prefix`) without keys, when the counts differ, or for a field the dataset lacks.
  RowMatcher(const TClientDataSet& dataSet, const QString& prefix, const QString& keyFields,
             const QVariantList& values, TLocateOptions options);

  // Index of the first matching row, -1 when none.
  int FindIn(const std::vector<RowPtr>& rows) const;

 private:
  struct Key {
    int field;
    TFieldType type;
    QVariant target;  // stored form, or null
  };
  std::vector<Key> keys_;
  bool impossible_ = false;  // a value no row can hold (text in an integer key, say)
  bool caseInsensitive_;
  bool partial_;
};

}  // namespace ps::dataset
