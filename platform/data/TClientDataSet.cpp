#include "data/DataSetImpl.h"

namespace ps {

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
// TClientDataSet: declaration, life

TClientDataSet::TClientDataSet(QString name)
    : Name(std::move(name)), d_(std::make_unique<Impl>(this)) {}

TClientDataSet::~TClientDataSet() {
  for (TDataSource* s : d_->sources) s->dataSet_ = nullptr;
  d_->sources.clear();
  d_->ClearLog();
}

TField& TClientDataSet::AddField(const QString& name, TFieldType type, int size) {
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
  f->index_ = static_cast<int>(d_->fields.size());
  d_->fieldIndex.insert(key, f->index_);
  d_->fields.push_back(std::move(f));
  d_->fieldDefsValid = false;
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
  quint64 gen = d_->generation;
  d_->Fire(BeforeOpen);
  if (gen != d_->generation || Active()) return;
  d_->rows.clear();
  d_->ClearLog();
  d_->cur = -1;
  d_->bof = d_->eof = true;
  ++d_->generation;
  d_->SetState(TDataSetState::dsBrowse);
  d_->Fire(AfterOpen);
}

void TClientDataSet::Close() {
  if (!Active()) return;
  quint64 gen = d_->generation;
  TDataSetState st = state_;
  d_->Fire(BeforeClose);
  if (gen != d_->generation || state_ != st || !Active()) return;
  d_->ClearLog();
  d_->rows.clear();
  d_->cur = -1;
  d_->bof = d_->eof = true;
  d_->displayRow = -1;
  ++d_->generation;
  d_->SetState(TDataSetState::dsInactive);
  d_->Fire(AfterClose);
}

void TClientDataSet::Impl::Install(std::vector<RowPtr>&& newRows) {
  const bool wasActive = q->Active();
  quint64 gen = generation;
  Fire(q->BeforeOpen);
  if (gen != generation) return;
  ClearLog();
  rows = std::move(newRows);
  cur = rows.empty() ? -1 : 0;
  bof = true;
  eof = rows.empty();
  displayRow = -1;
  ++generation;
  if (wasActive) {
    SetState(TDataSetState::dsBrowse);
    ClearKeptTexts();
    Notify(Ev::Changed);
  } else {
    SetState(TDataSetState::dsBrowse);
  }
  gen = generation;
  Fire(q->AfterOpen);
  if (gen != generation || !q->Active()) return;
  if (!rows.empty()) Fire(q->AfterScroll);
}

// ---------------------------------------------------------------------------------------
// Navigation

void TClientDataSet::First() {
  d_->Scroll([this] {
    if (!d_->rows.empty()) d_->SetCursor(0);
    d_->bof = true;
    d_->eof = d_->rows.empty();
    return 0;
  });
}

void TClientDataSet::Last() {
  d_->Scroll([this] {
    if (!d_->rows.empty()) d_->SetCursor(static_cast<int>(d_->rows.size()) - 1);
    d_->eof = true;
    d_->bof = d_->rows.empty();
    return 0;
  });
}

int TClientDataSet::MoveBy(int distance) {
  return d_->Scroll([this, distance] {
    const int n = static_cast<int>(d_->rows.size());
    if (n == 0) {
      d_->bof = d_->eof = true;
      return 0;
    }
    int target = d_->cur + distance;
    int moved;
    if (distance > 0) {
      if (target > n - 1) {
        target = n - 1;
        d_->eof = true;
      } else {
        d_->eof = false;
      }
      d_->bof = false;
    } else if (distance < 0) {
      if (target < 0) {
        target = 0;
        d_->bof = true;
      } else {
        d_->bof = false;
      }
      d_->eof = false;
    }
    moved = target - d_->cur;
    if (target != d_->cur) d_->SetCursor(target);
    return moved;
  });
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
  int target = std::clamp(recNo, 1, n) - 1;
  if (target == d_->cur) return;
  d_->Scroll([this, target] {
    if (target < static_cast<int>(d_->rows.size())) d_->SetCursor(target);
    d_->bof = d_->eof = false;
    return 0;
  });
}

int TClientDataSet::RecordCount() const {
  return static_cast<int>(d_->rows.size());
}
bool TClientDataSet::Eof() const {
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
  quint64 gen = d_->generation;
  CheckBrowseMode();
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return;
  d_->Fire(BeforeInsert);
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return;
  d_->Fire(BeforeScroll);
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return;
  auto row = std::make_shared<Row>();
  row->v = d_->Blank();
  int pos = append || d_->cur < 0 ? static_cast<int>(d_->rows.size()) : d_->cur;
  if (!append && d_->cur < 0) pos = 0;
  d_->insertPrevCur = d_->cur;
  d_->rows.insert(d_->rows.begin() + pos, row);
  d_->SetCursor(pos);
  d_->bof = d_->eof = false;
  d_->buffer = d_->Blank();
  d_->SetState(TDataSetState::dsInsert);
  if (OnNewRecord) {
    try {
      d_->Fire(OnNewRecord);
    } catch (...) {
      if (gen == d_->generation && state_ == TDataSetState::dsInsert) {
        auto it = std::find(d_->rows.begin(), d_->rows.end(), row);
        if (it != d_->rows.end()) d_->rows.erase(it);
        int back = d_->insertPrevCur;
        if (back >= static_cast<int>(d_->rows.size())) back = static_cast<int>(d_->rows.size()) - 1;
        d_->SetCursor(back);
        d_->SetState(TDataSetState::dsBrowse);
        d_->Notify(Impl::Ev::Changed);
      }
      throw;
    }
    if (gen != d_->generation || state_ != TDataSetState::dsInsert) return;
  }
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
  quint64 gen = d_->generation;
  d_->Fire(BeforeEdit);
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse || d_->cur < 0) return;
  d_->buffer = d_->rows[d_->cur]->v;
  d_->SetState(TDataSetState::dsEdit);
  d_->modified = false;
  d_->Notify(Impl::Ev::Record, nullptr);
  d_->Fire(AfterEdit);
}

