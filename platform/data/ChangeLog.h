#pragma once
// The change log of the client dataset: the net change of every row since the last merge,
// and the posted operations in order, to undo them.

#include "data/DataRows.h"
#include "data/psDataExport.h"

#include <map>
#include <vector>

namespace ps::dataset {

class PS_DATA_EXPORT ChangeLog {
 public:
  struct Change {
    enum Op { Insert, Modify, Delete };
    Op op = Insert;
    RowPtr row;
    Values original;  // Modify, Delete: the values at the last merge
  };

  ChangeLog() = default;
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;
  ~ChangeLog() { Clear(); }

  // A row posted new at `index` of the rows.
  void Inserted(const RowPtr& row, int index);
  // A posted row whose values were `old` and now are row->v.
  void Modified(const RowPtr& row, const Values& old);
  // A row deleted from `index` of the rows (row->v are its last posted values).
  void Deleted(const RowPtr& row, int index);

  // Net changes: one per changed row, in the order the rows were first changed.
  int Count() const { return static_cast<int>(changes_.size()); }
  const std::map<quint64, Change>& Changes() const { return changes_; }

  // Forgets everything: the rows as they are become the originals.
  void Clear();
  // Undoes every logged operation on `rows`, last first (so that each index is the one the
  // operation saw), then forgets everything. False when there was nothing to undo.
  bool Undo(std::vector<RowPtr>& rows);

 private:
  struct UndoStep {
    enum Kind { Inserted, Deleted, Modified };
    Kind kind = Inserted;
    RowPtr row;
    int index = -1;  // Inserted, Deleted
    Values old;      // Modified
  };
  quint64 Add(Change::Op op, const RowPtr& row, Values original);

  std::map<quint64, Change> changes_;  // by key; keys grow, so this is the order of first change
  quint64 nextKey_ = 1;
  std::vector<UndoStep> undo_;
};

}  // namespace ps::dataset
