#include "data/TClientDataSet.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"

#include <QHash>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace ps {

// ---------------------------------------------------------------------------------------
// Names

QString FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return QStringLiteral("string");
    case TFieldType::ftDateTime:
      return QStringLiteral("datetime");
    case TFieldType::ftFloat:
      return QStringLiteral("float");
    case TFieldType::ftInteger:
      return QStringLiteral("integer");
  }
  return QStringLiteral("unknown");
}

bool FieldTypeFromName(const QString& name, TFieldType& type) {
  for (TFieldType t :
       {TFieldType::ftString, TFieldType::ftDateTime, TFieldType::ftFloat, TFieldType::ftInteger}) {
    if (name.compare(FieldTypeName(t), Qt::CaseInsensitive) == 0) {
      type = t;
      return true;
    }
  }
  return false;
}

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
// Internal structures

namespace {

// Values of one row, inline up to 8 fields (one allocation per row).
using Values = QVarLengthArray<QVariant, 8>;

struct Row {
  Values v;
  quint64 changeKey = 0;  // key of this row's entry in the change log, 0 when none
};
using RowPtr = std::shared_ptr<Row>;

// Rows of a load are allocated in contiguous chunks (one allocation per 4096 rows instead of
// one per row, and a cache-friendly scan for Locate); each RowPtr shares its chunk's life.
class RowAllocator {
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

const QVariant& NullVariant() {
  static const QVariant null;
  return null;
}

bool IsNumericType(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

bool IsTextType(const QVariant& v) {
  return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
         v.typeId() == QMetaType::QChar;
}

enum class Convert { Ok, Null, Fail };

// A number from a numeric value or from its raw or pt-BR text; finite only.
Convert ToNumber(const QVariant& in, double& v) {
  if (IsTextType(in)) {
    const QString t = in.toString();
    if (t.trimmed().isEmpty()) return Convert::Null;
    if (auto r = ParseFloatRaw(t))
      v = *r;
    else if (auto b = ParseFloatBR(t))
      v = *b;
    else
      return Convert::Fail;
  } else if (IsNumericType(in)) {
    v = in.toDouble();
  } else {
    return Convert::Fail;
  }
  return std::isfinite(v) ? Convert::Ok : Convert::Fail;
}

// Converts a value to the stored form of a field type. Raw text forms are accepted
// ("1234.56", "dd/mm/yyyy"), then pt-BR ones.
Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out, bool truncate) {
  if (!in.isValid() || in.isNull()) return Convert::Null;
  switch (type) {
    case TFieldType::ftString: {
      QString s;
      if (in.typeId() == QMetaType::Double || in.typeId() == QMetaType::Float)
        s = FloatToRaw(in.toDouble());
      else if (in.typeId() == QMetaType::QDate)
        s = in.toDate().toString(QStringLiteral("dd/MM/yyyy"));
      else
        s = in.toString();
      if (s.isEmpty()) return Convert::Null;
      if (truncate && size > 0 && s.size() > size) s.truncate(size);
      out = s;
      return Convert::Ok;
    }
    case TFieldType::ftDateTime: {
      double v = 0;
      if (in.typeId() == QMetaType::QDate) {
        v = DateToOle(in.toDate());
      } else if (in.typeId() == QMetaType::QDateTime) {
        v = DateTimeToOle(in.toDateTime());
      } else if (IsTextType(in)) {
        QString t = in.toString();
        if (t.trimmed().isEmpty() || IsBlankDateText(t)) return Convert::Null;
        if (auto d = ParseDateTimeBR(t))
          v = *d;
        else if (auto r = ParseFloatRaw(t))
          v = *r;
        else
          return Convert::Fail;
      } else if (IsNumericType(in)) {
        v = in.toDouble();
      } else {
        return Convert::Fail;
      }
      if (!std::isfinite(v)) return Convert::Fail;
      out = v;
      return Convert::Ok;
    }
    case TFieldType::ftFloat: {
      double v = 0;
      const Convert c = ToNumber(in, v);
      if (c != Convert::Ok) return c;
      out = v;
      return Convert::Ok;
    }
    case TFieldType::ftInteger: {
      double v = 0;
      const Convert c = ToNumber(in, v);
      if (c != Convert::Ok) return c;
      v = std::round(v);
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return Convert::Fail;
      out = static_cast<int>(v);
      return Convert::Ok;
    }
  }
  return Convert::Fail;
}

QJsonValue ToJson(TFieldType type, const QVariant& v) {
  if (!v.isValid()) return QJsonValue(QJsonValue::Null);
  switch (type) {
    case TFieldType::ftString:
      return QJsonValue(v.toString());
    case TFieldType::ftInteger:
      return QJsonValue(v.toInt());
    default:
      return QJsonValue(v.toDouble());
  }
}

QJsonArray ToJsonArray(const std::vector<std::unique_ptr<TField>>& fields, const Values& v) {
  QJsonArray a;
  for (size_t i = 0; i < fields.size(); ++i) a.append(ToJson(fields[i]->DataType(), v[i]));
  return a;
}

// Delphi date/time format ("dd/mm/yyyy hh:nn") to Qt's.
QString DelphiToQtDateFormat(const QString& f) {
  QString out;
  bool lastWasHour = false;
  for (int i = 0; i < f.size();) {
    QChar c = f[i].toLower();
    int n = 1;
    while (i + n < f.size() && f[i + n].toLower() == c) ++n;
    QString run;
    switch (c.unicode()) {
      case 'd':
        run = QString(std::min(n, 4), u'd');
        lastWasHour = false;
        break;
      case 'y':
        run = n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        lastWasHour = false;
        break;
      case 'm':
        run = lastWasHour ? QString(std::min(n, 2), u'm') : QString(std::min(n, 4), u'M');
        lastWasHour = false;
        break;
      case 'n':
        run = QString(std::min(n, 2), u'm');
        lastWasHour = false;
        break;
      case 'h':
        run = QString(std::min(n, 2), u'H');
        lastWasHour = true;
        break;
      case 's':
        run = QString(std::min(n, 2), u's');
        lastWasHour = false;
        break;
      case '"':
      case '\'': {
        int j = f.indexOf(f[i], i + 1);
        if (j < 0) j = f.size();
        out += u'\'' + f.mid(i + 1, j - i - 1) + u'\'';
        i = j + 1;
        continue;
      }
      default:
        run = f.mid(i, n);
        if (c.isLetter()) run = u'\'' + run + u'\'';
        break;
    }
    out += run;
    i += n;
  }
  return out;
}

template <typename T>
bool Contains(const std::vector<T*>& v, const T* p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Impl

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

// ---------------------------------------------------------------------------------------
// TField

TField::TField(TClientDataSet& dataSet, QString name, TFieldType type, int size)
    : DisplayLabel(name), dataSet_(&dataSet), name_(std::move(name)), type_(type), size_(size) {}

int TField::Index() const {
  return index_;
}

QVariant TField::Value() const {
  if (index_ < 0) return {};
  return dataSet_->d_->ValueAt(index_);
}

bool TField::IsNull() const {
  return !Value().isValid();
}

bool TField::CanModify() const {
  return !ReadOnly && dataSet_->Active();
}

void TField::SetValue(const QVariant& value) {
  auto* d = dataSet_->d_.get();
  if (!d->Editing())
    throw EDatabaseError(
        d->Prefix() + QStringLiteral("Conjunto de dados não está em modo de edição ou inserção."));
  if (ReadOnly)
    throw EDatabaseError(QStringLiteral("Campo '%1' não pode ser modificado.").arg(DisplayLabel));
  QVariant stored;
  switch (ToStored(type_, size_, value, stored, true)) {
    case Convert::Null:
      stored = QVariant();
      break;
    case Convert::Ok:
      break;
    case Convert::Fail: {
      QString shown = value.toString();
      if (type_ == TFieldType::ftDateTime)
        throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(shown));
      if (type_ == TFieldType::ftInteger)
        throw EDatabaseError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(shown));
      throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(shown));
    }
  }
  hasKeptText_ = false;
  keptText_.clear();
  d->buffer[index_] = stored;
  d->modified = true;
  d->Notify(TClientDataSet::Impl::Ev::Record, this);
}

