#pragma once
// The private state of TClientDataSet, shared by the files that implement it.

#include "data/ChangeLog.h"
#include "data/DataRows.h"
#include "data/FieldValue.h"
#include "data/TClientDataSet.h"

#include "common/Exceptions.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace ps {

namespace dataset {

template <typename T>
bool Contains(const std::vector<T*>& v, const T* p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}

}  // namespace dataset

using namespace dataset;

struct TClientDataSet::Impl {
  TClientDataSet* q;
  std::vector<std::unique_ptr<TField>> fields;
  QHash<QString, int> fieldIndex;  // lower-case name -> index
  std::vector<RowPtr> rows;
  int cur = -1;
  bool bof = true, eof = true;
  Values buffer;  // the record being edited or inserted
  bool modified = false;
  int insertPrevCur = -1;
  mutable int displayRow = -1;
  std::map<quint64, Change> changes;
  quint64 nextChangeKey = 1;
  std::vector<UndoStep> undo;
  quint64 generation = 0;
  int disableCount = 0;
  bool disabledActive = false;
  TDataSetState disabledState = TDataSetState::dsInactive;
  bool pendingNotify = false;
  std::vector<TDataSource*> sources;
  mutable QJsonArray fieldDefs;
  mutable bool fieldDefsValid = false;

  enum class Ev { Active, Changed, Scrolled, Record, State, Update, Focus };

  explicit Impl(TClientDataSet* owner) : q(owner) {}

  [[noreturn]] void Refuse(const QString& why) const {
    const QString who = q->Name.isEmpty() ? QStringLiteral("conjunto de dados") : q->Name;
    throw EDatabaseError(QStringLiteral("Pacote de dados recusado por %1: %2").arg(who, why));
  }

  // Packet column of each declared field, from the packet's (name, type name) descriptors;
  // refuses a missing field or an incompatible type.
  std::vector<int> MapFields(const std::vector<std::pair<QString, QString>>& descriptors) const {
    struct PacketField {
      int index;
      TFieldType type;
    };
    QHash<QString, PacketField> byName;
    for (size_t i = 0; i < descriptors.size(); ++i) {
      const auto& [name, typeName] = descriptors[i];
      TFieldType t;
      if (name.isEmpty()) Refuse(QStringLiteral("descritor de campo %1 sem nome.").arg(i + 1));
      if (!FieldTypeFromName(typeName, t))
        Refuse(QStringLiteral("campo '%1' com tipo desconhecido '%2'.").arg(name, typeName));
      byName.insert(name.toLower(), {static_cast<int>(i), t});
    }
    std::vector<int> map(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const TField& f = *fields[i];
      auto it = byName.constFind(f.FieldName().toLower());
      if (it == byName.constEnd())
        Refuse(QStringLiteral("o pacote não contém o campo '%1'.").arg(f.FieldName()));
      bool ok = it->type == f.DataType() ||
                (f.DataType() == TFieldType::ftFloat && it->type == TFieldType::ftInteger);
      if (!ok)
        Refuse(QStringLiteral("o campo '%1' é do tipo '%2' no pacote, incompatível com '%3'.")
                   .arg(f.FieldName(), FieldTypeName(it->type), FieldTypeName(f.DataType())));
      map[i] = it->index;
    }
    return map;
  }

  // Replaces the content by rows already checked, with the events of a load.
  void Install(std::vector<RowPtr>&& newRows);

  bool Editing() const {
    return q->state_ == TDataSetState::dsEdit || q->state_ == TDataSetState::dsInsert;
  }

  const QVariant& ValueAt(int field) const {
    int row = displayRow >= 0 ? displayRow : cur;
    if (row < 0 || row >= static_cast<int>(rows.size())) return NullVariant();
    if (row == cur && Editing()) return buffer[field];
    return rows[row]->v[field];
  }

  Values Blank() const { return Values(fields.size()); }

  void ClearKeptTexts() {
    for (auto& f : fields) {
      f->hasKeptText_ = false;
      f->keptText_.clear();
    }
  }

  void Fire(const TDataSetNotifyEvent& ev) {
    if (!ev) return;
    TDataSetNotifyEvent copy = ev;  // the handler may reassign the event
    copy(*q);
  }

