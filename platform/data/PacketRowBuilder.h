#pragma once
// The rows of a data packet, built cell by cell by a packet reader: the packet's columns
// are mapped to the declared fields, every cell must fit its field, and a packet that does
// not fit is refused with EDatabaseError, with the same rules and texts for every reader.

#include "data/DataRows.h"
#include "data/psDataExport.h"

#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace ps::dataset {

class PS_DATA_EXPORT PacketRowBuilder {
 public:
  // Refuses a dataset without fields. `expectedRows` sizes the row chunks (0: unknown).
  PacketRowBuilder(const FieldSpecs& fields, const QString& dataSetName, size_t expectedRows);

  // "Pacote de dados recusado por <dataset>: <why>"
  [[noreturn]] void Refuse(const QString& why) const;
  // The packet has no list `name` ("fields", "rows").
  [[noreturn]] void RefuseMissingList(const char* name) const;

  // The packet's field descriptors, (name, type name) in column order. Every declared field
  // must be there (names compare case-insensitively) with its type, or an integer column
  // for a float field; other columns are ignored.
  void MapColumns(const std::vector<std::pair<QString, QString>>& descriptors);
  int Width() const { return static_cast<int>(fieldOf_.size()); }  // packet columns
  int FieldCount() const { return static_cast<int>(fields_->size()); }
  int ColumnOf(int field) const { return columnOf_[field]; }
  int FieldAt(int column) const { return column < Width() ? fieldOf_[column] : -1; }  // -1: none

  // Starts the next row; its cells are null until set.
  void BeginRow() {
    ++rowNo_;
    row_ = alloc_.New();
    row_->v.resize(static_cast<qsizetype>(fields_->size()));
  }
  [[noreturn]] void RefuseRowNotAList() const;
  void CheckRowWidth(qsizetype cells) const {
    if (cells != Width()) RefuseRowWidth(cells);
  }
  void EndRow() { rows_.push_back(std::move(row_)); }

  bool TakesText(int field) const { return TypeOf(field) == TFieldType::ftString; }
  bool TakesNumber(int field) const { return TypeOf(field) != TFieldType::ftString; }
  // A text cell; "" is null, equal consecutive texts of a column share one string.
  void Text(int field, QString text) {
    if (!TakesText(field)) RefuseCellType(field);
    const int size = (*fields_)[field].size;
    if (size > 0 && text.size() > size) RefuseCellSize(field);
    if (text.isEmpty()) return;
    QString& previous = previous_[field];
    if (text != previous) previous = std::move(text);
    Put(field, previous);
  }
  // The same text as the previous cell of this field's column.
  void RepeatText(int field) { Put(field, previous_[field]); }
  // A number cell; an integer field takes whole numbers in its range only.
  void Number(int field, double value) {
    switch (TypeOf(field)) {
      case TFieldType::ftDateTime:
      case TFieldType::ftFloat:
        Put(field, value);
        return;
      case TFieldType::ftInteger:
        if (value != std::trunc(value) || value < std::numeric_limits<int>::min() ||
            value > std::numeric_limits<int>::max())
          break;
        Put(field, static_cast<int>(value));
        return;
      case TFieldType::ftString:
        break;
    }
    RefuseCellType(field);
  }
  // Refuses the current row's cell of `field`: not a value of the field's type.
  [[noreturn]] void RefuseCellType(int field) const;

  std::vector<RowPtr> TakeRows() { return std::move(rows_); }

 private:
  TFieldType TypeOf(int field) const { return (*fields_)[field].type; }
  // Readers set each cell of a row at most once, and a cell not yet set is a null QVariant,
  // which owns nothing: the value is built in its place (an assignment would cost a
  // temporary and a destruction per cell, a seventh of a large load).
  template <typename T>
  void Put(int field, const T& value) {
    std::construct_at(&row_->v[field], value);
  }
  [[noreturn]] void RefuseCellSize(int field) const;
  [[noreturn]] void RefuseRowWidth(qsizetype cells) const;

  const FieldSpecs* fields_;
  QString who_;
  std::vector<int> columnOf_;  // packet column of each declared field
  std::vector<int> fieldOf_;   // declared field of each packet column, -1 when none
  RowAllocator alloc_;
  std::vector<RowPtr> rows_;
  RowPtr row_;
  qsizetype rowNo_ = 0;            // 1-based, for the messages
  std::vector<QString> previous_;  // last non-empty text of each field
};

}  // namespace ps::dataset