void TField::Clear() {
  SetValue(QVariant());
}

QString TField::AsString() const {
  const QVariant v = Value();
  if (!v.isValid()) return {};
  switch (type_) {
    case TFieldType::ftString:
      return v.toString();
    case TFieldType::ftDateTime:
      return FormatDateTimeBR(v.toDouble());
    case TFieldType::ftFloat:
      return FloatToRaw(v.toDouble());
    case TFieldType::ftInteger:
      return QString::number(v.toInt());
  }
  return {};
}

void TField::SetAsString(const QString& value) {
  SetValue(value);
}

double TField::AsFloat() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftString) {
    QString s = v.toString();
    if (auto r = ParseFloatRaw(s)) return *r;
    if (auto b = ParseFloatBR(s)) return *b;
    throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(s));
  }
  return v.toDouble();
}

void TField::SetAsFloat(double value) {
  SetValue(value);
}

int TField::AsInteger() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftInteger) return v.toInt();
  double f = AsFloat();
  f = std::round(f);
  if (f < std::numeric_limits<int>::min() || f > std::numeric_limits<int>::max())
    throw EDatabaseError(
        QStringLiteral("Valor do campo '%1' fora da faixa de inteiros.").arg(DisplayLabel));
  return static_cast<int>(f);
}