  void Notify(Ev ev, TField* field = nullptr) {
    if (disableCount > 0 && ev != Ev::Update && ev != Ev::Focus) {
      pendingNotify = true;
      return;
    }
    std::vector<TDataSource*> srcs = sources;
    for (TDataSource* s : srcs) {
      if (!Contains(sources, s) || !s->Enabled) continue;
      std::vector<TDataLink*> links = s->Links();
      for (TDataLink* l : links) {
        if (!Contains(sources, s) || !Contains(s->Links(), l)) continue;
        switch (ev) {
          case Ev::Active:
            l->ActiveChanged();
            break;
          case Ev::Changed:
            l->DataSetChanged();
            break;
          case Ev::Scrolled:
            l->DataSetScrolled();
            break;
          case Ev::Record:
            l->RecordChanged(field);
            break;
          case Ev::State:
            l->StateChanged();
            break;
          case Ev::Update:
            l->UpdateData();
            break;
          case Ev::Focus:
            if (field) l->FocusControl(*field);
            break;
        }
      }
      if (!Contains(sources, s)) continue;
      if (ev == Ev::State || ev == Ev::Active) {
        if (s->OnStateChange) {
          TDataSourceNotifyEvent h = s->OnStateChange;
          h(*s);
        }
      }
      if (!Contains(sources, s)) continue;
      bool dataChange = ev == Ev::Changed || ev == Ev::Scrolled || ev == Ev::Record ||
                        (ev == Ev::Active && q->Active());
      if (dataChange && s->OnDataChange) {
        TDataSourceNotifyEvent h = s->OnDataChange;
        h(*s);
      }
    }
  }

  // Sets the state; links get StateChanged (ActiveChanged first when opening or closing).
  void SetState(TDataSetState s) {
    if (q->state_ == s) return;
    bool activeChanged =
        (q->state_ == TDataSetState::dsInactive) != (s == TDataSetState::dsInactive);
    q->state_ = s;
    if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert) {
      buffer.clear();
      modified = false;
      ClearKeptTexts();
    }
    if (activeChanged) {
      // Active + State for links; the data source events once.
      if (disableCount > 0) {
        pendingNotify = true;
        return;
      }
      std::vector<TDataSource*> srcs = sources;
      for (TDataSource* src : srcs) {
        if (!Contains(sources, src) || !src->Enabled) continue;
        std::vector<TDataLink*> links = src->Links();
        for (TDataLink* l : links) {
          if (!Contains(sources, src) || !Contains(src->Links(), l)) continue;
          l->ActiveChanged();
          if (!Contains(sources, src) || !Contains(src->Links(), l)) continue;
          l->StateChanged();
        }
        if (!Contains(sources, src)) continue;
        if (src->OnStateChange) {
          TDataSourceNotifyEvent h = src->OnStateChange;
          h(*src);
        }
        if (!Contains(sources, src)) continue;
        if (q->Active() && src->OnDataChange) {
          TDataSourceNotifyEvent h = src->OnDataChange;
          h(*src);
        }
      }
    } else {
      Notify(Ev::State);
    }
  }

  void CheckActive() const {
    if (!q->Active())
      throw EDatabaseError(
          Prefix() + QStringLiteral("Não é possível realizar esta operação em um conjunto de dados "
                                    "fechado."));
  }

  QString Prefix() const { return q->Name.isEmpty() ? QString() : q->Name + QStringLiteral(": "); }

  void SetCursor(int row) {
    cur = row;
    ClearKeptTexts();
  }

  // ---- change log

  void LogInsert(const RowPtr& row, int index) {
    undo.push_back({UndoStep::Inserted, row, index, {}});
    quint64 key = nextChangeKey++;
    changes.emplace(key, Change{Change::Insert, row, {}});
    row->changeKey = key;
  }

  void LogModify(const RowPtr& row, const Values& old) {
    undo.push_back({UndoStep::Modified, row, -1, old});
    if (row->changeKey == 0) {
      quint64 key = nextChangeKey++;
      changes.emplace(key, Change{Change::Modify, row, old});
      row->changeKey = key;
      return;
    }
    auto it = changes.find(row->changeKey);
    if (it != changes.end() && it->second.op == Change::Modify && it->second.original == row->v) {
      changes.erase(it);  // back to the merged values: no net change
      row->changeKey = 0;
    }
  }

  void LogDelete(const RowPtr& row, int index) {
    undo.push_back({UndoStep::Deleted, row, index, {}});
    if (row->changeKey == 0) {
      quint64 key = nextChangeKey++;
      changes.emplace(key, Change{Change::Delete, row, row->v});
      row->changeKey = key;
      return;
    }
    auto it = changes.find(row->changeKey);
    if (it == changes.end()) return;
    if (it->second.op == Change::Insert) {
      changes.erase(it);
      row->changeKey = 0;
    } else {
      it->second.op = Change::Delete;
    }
  }

  void ClearLog() {
    for (auto& [key, c] : changes) c.row->changeKey = 0;
    changes.clear();
    undo.clear();
  }

  // ---- navigation helper: fires scroll events around a move done by `move`.
  template <typename Move>
  int Scroll(Move move) {
    CheckActive();
    quint64 gen = generation;
    q->CheckBrowseMode();
    if (generation != gen || q->state_ != TDataSetState::dsBrowse) return 0;
    Fire(q->BeforeScroll);
    if (generation != gen || q->state_ != TDataSetState::dsBrowse) return 0;
    int before = cur;
    int moved = move();
    if (cur != before) {
      ClearKeptTexts();
      Notify(Ev::Scrolled);
    }
    Fire(q->AfterScroll);
    return moved;
  }
};

}  // namespace ps
