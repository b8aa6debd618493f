// The dataset's state machine: open, load and close, navigation, editing, and the change
// log and packets as the dataset offers them. Every handler may call back into the dataset
// (see Impl::Mark).

#include "data/DataSetImpl.h"
#include "data/Locate.h"
#include "data/PacketCodec.h"

#include "common/Exceptions.h"

namespace ps {

using namespace dataset;

// Moves a dataset between closed, browse, edit and insert, with its rows, cursor, edit buffer and
// change log held in Impl. Field edits stay in the buffer until Post copies them to the row and
// the log, while navigation goes through Scroll, which returns to browse first. A handler may
// change the dataset while it runs, so operations take a Mark or remember the generation, and stop
// when it no longer holds. Rows stored by others bypass the log and are let in only in browse
// state with no changes logged.
QString DataSetStateName(TDataSetState state) {
  switch (state) {
    case TDataSetState::dsInactive:
      return QStringLiteral("dsInactive");
    case TDataSetState::dsBrowse:
      return QStringLiteral("dsBrowse");
    case TDataSetState::dsEdit:
      return QStringLiteral("dsEdit");
    case TDataSetState::dsInsert:
      return QStringLiteral("dsInsert");
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Impl

void TClientDataSet::Impl::CheckActive() const {
  if (!q->Active())
    throw EDatabaseError(
        Prefix() + QStringLiteral("Não é possível realizar esta operação em um conjunto de dados "
                                  "fechado."));
}

void TClientDataSet::Impl::CheckEditing() const {
  if (!Editing())
    throw EDatabaseError(
        Prefix() + QStringLiteral("Conjunto de dados não está em modo de edição ou inserção."));
}

// Leaving edit or insert drops the buffer, so a caller must copy what it needs beforehand.
// Listeners are told after the state has changed. If the state is already s nobody is told, and a
// change of rows alone needs its own Notify.
void TClientDataSet::Impl::SetState(TDataSetState s) {
  if (q->state_ == s) return;
  editIsInsert = false;
  const bool activeChanged =
      (q->state_ == TDataSetState::dsInactive) != (s == TDataSetState::dsInactive);
  q->state_ = s;
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert) {
    buffer.clear();
    modified = false;
    ClearKeptTexts();
  }
  if (activeChanged)
    Notify({Ev::Active, Ev::State});
  else
    Notify(Ev::State);
}

// The buffer has been dropped by the time Changed is sent.
void TClientDataSet::Impl::BackToBrowse() {
  SetState(TDataSetState::dsBrowse);
  Notify(Ev::Changed);
}

// Replaces the rows without firing an event or changing the state, which is left to the caller.
// The raised generation tells an operation under way that its rows were replaced. Without rows the
// cursor is -1 and bof and eof are both true.
void TClientDataSet::Impl::Reset(std::vector<RowPtr>&& newRows) {
  log.Clear();
  rows = std::move(newRows);
  SetCursor(rows.empty() ? -1 : 0);
  bof = true;
  eof = rows.empty();
  displayRow = -1;
  ++generation;
}

// The packet has been decoded before this is called, so a refused one leaves the open rows, the
// log and any edit as they were.
void TClientDataSet::Impl::Install(std::vector<RowPtr>&& newRows) {
  const bool wasActive = q->Active();
  // Only a reload, close or reopen stops a load: a handler that posts a pending edit does not.
  const quint64 before = generation;
  Fire(q->BeforeOpen);
  if (generation != before) return;
  Reset(std::move(newRows));
  SetState(TDataSetState::dsBrowse);
  // A reload in browse state gives SetState nothing to do, so the new rows are announced here.
  if (wasActive) Notify(Ev::Changed);
  // Read after Reset has raised it. If an AfterOpen handler loads or closes, the number rises
  // again and AfterScroll is not fired for the rows of this load.
  const quint64 loaded = generation;
  Fire(q->AfterOpen);
  if (generation == loaded && !rows.empty()) Fire(q->AfterScroll);
}

void TClientDataSet::Impl::DropInsertedRow(int index) {
  // A negative index means that the row is no longer in the list, and just the cursor is put back.
  if (index >= 0) rows.erase(rows.begin() + index);
  const int n = static_cast<int>(rows.size());
  // The cursor returns to where it stood before the insertion, kept within the rows left: 4
  // becomes 2 when three rows remain, and -1 becomes 0 if there are rows.
  int back = insertPrevCur;
  if (back >= n) back = n - 1;
  if (back < 0 && n > 0) back = 0;
  SetCursor(back);
  bof = eof = n == 0;
}

// The frame shared by the navigation methods. move runs after the return to browse and after
// BeforeScroll, both of which may change the rows, so it has to look at them itself and not rely
// on counts taken earlier. An empty result means that the operation was stopped or that move found
// no target.
template <typename Move>
std::optional<int> TClientDataSet::Impl::Scroll(Move move) {
  CheckActive();
  Mark m;
  if (!ToBrowse(m) || !Fire(q->BeforeScroll, m)) return std::nullopt;
  // Taken this late so that a move made by a handler is not counted as this one.
  const int before = cur;
  const std::optional<int> moved = move();
  if (!moved) return std::nullopt;
  if (cur != before) {
    ClearKeptTexts();
    Notify(Ev::Scrolled);
  }
  // Fired even if the cursor stayed where it was, as with Next on the last row.
  Fire(q->AfterScroll);
  return moved;
}

// ---------------------------------------------------------------------------------------
// Declaration, life

TClientDataSet::TClientDataSet(QString name)
    : Name(std::move(name)), d_(std::make_unique<Impl>(this)) {}

TClientDataSet::~TClientDataSet() {
  // The sources keep a plain pointer to the dataset, so it is cleared before the dataset goes.
  for (TDataSource* s : d_->sources) s->dataSet_ = nullptr;
  d_->sources.clear();
}

TField& TClientDataSet::AddField(const QString& name, TFieldType type, int size) {
  // The rows of an open dataset are laid out for the fields it had when they were built, so fields
  // are added only while it is closed.
  if (Active())
    throw EDatabaseError(
        d_->Prefix() +
        QStringLiteral("Não é possível declarar campos num conjunto de dados aberto."));
  QString key = name.toLower();
  if (name.trimmed().isEmpty())
    throw EDatabaseError(d_->Prefix() + QStringLiteral("Nome de campo vazio."));
  if (d_->fieldIndex.contains(key))
    throw EDatabaseError(d_->Prefix() +
                         QStringLiteral("Campo '%1' declarado duas vezes.").arg(name));
  auto f = std::make_unique<TField>(*this, name, type, size);
  // The index is shared by fields, specs, the row values and the edit buffer, so fields and specs
  // must grow together.
  f->index_ = static_cast<int>(d_->fields.size());
  d_->fieldIndex.insert(key, f->index_);
  d_->fields.push_back(std::move(f));
  d_->specs.push_back({name, type, size});
  d_->fieldDefsValid = false;
  // The field lives in its own allocation, so the reference stays good when more fields are added.
  return *d_->fields.back();
}

int TClientDataSet::FieldCount() const {
  return static_cast<int>(d_->fields.size());
}

TField& TClientDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw EDatabaseError(d_->Prefix() +
                         QStringLiteral("Índice de campo fora da faixa: %1.").arg(index));
  return *d_->fields[index];
}

TField* TClientDataSet::FindField(const QString& name) const {
  auto it = d_->fieldIndex.constFind(name.toLower());
  return it == d_->fieldIndex.constEnd() ? nullptr : d_->fields[*it].get();
}

TField& TClientDataSet::FieldByName(const QString& name) const {
  TField* f = FindField(name);
  if (!f)
    throw EDatabaseError(d_->Prefix() + QStringLiteral("Campo '%1' não encontrado.").arg(name));
  return *f;
}

bool TClientDataSet::IsEditing() const {
  return d_->Editing();
}

quint64 TClientDataSet::Generation() const {
  return d_->generation;
}

void TClientDataSet::CreateDataSet() {
  if (d_->fields.empty())
    throw EDatabaseError(d_->Prefix() + QStringLiteral("Conjunto de dados sem campos declarados."));
  if (Active()) Close();
  if (Active()) return;  // BeforeClose refused
  // A handler that changes the dataset stops the creation. No AfterScroll follows later on, as
  // there is no row to stand on.
  if (!d_->Fire(BeforeOpen, d_->Here())) return;
  d_->Reset({});
  d_->SetState(TDataSetState::dsBrowse);
  d_->Fire(AfterOpen);
}

// A pending edit is not posted here: the rows, the log and the buffer are all dropped.
void TClientDataSet::Close() {
  if (!Active()) return;
  if (!d_->Fire(BeforeClose, d_->Here())) return;
  d_->Reset({});
  d_->SetState(TDataSetState::dsInactive);
  d_->Fire(AfterClose);
}

void TClientDataSet::LoadFromPacket(const QJsonObject& packet) {
  d_->Install(DecodePacket(packet, d_->specs, Name));
}

void TClientDataSet::LoadFromJson(QByteArrayView json) {
  d_->Install(DecodePacketText(json, d_->specs, Name));
}

QJsonArray TClientDataSet::FieldDefs() const {
  // Built at the first request and kept until AddField marks it stale.
  if (!d_->fieldDefsValid) {
    d_->fieldDefs = EncodeFieldDefs(d_->specs);
    d_->fieldDefsValid = true;
  }
  return d_->fieldDefs;
}

QJsonObject TClientDataSet::DataPacket() const {
  // In insert state the row at the cursor is a blank that has not been posted, so it is left out.
  // An edited row is written with its stored values, as the edit is still in the buffer.
  const int inserted = state_ == TDataSetState::dsInsert ? d_->cur : -1;
  return EncodePacket(d_->specs, FieldDefs(), d_->rows, inserted);
}

// ---------------------------------------------------------------------------------------
// Navigation

void TClientDataSet::First() {
  d_->Scroll([this] {
    if (!d_->rows.empty()) d_->SetCursor(0);
    d_->bof = true;
    d_->eof = d_->rows.empty();
    // The 0 only tells Scroll that the move was made; First does not use it.
    return std::optional<int>(0);
  });
}

void TClientDataSet::Last() {
  d_->Scroll([this] {
    if (!d_->rows.empty()) d_->SetCursor(static_cast<int>(d_->rows.size()) - 1);
    d_->eof = true;
    d_->bof = d_->rows.empty();
    return std::optional<int>(0);
  });
}

int TClientDataSet::MoveBy(int distance) {
  return d_
      ->Scroll([this, distance] {
        const int n = static_cast<int>(d_->rows.size());
        if (n == 0) {
          d_->bof = d_->eof = true;
          return std::optional<int>(0);
        }
        int target = d_->cur + distance;
        // Eof is set by trying to pass the last row, not by reaching it. With five rows and the
        // cursor at 3, moving by 1 lands on 4 with eof false; moving by 3 aims at 6, sets eof,
        // stops at 4 and returns 1. A distance of 0 leaves both flags alone.
        if (distance > 0) {
          d_->eof = target > n - 1;
          d_->bof = false;
        } else if (distance < 0) {
          d_->bof = target < 0;
          d_->eof = false;
        }
        target = std::clamp(target, 0, n - 1);
        const int moved = target - d_->cur;
        if (target != d_->cur) d_->SetCursor(target);
        return std::optional<int>(moved);
      })
      .value_or(0);
}

void TClientDataSet::Next() {
  MoveBy(1);
}
void TClientDataSet::Prior() {
  MoveBy(-1);
}

int TClientDataSet::RecNo() const {
  return d_->cur + 1;
}

void TClientDataSet::SetRecNo(int recNo) {
  d_->CheckActive();
  const int n = static_cast<int>(d_->rows.size());
  if (n == 0) return;
  const int target = std::clamp(recNo, 1, n) - 1;
  // Asking for the current row does nothing: no event is fired and a pending edit stays open.
  if (target == d_->cur) return;
  d_->Scroll([this, target] {
    // The target was worked out before the handlers ran, and they may have left fewer rows.
    if (target < static_cast<int>(d_->rows.size())) d_->SetCursor(target);
    d_->bof = d_->eof = false;
    return std::optional<int>(0);
  });
}

bool TClientDataSet::Locate(const QString& keyFields, const QVariantList& values,
                            TLocateOptions options) {
  d_->CheckActive();
  const RowMatcher matcher(*this, d_->Prefix(), keyFields, values, options);
  // The rows are searched after BeforeScroll, whose handler may change them.
  return d_
      ->Scroll([this, &matcher]() -> std::optional<int> {
        const int found = matcher.FindIn(d_->rows);
        // Without a match the cursor and both flags stay, but the return to browse and
        // BeforeScroll have already happened.
        if (found < 0) return std::nullopt;
        const int moved = found - d_->cur;
        if (found != d_->cur) d_->SetCursor(found);
        d_->bof = d_->eof = false;
        return moved;
      })
      .has_value();
}

int TClientDataSet::RecordCount() const {
  return static_cast<int>(d_->rows.size());
}
bool TClientDataSet::Eof() const {
  // True for a closed or empty dataset too, so a loop that runs until Eof does not start.
  return !Active() || d_->eof || d_->rows.empty();
}
bool TClientDataSet::Bof() const {
  return !Active() || d_->bof || d_->rows.empty();
}
bool TClientDataSet::IsEmpty() const {
  return d_->rows.empty();
}
int TClientDataSet::CurrentRow() const {
  return d_->cur;
}

// ---------------------------------------------------------------------------------------
// Editing

void TClientDataSet::Insert() {
  DoInsert(false);
}
void TClientDataSet::Append() {
  DoInsert(true);
}

void TClientDataSet::DoInsert(bool append) {
  d_->CheckActive();
  Impl::Mark m;
  if (!d_->ToBrowse(m) || !d_->Fire(BeforeInsert, m) || !d_->Fire(BeforeScroll, m)) return;
  auto row = std::make_shared<Row>();
  row->v = d_->Blank();
  // With five rows and the cursor at 2, Insert puts the row at 2, ahead of the current one, and
  // Append puts it at 5. Without a current row, Insert uses 0.
  int pos = append || d_->cur < 0 ? static_cast<int>(d_->rows.size()) : d_->cur;
  if (!append && d_->cur < 0) pos = 0;
  // Kept for DropInsertedRow, so it must be read before the cursor moves to the new row.
  d_->insertPrevCur = d_->cur;
  d_->rows.insert(d_->rows.begin() + pos, row);
  d_->SetCursor(pos);
  d_->bof = d_->eof = false;
  // Filled before SetState, whose notification may make listeners read the new record.
  d_->buffer = d_->Blank();
  d_->SetState(TDataSetState::dsInsert);
  if (OnNewRecord) {
    const Impl::Mark inserting = d_->Here();
    try {
      d_->Fire(OnNewRecord);
    } catch (...) {
      if (d_->Holds(inserting)) {
        // Searched by identity, since the handler may have shifted the row before it threw.
        auto it = std::find(d_->rows.begin(), d_->rows.end(), row);
        d_->DropInsertedRow(it == d_->rows.end() ? -1 : static_cast<int>(it - d_->rows.begin()));
        d_->BackToBrowse();
      }
      throw;
    }
    // The handler may have posted, cancelled or closed, and then the insertion is no longer this
    // call's to finish.
    if (!d_->Holds(inserting)) return;
  }
  // Defaults set by OnNewRecord do not count as changes, so CheckBrowseMode can still cancel an
  // insertion that nobody touched.
  d_->modified = false;
  d_->Notify(Impl::Ev::Changed);
  d_->Fire(AfterInsert);
  d_->Fire(AfterScroll);
}

void TClientDataSet::Edit() {
  d_->CheckActive();
  if (IsEditing()) return;
  if (d_->rows.empty()) {
    Insert();
    return;
  }
  // The cursor is tested after the handler, which may have changed the rows.
  if (!d_->Fire(BeforeEdit, d_->Here()) || d_->cur < 0) return;
  // The edit works on a copy; the stored row stays as it is until Post, which is why Cancel has
  // nothing to restore.
  d_->buffer = d_->rows[d_->cur]->v;
  d_->SetState(TDataSetState::dsEdit);
  d_->modified = false;
  d_->Notify(Impl::Ev::Record, nullptr);
  d_->Fire(AfterEdit);
}

// Asks listeners to hand over what they still hold. Post and CheckBrowseMode call it before they
// look at the buffer or at modified, and test their Mark afterwards because a listener may change
// the state.
void TClientDataSet::UpdateRecord() {
  if (!IsEditing()) return;
  d_->Notify(Impl::Ev::Update);
}

bool TClientDataSet::Modified() const {
  return IsEditing() && d_->modified;
}

void TClientDataSet::Post() {
  d_->CheckActive();
  d_->CheckEditing();
  const Impl::Mark m = d_->Here();
  UpdateRecord();
  if (!d_->Holds(m) || !d_->Fire(BeforePost, m)) return;
  // Checked before the row or the log is touched, so after a refusal the dataset is still editing
  // with its buffer intact.
  for (auto& f : d_->fields) {
    if (f->Required && !d_->buffer[f->index_].isValid()) {
      f->FocusControl();
      throw EDatabaseError(QStringLiteral("Campo '%1' deve ser informado.").arg(f->DisplayLabel));
    }
  }
  RowPtr row = d_->rows[d_->cur];
  // An edit that RebaseEdit left without a stored row is logged as an insertion, though the state
  // is dsEdit.
  if (m.state == TDataSetState::dsInsert || d_->editIsInsert) {
    row->v = d_->buffer;
    d_->log.Inserted(row, d_->cur);
  } else if (row->v != d_->buffer) {
    Values old = std::move(row->v);
    row->v = d_->buffer;
    d_->log.Modified(row, old);
  }
  d_->BackToBrowse();
  d_->Fire(AfterPost);
}

void TClientDataSet::Cancel() {
  if (!IsEditing()) return;
  const Impl::Mark m = d_->Here();
  if (!d_->Fire(BeforeCancel, m)) return;
  const bool wasInsert = m.state == TDataSetState::dsInsert;
  if (wasInsert) {
    // Dropping the inserted row moves the cursor, so the scroll events are fired as well, and this
    // one can stop the cancel.
    if (!d_->Fire(BeforeScroll, m)) return;
    d_->DropInsertedRow(d_->cur);
  }
  d_->BackToBrowse();
  d_->Fire(AfterCancel);
  if (wasInsert) d_->Fire(AfterScroll);
}

void TClientDataSet::Delete() {
  d_->CheckActive();
  // The inserted row is not in the log yet, so cancelling it is enough.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (d_->rows.empty())
    throw EDatabaseError(
        d_->Prefix() +
        QStringLiteral("Não é possível realizar esta operação em um conjunto de dados vazio."));
  const Impl::Mark m = d_->Here();
  if (!d_->Fire(BeforeDelete, m) || !d_->Fire(BeforeScroll, m) || d_->cur < 0) return;
  const int index = d_->cur;
  // Logged before the erase, while the row and its position can still be read.
  d_->log.Deleted(d_->rows[index], index);
  d_->rows.erase(d_->rows.begin() + index);
  const int n = static_cast<int>(d_->rows.size());
  // The next row takes the place of the deleted one: deleting 1 of five leaves the cursor at 1,
  // deleting 4 moves it to 3, and deleting the only row gives -1.
  d_->SetCursor(index < n ? index : n - 1);
  d_->bof = d_->eof = n == 0;
  d_->BackToBrowse();
  d_->Fire(AfterDelete);
  d_->Fire(AfterScroll);
}

void TClientDataSet::CheckBrowseMode() {
  if (!IsEditing()) return;
  const Impl::Mark m = d_->Here();
  UpdateRecord();
  if (!d_->Holds(m)) return;
  // Tested after UpdateRecord, which may bring in a first change. An untouched insertion is
  // dropped; an untouched edit goes through Post, which logs nothing for it.
  if (m.state == TDataSetState::dsInsert && !d_->modified)
    Cancel();
  else
    Post();
}

// ---------------------------------------------------------------------------------------
// Change log

int TClientDataSet::ChangeCount() const {
  return d_->log.Count();
}

// Covers posted changes only; values still in the edit buffer are not in the log.
QJsonObject TClientDataSet::Delta() const {
  return EncodeChangeSet(d_->specs, FieldDefs(), d_->log);
}

// The rows keep their current values, and CancelUpdates can no longer undo the changes made so
// far.
void TClientDataSet::MergeChangeLog() {
  d_->log.Clear();
}

void TClientDataSet::CancelUpdates() {
  if (!Active()) return;
  if (IsEditing()) {
    // The Mark is for the state that Cancel should end in. If a handler stops the cancel or does
    // something else, nothing is undone.
    const Impl::Mark m = d_->Expect(TDataSetState::dsBrowse);
    Cancel();
    if (!d_->Holds(m)) return;
  }
  // Held by pointer because undoing may shift positions; the row is looked up again afterwards. If
  // it is gone, the old position is used within the new bounds, so 4 becomes 3 when four rows are
  // left.
  const RowPtr current = d_->cur >= 0 ? d_->rows[d_->cur] : nullptr;
  const int oldCur = d_->cur;
  if (!d_->log.Undo(d_->rows)) return;
  const int n = static_cast<int>(d_->rows.size());
  int target = -1;
  if (current) {
    auto f = std::find(d_->rows.begin(), d_->rows.end(), current);
    if (f != d_->rows.end()) target = static_cast<int>(f - d_->rows.begin());
  }
  if (target < 0 && n > 0) target = std::clamp(oldCur, 0, n - 1);
  // AfterScroll is fired when the cursor ends on another row, or on none where there was one, and
  // not when the same row has just changed position.
  const bool otherRow = n > 0 ? d_->rows[target] != current : current != nullptr;
  d_->SetCursor(target);
  d_->bof = d_->eof = n == 0;
  d_->Notify(Impl::Ev::Changed);
  if (otherRow) d_->Fire(AfterScroll);
}

// ---------------------------------------------------------------------------------------
// Rows stored by others

dataset::Values TClientDataSet::Impl::StoredValues(const QVariantList& values) const {
  if (values.size() != static_cast<qsizetype>(fields.size()))
    throw EDatabaseError(Prefix() + QStringLiteral("Linha com %1 valores para %2 campos.")
                                        .arg(values.size())
                                        .arg(fields.size()));
  // The values are gathered apart from the rows, so one that cannot be converted leaves the
  // dataset unchanged.
  Values out = Blank();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField& f = *fields[i];
    QVariant stored;
    if (ToStored(f.DataType(), f.Size(), values[static_cast<qsizetype>(i)], stored, true) ==
        Convert::Fail)
      RaiseInvalidValue(f.DataType(), values[static_cast<qsizetype>(i)].toString());
    out[static_cast<qsizetype>(i)] = stored;
  }
  return out;
}