void TField::SetAsInteger(int value) {
  SetValue(value);
}

double TField::AsDateTime() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  if (type_ == TFieldType::ftString) {
    QString s = v.toString();
    if (auto d = ParseDateTimeBR(s)) return *d;
    throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(s));
  }
  return v.toDouble();
}

void TField::SetAsDateTime(double value) {
  SetValue(value);
}

QString TField::DefaultText(bool display) const {
  if (hasKeptText_) {
    const auto* d = dataSet_->d_.get();
    if (d->displayRow < 0 || d->displayRow == d->cur) return keptText_;
  }
  const QVariant v = Value();
  if (!v.isValid()) return {};
  switch (type_) {
    case TFieldType::ftString:
      if (display && !EditMask.isEmpty()) return FormatMaskText(EditMask, v.toString());
      return v.toString();
    case TFieldType::ftFloat:
      if (display && !DisplayFormat.isEmpty()) return FormatFloatBR(DisplayFormat, v.toDouble());
      return FloatToStrBR(v.toDouble());
    case TFieldType::ftInteger:
      if (display && !DisplayFormat.isEmpty()) return FormatFloatBR(DisplayFormat, v.toInt());
      return QString::number(v.toInt());
    case TFieldType::ftDateTime:
      if (display && !DisplayFormat.isEmpty()) {
        QDateTime dt = OleToDateTime(v.toDouble());
        if (!dt.isValid()) return {};
        return QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(dt, DelphiToQtDateFormat(DisplayFormat));
      }
      return FormatDateTimeBR(v.toDouble());
  }
  return {};
}

QString TField::DisplayText() const {
  QString text = DefaultText(true);
  if (OnGetText) {
    TFieldGetTextEvent h = OnGetText;
    h(const_cast<TField&>(*this), text, true);
  }
  return text;
}

QString TField::Text() const {
  QString text = DefaultText(false);
  if (OnGetText) {
    TFieldGetTextEvent h = OnGetText;
    h(const_cast<TField&>(*this), text, false);
  }
  return text;
}

void TField::SetText(const QString& text) {
  if (OnSetText) {
    TFieldSetTextEvent h = OnSetText;
    h(*this, text);
    return;
  }
  switch (type_) {
    case TFieldType::ftString: {
      QString v = EditMask.isEmpty() ? text : MaskTextToValue(EditMask, text);
      SetValue(v.isEmpty() ? QVariant() : QVariant(v));
      return;
    }
    case TFieldType::ftDateTime: {
      if (text.trimmed().isEmpty() || IsBlankDateText(text)) {
        SetValue(QVariant());
        return;
      }
      auto d = ParseDateTimeBR(text);
      if (!d) throw EDatabaseError(QStringLiteral("'%1' não é uma data válida.").arg(text));
      SetValue(*d);
      return;
    }
    case TFieldType::ftFloat: {
      if (text.trimmed().isEmpty()) {
        SetValue(QVariant());
        return;
      }
      auto v = ParseFloatBR(text);
      if (!v)
        throw EDatabaseError(QStringLiteral("'%1' não é um valor numérico válido.").arg(text));
      SetValue(*v);
      return;
    }
    case TFieldType::ftInteger: {
      if (text.trimmed().isEmpty()) {
        SetValue(QVariant());
        return;
      }
      auto v = ParseIntBR(text);
      if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(text));
      SetValue(static_cast<int>(*v));
      return;
    }
  }
}

void TField::FocusControl() {
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Focus, this);
}

void TField::KeepTypedText(const QString& text) {
  keptText_ = text;
  hasKeptText_ = true;
  dataSet_->d_->Notify(TClientDataSet::Impl::Ev::Record, this);
}

// ---------------------------------------------------------------------------------------
// TDataLink, TDataSource

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  TClientDataSet* oldDs = DataSet();
  bool wasActive = oldDs && oldDs->Active();
  if (source_) source_->RemoveLink(this);
  source_ = source;
  if (source_) source_->AddLink(this);
  TClientDataSet* newDs = DataSet();
  bool nowActive = newDs && newDs->Active();
  if (wasActive || nowActive) ActiveChanged();
}

TClientDataSet* TDataLink::DataSet() const {
  return source_ ? source_->DataSet() : nullptr;
}