void TClientDataSet::UpdateRecord() {
  if (!IsEditing()) return;
  d_->Notify(Impl::Ev::Update);
}

bool TClientDataSet::Modified() const {
  return IsEditing() && d_->modified;
}

void TClientDataSet::Post() {
  d_->CheckActive();
  if (!IsEditing())
    throw EDatabaseError(
        d_->Prefix() + QStringLiteral("Conjunto de dados não está em modo de edição ou inserção."));
  quint64 gen = d_->generation;
  const TDataSetState st = state_;
  UpdateRecord();
  if (gen != d_->generation || state_ != st) return;
  d_->Fire(BeforePost);
  if (gen != d_->generation || state_ != st) return;
  for (auto& f : d_->fields) {
    if (f->Required && !d_->buffer[f->index_].isValid()) {
      f->FocusControl();
      throw EDatabaseError(QStringLiteral("Campo '%1' deve ser informado.").arg(f->DisplayLabel));
    }
  }
  if (gen != d_->generation || state_ != st) return;
  RowPtr row = d_->rows[d_->cur];
  if (st == TDataSetState::dsInsert) {
    row->v = d_->buffer;
    d_->LogInsert(row, d_->cur);
  } else if (row->v != d_->buffer) {
    Values old = std::move(row->v);
    row->v = d_->buffer;
    d_->LogModify(row, old);
  }
  d_->SetState(TDataSetState::dsBrowse);
  d_->Notify(Impl::Ev::Changed);
  d_->Fire(AfterPost);
}

void TClientDataSet::Cancel() {
  if (!IsEditing()) return;
  quint64 gen = d_->generation;
  const TDataSetState st = state_;
  d_->Fire(BeforeCancel);
  if (gen != d_->generation || state_ != st) return;
  const bool wasInsert = st == TDataSetState::dsInsert;
  if (wasInsert) {
    d_->Fire(BeforeScroll);
    if (gen != d_->generation || state_ != st) return;
    d_->rows.erase(d_->rows.begin() + d_->cur);
    int back = d_->insertPrevCur;
    const int n = static_cast<int>(d_->rows.size());
    if (back >= n) back = n - 1;
    if (back < 0 && n > 0) back = 0;
    d_->SetCursor(back);
    d_->bof = d_->eof = n == 0;
  }
  d_->SetState(TDataSetState::dsBrowse);
  d_->Notify(Impl::Ev::Changed);
  d_->Fire(AfterCancel);
  if (wasInsert) d_->Fire(AfterScroll);
}

void TClientDataSet::Delete() {
  d_->CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (d_->rows.empty())
    throw EDatabaseError(
        d_->Prefix() +
        QStringLiteral("Não é possível realizar esta operação em um conjunto de dados vazio."));
  quint64 gen = d_->generation;
  const TDataSetState st = state_;
  d_->Fire(BeforeDelete);
  if (gen != d_->generation || state_ != st) return;
  d_->Fire(BeforeScroll);
  if (gen != d_->generation || state_ != st || d_->cur < 0) return;
  const int index = d_->cur;
  RowPtr row = d_->rows[index];
  d_->LogDelete(row, index);
  d_->rows.erase(d_->rows.begin() + index);
  const int n = static_cast<int>(d_->rows.size());
  d_->SetCursor(index < n ? index : n - 1);
  d_->bof = d_->eof = n == 0;
  d_->SetState(TDataSetState::dsBrowse);
  d_->Notify(Impl::Ev::Changed);
  d_->Fire(AfterDelete);
  d_->Fire(AfterScroll);
}

void TClientDataSet::CheckBrowseMode() {
  if (!IsEditing()) return;
  quint64 gen = d_->generation;
  const TDataSetState st = state_;
  UpdateRecord();
  if (gen != d_->generation || state_ != st) return;
  if (st == TDataSetState::dsInsert && !d_->modified)
    Cancel();
  else
    Post();
}

// ---------------------------------------------------------------------------------------
// Painting, controls, sources

TClientDataSet::DisplayRecordScope::DisplayRecordScope(const TClientDataSet& dataSet, int row)
    : dataSet_(&dataSet), previous_(dataSet.d_->displayRow) {
  dataSet.d_->displayRow = row < 0 ? -1 : row;
}

TClientDataSet::DisplayRecordScope::~DisplayRecordScope() {
  dataSet_->d_->displayRow = previous_;
}

}  // namespace ps
