#pragma once
// Row storage of the client dataset: the layout of a row, its values and the chunked row
// allocator.

#include "data/psDataExport.h"

#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

#include "data/TClientDataSet.h"

namespace ps::dataset {

// A declared field as the rows and packets see it.
struct FieldSpec {
  QString name;
  TFieldType type = TFieldType::ftString;
  int size = 0;  // text fields: the longest text, 0 for no limit
};
using FieldSpecs = std::vector<FieldSpec>;

// Values of one row, inline up to 8 fields (one allocation per row).
using Values = QVarLengthArray<QVariant, 8>;

struct Row {
  Values v;
  quint64 changeKey = 0;  // key of this row's entry in the change log, 0 when none
};
using RowPtr = std::shared_ptr<Row>;

// Rows of a load are allocated in contiguous chunks (one allocation per 4096 rows instead of
// one per row, and a cache-friendly scan for Locate); each RowPtr shares its chunk's life.
class PS_DATA_EXPORT RowAllocator {
 public:
  explicit RowAllocator(size_t expected = 0) : chunkSize_(std::clamp<size_t>(expected, 16, 4096)) {}
  RowPtr New() {
    if (!chunk_ || chunk_->size() == chunk_->capacity()) {
      chunk_ = std::make_shared<std::vector<Row>>();
      chunk_->reserve(chunkSize_);
    }
    chunk_->emplace_back();
    return RowPtr(chunk_, &chunk_->back());
  }

 private:
  size_t chunkSize_;
  std::shared_ptr<std::vector<Row>> chunk_;
};

}  // namespace ps::dataset