TDataSource::TDataSource(QString name) : Name(std::move(name)) {}

// Destruction is silent: the owner of a source or dataset is often half destroyed
// itself (screen members go before the screen's widgets), so no link or handler runs.
TDataSource::~TDataSource() {
  for (TDataLink* l : links_) l->source_ = nullptr;
  links_.clear();
  if (dataSet_) dataSet_->DetachDataSource(this);
  dataSet_ = nullptr;
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  TDataSetState before = State();
  bool wasActive = dataSet_ && dataSet_->Active();
  if (dataSet_) dataSet_->DetachDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AttachDataSource(this);
  bool nowActive = dataSet_ && dataSet_->Active();
  if (wasActive || nowActive) {
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
      if (Contains(links_, l)) l->ActiveChanged();
  }
  if (State() != before && OnStateChange) {
    TDataSourceNotifyEvent h = OnStateChange;
    h(*this);
  }
}

TDataSetState TDataSource::State() const {
  return dataSet_ && Enabled ? dataSet_->State() : TDataSetState::dsInactive;
}

void TDataSource::AddLink(TDataLink* link) {
  if (link && !Contains(links_, link)) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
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

QJsonArray TClientDataSet::FieldDefs() const {
  if (!d_->fieldDefsValid) {
    QJsonArray a;
    for (const auto& f : d_->fields) {
      QJsonObject o{{QStringLiteral("name"), f->FieldName()},
                    {QStringLiteral("type"), FieldTypeName(f->DataType())}};
      if (f->DataType() == TFieldType::ftString) o.insert(QStringLiteral("size"), f->Size());
      a.append(o);
    }
    d_->fieldDefs = a;
    d_->fieldDefsValid = true;
  }
  return d_->fieldDefs;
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

void TClientDataSet::LoadFromPacket(const QJsonObject& packet) {
  auto refuse = [this](const QString& why) { d_->Refuse(why); };
  if (d_->fields.empty()) refuse(QStringLiteral("nenhum campo declarado."));
  const QJsonValue fieldsValue = packet.value(QLatin1String("fields"));
  const QJsonValue rowsValue = packet.value(QLatin1String("rows"));
  if (!fieldsValue.isArray()) refuse(QStringLiteral("falta a lista 'fields'."));
  if (!rowsValue.isArray()) refuse(QStringLiteral("falta a lista 'rows'."));
  const QJsonArray pf = fieldsValue.toArray();
  std::vector<std::pair<QString, QString>> descriptors;
  for (qsizetype i = 0; i < pf.size(); ++i) {
    const QJsonObject o = pf.at(i).toObject();
    descriptors.emplace_back(o.value(QLatin1String("name")).toString(),
                             o.value(QLatin1String("type")).toString());
  }
  const int nf = FieldCount();
  const std::vector<int> map = d_->MapFields(descriptors);
  const qsizetype width = pf.size();
  const QJsonArray pr = rowsValue.toArray();
  std::vector<RowPtr> newRows;
  newRows.reserve(static_cast<size_t>(pr.size()));
  RowAllocator alloc(static_cast<size_t>(pr.size()));
  std::vector<TFieldType> types(nf);
  std::vector<int> sizes(nf);
  for (int i = 0; i < nf; ++i) {
    types[i] = d_->fields[i]->DataType();
    sizes[i] = d_->fields[i]->Size();
  }
  // Equal consecutive texts of a column share one string (company codes, kinds, ...).
  std::vector<QString> previous(nf);
  qsizetype r = 0;
  for (const QJsonValueConstRef rv : pr) {
    ++r;
    if (rv.type() != QJsonValue::Array)
      refuse(QStringLiteral("a linha %1 não é uma lista.").arg(r));
    const QJsonArray ra = rv.toArray();
    if (ra.size() != width)
      refuse(QStringLiteral("a linha %1 tem %2 valores; esperados %3.")
                 .arg(r)
                 .arg(ra.size())
                 .arg(width));
    const QJsonArray::const_iterator cells = ra.constBegin();
    RowPtr row = alloc.New();
    Values& v = row->v;
    for (int i = 0; i < nf; ++i) {
      const QJsonValueConstRef x = cells[map[i]];
      const QJsonValue::Type t = x.type();
      if (t == QJsonValue::Null) {
        v.emplace_back();
        continue;
      }
      bool fits = false;
      switch (types[i]) {
        case TFieldType::ftString:
          if (t == QJsonValue::String) {
            QString s = x.toString();
            if (sizes[i] > 0 && s.size() > sizes[i])
              refuse(QStringLiteral("na linha %1 o valor do campo '%2' excede o tamanho %3.")
                         .arg(r)
                         .arg(d_->fields[i]->FieldName())
                         .arg(sizes[i]));
            if (s.isEmpty()) {
              v.emplace_back();
            } else if (s == previous[i]) {
              v.emplace_back(previous[i]);
            } else {
              previous[i] = s;
              v.emplace_back(s);
            }
            fits = true;
          }
          break;
        case TFieldType::ftDateTime:
        case TFieldType::ftFloat:
          if (t == QJsonValue::Double) {
            v.emplace_back(x.toDouble());
            fits = true;
          }
          break;
        case TFieldType::ftInteger:
          if (t == QJsonValue::Double) {
            double dv = x.toDouble();
            if (dv == std::trunc(dv) && dv >= std::numeric_limits<int>::min() &&
                dv <= std::numeric_limits<int>::max()) {
              v.emplace_back(static_cast<int>(dv));
              fits = true;
            }
          }
          break;
      }
      if (!fits)
        refuse(QStringLiteral("na linha %1 o valor do campo '%2' não é do tipo '%3'.")
                   .arg(r)
                   .arg(d_->fields[i]->FieldName(), FieldTypeName(types[i])));
    }
    newRows.push_back(std::move(row));
  }

  d_->Install(std::move(newRows));
}

// ---------------------------------------------------------------------------------------
// Packet text (LoadFromJson): a direct reader of the packet's JSON, without a DOM.

namespace {

class JsonReader {
 public:
  JsonReader(const char* begin, const char* end) : begin_(begin), p_(begin), end_(end) {}

  struct Error {
    QString why;
  };

  const char* pos() const { return p_; }
  void seek(const char* p) { p_ = p; }
  qsizetype offset() const { return p_ - begin_; }

  void Ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Peek(char c) {
    Ws();
    return p_ < end_ && *p_ == c;
  }
  char PeekChar() {
    Ws();
    return p_ < end_ ? *p_ : '\0';
  }
  void Expect(char c) {
    Ws();
    if (p_ >= end_ || *p_ != c) Fail(QStringLiteral("esperado '%1'").arg(QLatin1Char(c)));
    ++p_;
  }
  bool Accept(char c) {
    Ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  [[noreturn]] void Fail(const QString& what) const {
    throw Error{QStringLiteral("JSON inválido na posição %1: %2.").arg(p_ - begin_).arg(what)};
  }

  // A string at the cursor. raw/rawLen give the bytes between the quotes when the string
  // has no escape (for sharing equal texts), else raw is null.
  QString String(const char** raw = nullptr, size_t* rawLen = nullptr) {
    Expect('"');
    const char* start = p_;
    unsigned char high = 0;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c < 0x20) Fail(QStringLiteral("caractere de controle em texto"));
      high |= c;
      ++p_;
    }
    if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
    if (*p_ == '"') {
      if (raw) {
        *raw = start;
        *rawLen = static_cast<size_t>(p_ - start);
      }
      ++p_;
      const qsizetype n = p_ - 1 - start;
      return (high & 0x80) ? QString::fromUtf8(start, n) : QString::fromLatin1(start, n);
    }
    if (raw) *raw = nullptr;
    std::string buf(start, p_);
    while (true) {
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      char c = *p_++;
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20)
        Fail(QStringLiteral("caractere de controle em texto"));
      if (c != '\\') {
        buf += c;
        continue;
      }
      if (p_ >= end_) Fail(QStringLiteral("texto sem fim"));
      char e = *p_++;
      switch (e) {
        case '"':
          buf += '"';
          break;
        case '\\':
          buf += '\\';
          break;
        case '/':
          buf += '/';
          break;
        case 'b':
          buf += '\b';
          break;
        case 'f':
          buf += '\f';
          break;
        case 'n':
          buf += '\n';
          break;
        case 'r':
          buf += '\r';
          break;
        case 't':
          buf += '\t';
          break;
        case 'u': {
          char32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && p_ + 1 < end_ && p_[0] == '\\' && p_[1] == 'u') {
            p_ += 2;
            char32_t lo = Hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            else {
              AppendUtf8(buf, 0xFFFD);
              cp = lo;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          AppendUtf8(buf, cp);
          break;
        }
        default:
          Fail(QStringLiteral("escape inválido"));
      }
    }
    return QString::fromUtf8(buf.data(), static_cast<qsizetype>(buf.size()));
  }

  // A number at the cursor (JSON grammar).
  double Number() {
    Ws();
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9')) Fail(QStringLiteral("número inválido"));
    while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' ||
                         *p_ == '+' || *p_ == '-'))
      ++p_;
    double v = 0;
    auto res = std::from_chars(start, p_, v);
    if (res.ec != std::errc() || res.ptr != p_) Fail(QStringLiteral("número inválido"));
    return v;
  }

  void Literal(const char* word) {
    Ws();
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
      Fail(QStringLiteral("valor inválido"));
    p_ += n;
  }

  // Skips any value.
  void Skip(int depth = 0) {
    if (depth > 256) Fail(QStringLiteral("aninhamento excessivo"));
    char c = PeekChar();
    switch (c) {
      case '"':
        String();
        return;
      case '{':
        ++p_;
        if (Accept('}')) return;
        do {
          String();
          Expect(':');
          Skip(depth + 1);
        } while (Accept(','));
        Expect('}');
        return;
      case '[':
        ++p_;
        if (Accept(']')) return;
        do Skip(depth + 1);
        while (Accept(','));
        Expect(']');
        return;
      case 't':
        Literal("true");
        return;
      case 'f':
        Literal("false");
        return;
      case 'n':
        Literal("null");
        return;
      default:
        Number();
        return;
    }
  }

 private:
  char32_t Hex4() {
    if (end_ - p_ < 4) Fail(QStringLiteral("escape \\u incompleto"));
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char h = *p_++;
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= h - '0';
      else if (h >= 'a' && h <= 'f')
        v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        v |= h - 'A' + 10;
      else
        Fail(QStringLiteral("escape \\u inválido"));
    }
    return v;
  }
  static void AppendUtf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

