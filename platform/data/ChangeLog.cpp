// The client dataset's change log: the net change of every row since the last merge.

#include "data/ChangeLog.h"

#include <algorithm>

namespace ps::dataset {

quint64 ChangeLog::Add(Change::Op op, const RowPtr& row, Values original) {
  // Keys start at 1 because a changeKey of 0 means that the row has no entry.
  const quint64 key = nextKey_++;
  changes_.emplace(key, Change{op, row, std::move(original)});
  row->changeKey = key;
  return key;
}

void ChangeLog::Inserted(const RowPtr& row, int index) {
  undo_.push_back({UndoStep::Inserted, row, index, {}});
  Add(Change::Insert, row, {});
}

void ChangeLog::Modified(const RowPtr& row, const Values& old) {
  // The undo step is logged for every post, even one that leaves no net change below.
  undo_.push_back({UndoStep::Modified, row, -1, old});
  if (row->changeKey == 0) {
    Add(Change::Modify, row, old);
    return;
  }
  auto it = changes_.find(row->changeKey);
  // Only a Modify entry can cancel out: a field going 5, 7, 5 ends with no entry. An Insert entry
  // stays, since the row itself is still new.
  if (it != changes_.end() && it->second.op == Change::Modify && it->second.original == row->v) {
    changes_.erase(it);  // back to the merged values: no net change
    row->changeKey = 0;
  }
}

void ChangeLog::Deleted(const RowPtr& row, int index) {
  // The step shares ownership of the row, so Undo can put it back after the caller has removed it
  // and even when its entry is erased below.
  undo_.push_back({UndoStep::Deleted, row, index, {}});
  if (row->changeKey == 0) {
    Add(Change::Delete, row, row->v);
    return;
  }
  auto it = changes_.find(row->changeKey);
  if (it == changes_.end()) return;
  if (it->second.op == Change::Insert) {
    changes_.erase(it);  // a row that never reached the server
    row->changeKey = 0;
  } else {
    // The entry keeps the original of the earlier Modify, the values at the last merge, not the
    // last posted ones.
    it->second.op = Change::Delete;
  }
}

void ChangeLog::Clear() {
  // Rows outlive the log, and a stale key would make the next Modified or Deleted look for an
  // entry that is gone instead of adding one.
  for (auto& [key, c] : changes_) c.row->changeKey = 0;
  changes_.clear();
  undo_.clear();
}

bool ChangeLog::Undo(std::vector<RowPtr>& rows) {
  if (undo_.empty()) {
    Clear();
    return false;
  }
  std::vector<UndoStep> steps = std::move(undo_);
  undo_.clear();
  // With X inserted at 2 and then row 0 deleted, undoing the delete first brings X back to index
  // 2, where its own step expects it.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    switch (it->kind) {
      case UndoStep::Modified:
        it->row->v = std::move(it->old);
        break;
      case UndoStep::Deleted: {
        const int at = std::clamp(it->index, 0, static_cast<int>(rows.size()));
        rows.insert(rows.begin() + at, it->row);
        break;
      }
      case UndoStep::Inserted: {
        int at = it->index;
        // The logged index is tried first because it normally fits; the linear search runs only
        // when another row is there, and a row not found is skipped.
        if (at < 0 || at >= static_cast<int>(rows.size()) || rows[at] != it->row) {
          auto f = std::find(rows.begin(), rows.end(), it->row);
          at = f == rows.end() ? -1 : static_cast<int>(f - rows.begin());
        }
        if (at >= 0) rows.erase(rows.begin() + at);
        break;
      }
    }
  }
  // The net changes go last: the restored rows still carry their changeKey until this resets it.
  Clear();
  return true;
}

}  // namespace ps::dataset
