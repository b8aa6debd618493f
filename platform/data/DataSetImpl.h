#pragma once
// The private state of TClientDataSet, shared by the files that implement it.

#include "data/ChangeLog.h"
#include "data/DataRows.h"
#include "data/FieldValue.h"
#include "data/TClientDataSet.h"
#include "data/psDataExport.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace ps {

namespace dataset {

template <typename T>
bool Contains(const std::vector<T*>& v, const T* p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}

}  // namespace dataset

struct PS_DATA_EXPORT TClientDataSet::Impl {
  TClientDataSet* q;
  std::vector<std::unique_ptr<TField>> fields;
  dataset::FieldSpecs specs;       // the same fields, as rows and packets see them
  QHash<QString, int> fieldIndex;  // lower-case name -> index
  std::vector<dataset::RowPtr> rows;
  int cur = -1;
  bool bof = true, eof = true;
  dataset::Values buffer;  // the record being edited or inserted
  bool modified = false;
  bool editIsInsert = false;  // the row in edit is no longer stored: its post is an insert
  int insertPrevCur = -1;
  mutable int displayRow = -1;
  dataset::ChangeLog log;
  quint64 generation = 0;
  int disableCount = 0;
  bool disabledActive = false;
  TDataSetState disabledState = TDataSetState::dsInactive;
  bool pendingNotify = false;
  std::vector<TDataSource*> sources;
  mutable QJsonArray fieldDefs;
  mutable bool fieldDefsValid = false;

  explicit Impl(TClientDataSet* owner) : q(owner) {}

  // ---- re-entrancy: every handler may reload, close or reopen the dataset or change its
  // state. An operation marks what it expects before a handler runs and stops, without
  // raising, when the handler broke the mark.
  struct Mark {
    quint64 generation;
    TDataSetState state;
  };
  Mark Expect(TDataSetState state) const { return {generation, state}; }
  Mark Here() const { return Expect(q->state_); }
  bool Holds(const Mark& m) const { return generation == m.generation && q->state_ == m.state; }
  void Fire(const TDataSetNotifyEvent& ev) {
    if (!ev) return;
    TDataSetNotifyEvent copy = ev;  // the handler may reassign the event
    copy(*q);
  }
  // Fires a handler; false when it broke the mark.
  bool Fire(const TDataSetNotifyEvent& ev, const Mark& m) {
    Fire(ev);
    return Holds(m);
  }
  // Posts (or cancels) a pending edit; false unless the dataset is then in browse with the
  // same content. `m` becomes the mark of that browse state.
  bool ToBrowse(Mark& m) {
    m = Expect(TDataSetState::dsBrowse);
    q->CheckBrowseMode();
    return Holds(m);
  }

  // ---- notification of the data sources and their links (DataLinks.cpp)
  enum class Ev { Active, Changed, Scrolled, Record, State, Update, Focus };
  // Sends the events, in order, to every link of every enabled source, then the sources'
  // OnStateChange and OnDataChange once. Held while controls are disabled (but Update and
  // Focus). Links and sources that go away meanwhile are skipped.
  void Notify(std::initializer_list<Ev> events, TField* field = nullptr);
  void Notify(Ev ev, TField* field = nullptr) { Notify({ev}, field); }

  // ---- state machine (TClientDataSet.cpp)
  bool Editing() const {
    return q->state_ == TDataSetState::dsEdit || q->state_ == TDataSetState::dsInsert;
  }
  // Sets the state; links get StateChanged (ActiveChanged first when opening or closing).
  void SetState(TDataSetState s);
  // Ends an edit, insert or delete: dsBrowse, then DataSetChanged.
  void BackToBrowse();
  // The content becomes `newRows` with an empty change log, the cursor on the first row.
  void Reset(std::vector<dataset::RowPtr>&& newRows);
  // Replaces the content by rows already checked, with the events of a load.
  void Install(std::vector<dataset::RowPtr>&& newRows);
  // Removes the row of an insert; the cursor goes back to the row current before it.
  void DropInsertedRow(int index);
  // Runs a cursor move between the scroll events: posts a pending edit, BeforeScroll, the
  // move, DataSetScrolled when the row changed, AfterScroll. `move` returns the distance
  // moved, or nullopt when there is no row to go to (no AfterScroll then); nullopt is also
  // returned when a handler stopped the move.
  template <typename Move>
  std::optional<int> Scroll(Move move);
  void CheckActive() const;
  void CheckEditing() const;
  // A stored row as given: one value per field, converted to the field's type.
  dataset::Values StoredValues(const QVariantList& values) const;
  // Rows changed by others are taken in browse with an empty change log only.
  void CheckStoredRows(int row, int last) const;
  QString Prefix() const { return q->Name.isEmpty() ? QString() : q->Name + QStringLiteral(": "); }

  // ---- rows
  void SetCursor(int row) {
    cur = row;
    ClearKeptTexts();
  }
  const QVariant& ValueAt(int field) const {
    const int row = displayRow >= 0 ? displayRow : cur;
    if (row < 0 || row >= static_cast<int>(rows.size())) return dataset::NullVariant();
    if (row == cur && Editing()) return buffer[field];
    return rows[row]->v[field];
  }
  dataset::Values Blank() const { return dataset::Values(static_cast<qsizetype>(fields.size())); }
  void ClearKeptTexts() {
    for (auto& f : fields) {
      f->hasKeptText_ = false;
      f->keptText_.clear();
    }
  }
};

}  // namespace ps
