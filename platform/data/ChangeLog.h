#pragma once
// The change log of the client dataset: net changes since the last merge, undo steps.

#include "data/DataRows.h"

namespace ps::dataset {

struct Change {
  enum Op { Insert, Modify, Delete };
  Op op = Insert;
  RowPtr row;
  Values original;  // Modify, Delete: the values at the last merge
};

// One posted operation, for CancelUpdates (undone in reverse order, so that every index
// is exactly the one the operation saw).
struct UndoStep {
  enum Kind { Inserted, Deleted, Modified };
  Kind kind = Inserted;
  RowPtr row;
  int index = -1;  // Inserted, Deleted
  Values old;      // Modified
};

}  // namespace ps::dataset
