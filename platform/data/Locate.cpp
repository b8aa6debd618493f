// Locate's search for the first row that matches every key.

#include "data/Locate.h"

#include "data/FieldValue.h"

#include "common/Exceptions.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ps::dataset {

RowMatcher::RowMatcher(const TClientDataSet& dataSet, const QString& prefix,
                       const QString& keyFields, const QVariantList& values, TLocateOptions options)
    : caseInsensitive_(options & static_cast<int>(TLocateOption::loCaseInsensitive)),
      partial_(options & static_cast<int>(TLocateOption::loPartialKey)) {
  // Empty parts are dropped before counting, so "A;;B;" names two fields and needs two values.
  const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
  if (names.isEmpty()) throw EDatabaseError(prefix + QStringLiteral("Locate sem campos-chave."));
  if (names.size() != values.size())
    throw EDatabaseError(
        prefix +
        QStringLiteral("Locate com %1 campos e %2 valores.").arg(names.size()).arg(values.size()));
  for (int i = 0; i < names.size(); ++i) {
    TField& f = dataSet.FieldByName(names[i].trimmed());
    Key k{f.Index(), f.DataType(), {}};
    // The target is converted by the same function as field values, so "10" for an integer key
    // becomes the int 10. It is not cut to the field's size: text too long for the field must not
    // match a shortened value.
    switch (ToStored(f.DataType(), f.Size(), values[i], k.target, false)) {
      case Convert::Ok:
        break;
      case Convert::Null:
        // A null key is still searched for, and matches rows where the field is null.
        k.target = QVariant();
        break;
      case Convert::Fail:
        // The loop goes on after this, so an unknown field name in a later key still raises.
        impossible_ = true;
        break;
    }
    keys_.push_back(std::move(k));
  }
  // All keys must match, so they are tested cheapest and likeliest to differ first: numbers,
  // then texts from the last key to the first (the leading keys of the screens' lists, such
  // as the company code, are the same on every row).
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key& x, const Key& y) {
    // True sorts first under >, which puts the non-text keys ahead; the stable sort keeps the
    // given order within both groups.
    return (x.type != TFieldType::ftString) > (y.type != TFieldType::ftString);
  });
  auto firstText = std::find_if(keys_.begin(), keys_.end(),
                                [](const Key& k) { return k.type == TFieldType::ftString; });
  // For text A, integer B and text C the sort gives B, A, C and this turns it into B, C, A. Each
  // Key carries its field index and target, so the reordering cannot mix up the pairs.
  std::reverse(firstText, keys_.end());
}

int RowMatcher::FindIn(const std::vector<RowPtr>& rows) const {
  if (impossible_) return -1;
  const Qt::CaseSensitivity cs = caseInsensitive_ ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const int n = static_cast<int>(rows.size());
  for (int r = 0; r < n; ++r) {
    const Values& v = rows[r]->v;
    bool match = true;
    // The first key that differs ends the row, which is what makes the key order pay off.
    for (size_t ki = 0; ki < keys_.size() && match; ++ki) {
      const Key& k = keys_[ki];
      const QVariant& a = v[k.field];
      // With a null on either side there is no data to compare: two nulls match, and a null never
      // matches a value. This also guards the pointer reads below.
      if (!k.target.isValid() || !a.isValid()) {
        match = k.target.isValid() == a.isValid();
        continue;
      }
      switch (k.type) {
        case TFieldType::ftString: {
          // Reads the QString in place, without a copy for each row. This holds only while rows
          // keep the stored form of their field's type; a value of another type would be misread.
          const QString& s = *static_cast<const QString*>(a.constData());
          const QString& t = *static_cast<const QString*>(k.target.constData());
          // Partial matching applies to text keys only; numbers and dates in the same search must
          // still match in full.
          if (partial_)
            match = s.startsWith(t, cs);
          else if (s.size() != t.size())
            match = false;
          else if (s.constData() == t.constData())
            match = true;
          else
            match = caseInsensitive_ ? s.compare(t, Qt::CaseInsensitive) == 0 : s == t;
          break;
        }
        // Day counts carry rounding errors, so dates match within 5e-9 of a day, about 0.43
        // milliseconds. Two times a full millisecond apart, about 1.16e-8 of a day, stay distinct.
        case TFieldType::ftDateTime:
          match = std::fabs(*static_cast<const double*>(a.constData()) -
                            *static_cast<const double*>(k.target.constData())) < 5e-9;
          break;
        // Floats get no tolerance: a stored 0.1 + 0.2 does not match a key of 0.3.
        case TFieldType::ftFloat:
          match = *static_cast<const double*>(a.constData()) ==
                  *static_cast<const double*>(k.target.constData());
          break;
        case TFieldType::ftInteger:
          match = *static_cast<const int*>(a.constData()) ==
                  *static_cast<const int*>(k.target.constData());
          break;
      }
    }
    // Rows are scanned in storage order, so among duplicates the lowest index wins. An empty row
    // list falls through to -1.
    if (match) return r;
  }
  return -1;
}

}  // namespace ps::dataset