void TClientDataSet::LoadFromJson(QByteArrayView json) {
  if (d_->fields.empty()) d_->Refuse(QStringLiteral("nenhum campo declarado."));
  JsonReader in(json.data(), json.data() + json.size());
  std::vector<RowPtr> newRows;
  RowAllocator alloc(4096);
  try {
    // Top level: find "fields" and "rows" (any order; other members skipped).
    std::vector<std::pair<QString, QString>> descriptors;
    bool haveFields = false;
    const char* rowsAt = nullptr;
    in.Expect('{');
    if (!in.Accept('}')) {
      do {
        const QString key = in.String();
        in.Expect(':');
        if (key == QLatin1String("fields")) {
          haveFields = true;
          descriptors.clear();  // a repeated member: the last one counts, as in QJsonObject
          in.Expect('[');
          if (!in.Accept(']')) {
            do {
              QString name, type;
              in.Expect('{');
              if (!in.Accept('}')) {
                do {
                  const QString k = in.String();
                  in.Expect(':');
                  if ((k == QLatin1String("name") || k == QLatin1String("type")) && in.Peek('"'))
                    (k == QLatin1String("name") ? name : type) = in.String();
                  else
                    in.Skip();
                } while (in.Accept(','));
                in.Expect('}');
              }
              descriptors.emplace_back(name, type);
            } while (in.Accept(','));
            in.Expect(']');
          }
        } else if (key == QLatin1String("rows")) {
          in.Ws();
          rowsAt = in.pos();
          in.Skip();
        } else {
          in.Skip();
        }
      } while (in.Accept(','));
      in.Expect('}');
    }
    in.Ws();
    if (in.pos() != json.data() + json.size()) in.Fail(QStringLiteral("texto após o pacote"));
    if (!haveFields) d_->Refuse(QStringLiteral("falta a lista 'fields'."));
    if (!rowsAt || *rowsAt != '[') d_->Refuse(QStringLiteral("falta a lista 'rows'."));
    const std::vector<int> map = d_->MapFields(descriptors);
    const int nf = FieldCount();
    const int width = static_cast<int>(descriptors.size());
    // Declared field of each packet column, -1 when not declared.
    std::vector<int> fieldOf(width, -1);
    for (int i = 0; i < nf; ++i) fieldOf[map[i]] = i;
    std::vector<TFieldType> types(nf);
    std::vector<int> sizes(nf);
    for (int i = 0; i < nf; ++i) {
      types[i] = d_->fields[i]->DataType();
      sizes[i] = d_->fields[i]->Size();
    }
    // Equal consecutive texts of a column share one string.
    std::vector<QString> previous(nf);
    std::vector<std::string> previousRaw(nf);

    in.seek(rowsAt);
    in.Expect('[');
    qsizetype r = 0;
    if (!in.Accept(']')) {
      do {
        ++r;
        if (!in.Peek('[')) d_->Refuse(QStringLiteral("a linha %1 não é uma lista.").arg(r));
        in.Expect('[');
        RowPtr row = alloc.New();
        Values& v = row->v;
        v.resize(nf);
        int col = 0;
        if (!in.Accept(']')) {
          do {
            const int i = col < width ? fieldOf[col] : -1;
            ++col;
            if (i < 0) {
              in.Skip();
              continue;
            }
            const char c = in.PeekChar();
            if (c == 'n') {
              in.Literal("null");
              continue;
            }
            bool fits = false;
            switch (types[i]) {
              case TFieldType::ftString:
                if (c == '"') {
                  const char* raw = nullptr;
                  size_t rawLen = 0;
                  const char* at = in.pos();
                  // Fast path: same bytes as the previous row's text of this column.
                  const std::string& pr = previousRaw[i];
                  if (!pr.empty() &&
                      json.data() + json.size() - at > static_cast<qsizetype>(pr.size() + 1) &&
                      std::memcmp(at + 1, pr.data(), pr.size()) == 0 && at[pr.size() + 1] == '"') {
                    in.seek(at + pr.size() + 2);
                    v[i] = previous[i];
                    fits = true;
                    break;
                  }
                  QString s = in.String(&raw, &rawLen);
                  if (sizes[i] > 0 && s.size() > sizes[i])
                    d_->Refuse(
                        QStringLiteral("na linha %1 o valor do campo '%2' excede o tamanho %3.")
                            .arg(r)
                            .arg(d_->fields[i]->FieldName())
                            .arg(sizes[i]));
                  if (!s.isEmpty()) {
                    if (raw && rawLen <= 8) {
                      previousRaw[i].assign(raw, rawLen);
                      previous[i] = s;
                    } else {
                      previousRaw[i].clear();
                    }
                    v[i] = std::move(s);
                  }
                  fits = true;
                }
                break;
              case TFieldType::ftDateTime:
              case TFieldType::ftFloat:
                if (c == '-' || (c >= '0' && c <= '9')) {
                  v[i] = in.Number();
                  fits = true;
                }
                break;
              case TFieldType::ftInteger:
                if (c == '-' || (c >= '0' && c <= '9')) {
                  double dv = in.Number();
                  if (dv == std::trunc(dv) && dv >= std::numeric_limits<int>::min() &&
                      dv <= std::numeric_limits<int>::max()) {
                    v[i] = static_cast<int>(dv);
                    fits = true;
                  }
                }
                break;
            }
            if (!fits) {
              if (c != '"' && c != '-' && !(c >= '0' && c <= '9') && c != 't' && c != 'f' &&
                  c != '[' && c != '{')
                in.Fail(QStringLiteral("valor inválido"));
              d_->Refuse(QStringLiteral("na linha %1 o valor do campo '%2' não é do tipo '%3'.")
                             .arg(r)
                             .arg(d_->fields[i]->FieldName(), FieldTypeName(types[i])));
            }
          } while (in.Accept(','));
          in.Expect(']');
        }
        if (col != width)
          d_->Refuse(QStringLiteral("a linha %1 tem %2 valores; esperados %3.")
                         .arg(r)
                         .arg(col)
                         .arg(width));
        newRows.push_back(std::move(row));
      } while (in.Accept(','));
      in.Expect(']');
    }
  } catch (const JsonReader::Error& e) {
    d_->Refuse(e.why);
  }
  d_->Install(std::move(newRows));
}