void TClientDataSet::Impl::CheckStoredRows(int row, int last) const {
  CheckActive();
  // The log is given row positions by Post and Delete, and rows put in or taken out from outside
  // would shift them.
  if (q->state_ != TDataSetState::dsBrowse || log.Count() > 0)
    throw EDatabaseError(Prefix() + QStringLiteral("Linhas gravadas por outros só entram sem "
                                                   "edição nem alterações pendentes."));
  // Callers pass the last position they allow: the last row for a replacement or removal, one past
  // it for an insertion. With no rows a replacement gets -1 and is refused for every row.
  if (row < 0 || row > last)
    throw EDatabaseError(Prefix() + QStringLiteral("Linha fora da faixa: %1.").arg(row));
}

void TClientDataSet::PutStoredRow(int row, const QVariantList& values) {
  d_->CheckStoredRows(row, RecordCount() - 1);
  d_->rows[row]->v = d_->StoredValues(values);
  d_->Notify(Impl::Ev::Changed);
}

void TClientDataSet::InsertStoredRow(int row, const QVariantList& values) {
  d_->CheckStoredRows(row, RecordCount());
  auto stored = std::make_shared<Row>();
  stored->v = d_->StoredValues(values);
  d_->rows.insert(d_->rows.begin() + row, stored);
  const bool first = d_->cur < 0;
  // Keeps the cursor on the same record: with the cursor at 2, a row put in at 1 moves it to 3.
  // The first row of an empty dataset becomes the current one, which is why AfterScroll follows.
  if (first || row <= d_->cur) d_->SetCursor(first ? 0 : d_->cur + 1);
  d_->bof = d_->eof = false;
  d_->Notify(Impl::Ev::Changed);
  if (first) d_->Fire(AfterScroll);
}

