#include "data/DataSetImpl.h"

#include <cmath>

namespace ps {

bool TClientDataSet::Locate(const QString& keyFields, const QVariantList& values,
                            TLocateOptions options) {
  d_->CheckActive();
  const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
  if (names.isEmpty())
    throw EDatabaseError(d_->Prefix() + QStringLiteral("Locate sem campos-chave."));
  if (names.size() != values.size())
    throw EDatabaseError(
        d_->Prefix() +
        QStringLiteral("Locate com %1 campos e %2 valores.").arg(names.size()).arg(values.size()));
  struct Key {
    int field;
    TFieldType type;
    QVariant target;  // stored form, or null
    bool impossible = false;
  };
  std::vector<Key> keys;
  for (int i = 0; i < names.size(); ++i) {
    TField& f = FieldByName(names[i].trimmed());
    Key k{f.Index(), f.DataType(), {}};
    switch (ToStored(f.DataType(), f.Size(), values[i], k.target, false)) {
      case Convert::Ok:
        break;
      case Convert::Null:
        k.target = QVariant();
        break;
      case Convert::Fail:
        k.impossible = true;
        break;
    }
    keys.push_back(std::move(k));
  }
  const bool ci = options & static_cast<int>(TLocateOption::loCaseInsensitive);
  const bool partial = options & static_cast<int>(TLocateOption::loPartialKey);
  const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;

  quint64 gen = d_->generation;
  CheckBrowseMode();
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return false;
  d_->Fire(BeforeScroll);
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return false;

  // All keys must match, so they are tested cheapest and likeliest to differ first: numbers,
  // then texts from the last key to the first (the leading keys of the screens' lists, such
  // as the company code, are the same on every row).
  std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    return (x.type != TFieldType::ftString) > (y.type != TFieldType::ftString);
  });
  {
    auto firstText = std::find_if(keys.begin(), keys.end(),
                                  [](const Key& k) { return k.type == TFieldType::ftString; });
    std::reverse(firstText, keys.end());
  }
  int found = -1;
  bool impossible =
      std::any_of(keys.begin(), keys.end(), [](const Key& k) { return k.impossible; });
  if (!impossible) {
    const auto& rows = d_->rows;
    const int n = static_cast<int>(rows.size());
    const size_t nk = keys.size();
    for (int r = 0; r < n; ++r) {
      const Values& v = rows[r]->v;
      bool match = true;
      for (size_t ki = 0; ki < nk && match; ++ki) {
        const Key& k = keys[ki];
        const QVariant& a = v[k.field];
        if (!k.target.isValid()) {
          match = !a.isValid();
          continue;
        }
        if (!a.isValid()) {
          match = false;
          continue;
        }
        switch (k.type) {
          case TFieldType::ftString: {
            const QString& s = *static_cast<const QString*>(a.constData());
            const QString& t = *static_cast<const QString*>(k.target.constData());
            if (partial)
              match = s.startsWith(t, cs);
            else if (s.size() != t.size())
              match = false;
            else if (s.constData() == t.constData())
              match = true;
            else
              match = ci ? s.compare(t, Qt::CaseInsensitive) == 0 : s == t;
            break;
          }
          case TFieldType::ftDateTime:
            match = std::fabs(*static_cast<const double*>(a.constData()) -
                              *static_cast<const double*>(k.target.constData())) < 5e-9;
            break;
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
      if (match) {
        found = r;
        break;
      }
    }
  }
  if (found < 0) return false;
  if (found != d_->cur) {
    d_->SetCursor(found);
    d_->Notify(Impl::Ev::Scrolled);
  }
  d_->bof = d_->eof = false;
  d_->Fire(AfterScroll);
  return true;
}
}  // namespace ps
