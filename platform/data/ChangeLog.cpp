#include "data/DataSetImpl.h"

#include "data/PacketCodec.h"

namespace ps {

// ---------------------------------------------------------------------------------------
// Change log

int TClientDataSet::ChangeCount() const {
  return static_cast<int>(d_->changes.size());
}

QJsonObject TClientDataSet::Delta() const {
  QJsonArray changes;
  for (const auto& [key, c] : d_->changes) {
    QJsonObject e;
    switch (c.op) {
      case Change::Insert:
        e.insert(QStringLiteral("op"), QStringLiteral("insert"));
        e.insert(QStringLiteral("values"), ToJsonArray(d_->fields, c.row->v));
        break;
      case Change::Modify:
        e.insert(QStringLiteral("op"), QStringLiteral("modify"));
        e.insert(QStringLiteral("original"), ToJsonArray(d_->fields, c.original));
        e.insert(QStringLiteral("values"), ToJsonArray(d_->fields, c.row->v));
        break;
      case Change::Delete:
        e.insert(QStringLiteral("op"), QStringLiteral("delete"));
        e.insert(QStringLiteral("original"), ToJsonArray(d_->fields, c.original));
        break;
    }
    changes.append(e);
  }
  return QJsonObject{{QStringLiteral("fields"), FieldDefs()}, {QStringLiteral("changes"), changes}};
}

void TClientDataSet::MergeChangeLog() {
  d_->ClearLog();
}

void TClientDataSet::CancelUpdates() {
  if (!Active()) return;
  if (IsEditing()) {
    quint64 gen = d_->generation;
    Cancel();
    if (gen != d_->generation || IsEditing()) return;
  }
  if (d_->undo.empty()) {
    d_->ClearLog();
    return;
  }
  RowPtr current = d_->cur >= 0 ? d_->rows[d_->cur] : nullptr;
  const int oldCur = d_->cur;
  std::vector<UndoStep> steps = std::move(d_->undo);
  d_->undo.clear();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    auto& rows = d_->rows;
    switch (it->kind) {
      case UndoStep::Modified:
        it->row->v = std::move(it->old);
        break;
      case UndoStep::Deleted: {
        int at = std::clamp(it->index, 0, static_cast<int>(rows.size()));
        rows.insert(rows.begin() + at, it->row);
        break;
      }
      case UndoStep::Inserted: {
        int at = it->index;
        if (at < 0 || at >= static_cast<int>(rows.size()) || rows[at] != it->row) {
          auto f = std::find(rows.begin(), rows.end(), it->row);
          at = f == rows.end() ? -1 : static_cast<int>(f - rows.begin());
        }
        if (at >= 0) rows.erase(rows.begin() + at);
        break;
      }
    }
  }
  d_->ClearLog();
  const int n = static_cast<int>(d_->rows.size());
  int target = -1;
  if (current) {
    auto f = std::find(d_->rows.begin(), d_->rows.end(), current);
    if (f != d_->rows.end()) target = static_cast<int>(f - d_->rows.begin());
  }
  if (target < 0 && n > 0) target = std::clamp(oldCur, 0, n - 1);
  const bool otherRow = n > 0 ? d_->rows[target] != current : current != nullptr;
  d_->SetCursor(target);
  d_->bof = d_->eof = n == 0;
  d_->Notify(Impl::Ev::Changed);
  if (otherRow) d_->Fire(AfterScroll);
}

}  // namespace ps