void TClientDataSet::RemoveStoredRow(int row) {
  d_->CheckStoredRows(row, RecordCount() - 1);
  const bool current = row == d_->cur;
  d_->rows.erase(d_->rows.begin() + row);
  const int n = static_cast<int>(d_->rows.size());
  // Removing the current row leaves the cursor on the one that follows, or on the new last row.
  // Removing an earlier one only lowers the position, and no scroll event is fired.
  if (current)
    d_->SetCursor(row < n ? row : n - 1);
  else if (row < d_->cur)
    d_->SetCursor(d_->cur - 1);
  d_->bof = d_->eof = n == 0;
  d_->Notify(Impl::Ev::Changed);
  if (current) d_->Fire(AfterScroll);
}

void TClientDataSet::RebaseEdit(const std::optional<QVariantList>& stored) {
  if (state_ != TDataSetState::dsEdit)
    throw EDatabaseError(d_->Prefix() +
                         QStringLiteral("Conjunto de dados não está em modo de edição."));
  // Replaces the values under an open edit and leaves the buffer alone, so Post compares the
  // buffer with the new values and logs these as the original.
  if (stored) d_->rows[d_->cur]->v = d_->StoredValues(*stored);
  // Lasts for this edit only, as SetState clears it on the next change of state.
  d_->editIsInsert = !stored;
}

// ---------------------------------------------------------------------------------------
// Painting

TClientDataSet::DisplayRecordScope::DisplayRecordScope(const TClientDataSet& dataSet, int row)
    : dataSet_(&dataSet), previous_(dataSet.d_->displayRow) {
  // Any negative row is kept as -1, the value that Reset sets too.
  dataSet.d_->displayRow = row < 0 ? -1 : row;
}

TClientDataSet::DisplayRecordScope::~DisplayRecordScope() {
  // Puts back the earlier row instead of -1, so scopes can be nested as long as they end in
  // reverse order.
  dataSet_->d_->displayRow = previous_;
}

}  // namespace ps