QJsonObject TClientDataSet::DataPacket() const {
  QJsonArray rows;
  const bool inserting = state_ == TDataSetState::dsInsert;
  for (size_t i = 0; i < d_->rows.size(); ++i) {
    if (inserting && static_cast<int>(i) == d_->cur) continue;
    rows.append(ToJsonArray(d_->fields, d_->rows[i]->v));
  }
  return QJsonObject{{QStringLiteral("fields"), FieldDefs()}, {QStringLiteral("rows"), rows}};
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

bool TClientDataSet::Locate(const QString& keyFields, const QVariantList& values,
                            TLocateOptions options) {
  d_->CheckActive();
  const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
  if (names.isEmpty())
    throw EDatabaseError(d_->Prefix() + QStringLiteral("Locate sem campos-chave."));
  if (names.size() != values.size())
    throw EDatabaseError(
        d_->Prefix() +
        QStringLiteral("Locate com %1 campos e %2 valores.").arg(names.size()).arg(values.size()));
  struct Key {
    int field;
    TFieldType type;
    QVariant target;  // stored form, or null
    bool impossible = false;
  };
  std::vector<Key> keys;
  for (int i = 0; i < names.size(); ++i) {
    TField& f = FieldByName(names[i].trimmed());
    Key k{f.Index(), f.DataType(), {}};
    switch (ToStored(f.DataType(), f.Size(), values[i], k.target, false)) {
      case Convert::Ok:
        break;
      case Convert::Null:
        k.target = QVariant();
        break;
      case Convert::Fail:
        k.impossible = true;
        break;
    }
    keys.push_back(std::move(k));
  }
  const bool ci = options & static_cast<int>(TLocateOption::loCaseInsensitive);
  const bool partial = options & static_cast<int>(TLocateOption::loPartialKey);
  const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;

  quint64 gen = d_->generation;
  CheckBrowseMode();
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return false;
  d_->Fire(BeforeScroll);
  if (gen != d_->generation || state_ != TDataSetState::dsBrowse) return false;

  // All keys must match, so they are tested cheapest and likeliest to differ first: numbers,
  // then texts from the last key to the first (the leading keys of the screens' lists, such
  // as the company code, are the same on every row).
  std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    return (x.type != TFieldType::ftString) > (y.type != TFieldType::ftString);
  });
  {
    auto firstText = std::find_if(keys.begin(), keys.end(),
                                  [](const Key& k) { return k.type == TFieldType::ftString; });
    std::reverse(firstText, keys.end());
  }
  int found = -1;
  bool impossible =
      std::any_of(keys.begin(), keys.end(), [](const Key& k) { return k.impossible; });
  if (!impossible) {
    const auto& rows = d_->rows;
    const int n = static_cast<int>(rows.size());
    const size_t nk = keys.size();
    for (int r = 0; r < n; ++r) {
      const Values& v = rows[r]->v;
      bool match = true;
      for (size_t ki = 0; ki < nk && match; ++ki) {
        const Key& k = keys[ki];
        const QVariant& a = v[k.field];
        if (!k.target.isValid()) {
          match = !a.isValid();
          continue;
        }
        if (!a.isValid()) {
          match = false;
          continue;
        }
        switch (k.type) {
          case TFieldType::ftString: {
            const QString& s = *static_cast<const QString*>(a.constData());
            const QString& t = *static_cast<const QString*>(k.target.constData());
            if (partial)
              match = s.startsWith(t, cs);
            else if (s.size() != t.size())
              match = false;
            else if (s.constData() == t.constData())
              match = true;
            else
              match = ci ? s.compare(t, Qt::CaseInsensitive) == 0 : s == t;
            break;
          }
          case TFieldType::ftDateTime:
            match = std::fabs(*static_cast<const double*>(a.constData()) -
                              *static_cast<const double*>(k.target.constData())) < 5e-9;
            break;
          case TFieldType::ftFloat:
            match = *static_cast<const double*>(a.constData()) ==
                    *static_cast<const double*>(k.target.constData());
            break;
          case TFieldType::ftInteger:
            match = *static_cast<const int*>(a.constData()) ==
                    *static_cast<const int*>(k.target.constData());
            break;
        }
      }
      if (match) {
        found = r;
        break;
      }
    }
  }
  if (found < 0) return false;
  if (found != d_->cur) {
    d_->SetCursor(found);
    d_->Notify(Impl::Ev::Scrolled);
  }
  d_->bof = d_->eof = false;
  d_->Fire(AfterScroll);
  return true;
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

// ---------------------------------------------------------------------------------------
// Painting, controls, sources

TClientDataSet::DisplayRecordScope::DisplayRecordScope(const TClientDataSet& dataSet, int row)
    : dataSet_(&dataSet), previous_(dataSet.d_->displayRow) {
  dataSet.d_->displayRow = row < 0 ? -1 : row;
}

TClientDataSet::DisplayRecordScope::~DisplayRecordScope() {
  dataSet_->d_->displayRow = previous_;
}

void TClientDataSet::DisableControls() {
  if (d_->disableCount++ == 0) {
    d_->disabledActive = Active();
    d_->disabledState = state_;
    d_->pendingNotify = false;
  }
}

void TClientDataSet::EnableControls() {
  if (d_->disableCount == 0) return;
  if (--d_->disableCount > 0) return;
  const bool activeChanged = d_->disabledActive != Active();
  const bool stateChanged = d_->disabledState != state_;
  d_->pendingNotify = false;
  if (activeChanged)
    d_->Notify(Impl::Ev::Active);
  else if (stateChanged)
    d_->Notify(Impl::Ev::State);
  if (Active()) d_->Notify(Impl::Ev::Changed);
}

bool TClientDataSet::ControlsDisabled() const {
  return d_->disableCount > 0;
}

void TClientDataSet::AttachDataSource(TDataSource* source) {
  if (source && !Contains(d_->sources, source)) d_->sources.push_back(source);
}

void TClientDataSet::DetachDataSource(TDataSource* source) {
  auto& s = d_->sources;
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

}  // namespace ps
