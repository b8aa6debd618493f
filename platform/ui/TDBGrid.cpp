// The data-aware grid.

#include "ui/TDBGrid.h"

#include "common/Dialogs.h"
#include "common/MaskUtils.h"
#include "ui/Guard.h"
#include "ui/UiUtils.h"
#include "ui/VirtualKeys.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace ps {

// ---------------------------------------------------------------- model

// Rows are cached and change only through a reset, so the view never sees a row count
// that moved without a signal, whatever the dataset does in between.
class TDBGrid::Model : public QAbstractTableModel {
 public:
  // The grid owns the model and the model reads back through it: columns, current line and mark
  // come from the grid, cell text from its dataset. Only the two counts are kept here.
  explicit Model(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : rows_;
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : columns_;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
    // The column can be without a field, when there is no dataset or the name is not found in it;
    // such a cell gives nothing for any role.
    TField* field = FieldAt(index.column());
    if (!field) return {};
    if (role == Qt::TextAlignmentRole) {
      bool number =
          field->DataType() == TFieldType::ftFloat || field->DataType() == TFieldType::ftInteger;
      return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role == Qt::BackgroundRole || role == Qt::ToolTipRole ||
        role == Qt::AccessibleDescriptionRole) {
      // The mark belongs to the record being edited, so only the current line is tinted and
      // carries the reason as its tool tip.
      if (grid_->mark_.isEmpty() || index.row() != grid_->CurrentLine()) return {};
      if (role == Qt::BackgroundRole) return QColor(255, 214, 153);
      return grid_->mark_;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    TClientDataSet* ds = grid_->DataSet();
    // An empty dataset still gets one row from the grid. Row 0 is then not below RecordCount() 0,
    // and the cell stays blank instead of reading a record that isn't there.
    if (!ds || !ds->Active() || index.row() >= ds->RecordCount()) return {};
    // Painting can't show an error box; a failing get-text handler paints an empty cell.
    try {
      // The field object is shared by all rows, so the scope selects the record it reads for the
      // length of this call. The text must be fetched before the scope ends.
      TClientDataSet::DisplayRecordScope scope(*ds, index.row());
      return role == Qt::DisplayRole ? field->DisplayText() : field->Text();
    } catch (...) {
      return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // A mark outranks the state signs: a marked line shows "!" even while the dataset is in dsEdit
    // or dsInsert.
    const bool marked =
        orientation == Qt::Vertical && section == grid_->CurrentLine() && !grid_->mark_.isEmpty();
    if (marked && role == Qt::ToolTipRole) return grid_->mark_;
    if (role != Qt::DisplayRole) return {};
    if (marked) return QStringLiteral("!");
    if (orientation == Qt::Horizontal) {
      if (section < 0 || section >= columns_) return {};
      return grid_->Column(section).Title();
    }
    if (section != grid_->CurrentLine()) return QString();
    TClientDataSet* ds = grid_->DataSet();
    if (!ds || !ds->Active()) return QString();
    switch (ds->State()) {
      case TDataSetState::dsInsert:
        return QStringLiteral("*");
      case TDataSetState::dsEdit:
        return QStringLiteral("I");
      default:
        return QStringLiteral("\u25B6");
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The view's edit() refuses a cell without this flag, so an editor can open only on the
    // dataset's current record and in a column that may be edited.
    if (index.row() == grid_->CurrentLine() && grid_->CanEditColumn(index.column()))
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant&, int role) override {
    if (role != Qt::EditRole || !index.isValid()) return false;
    // The value passed in is ignored. UpdateData() reads the grid's open editor itself, since the
    // text has to go through the field's mask first.
    return GuardCall([&] { grid_->UpdateData(); });
  }

  // The counts change between the begin and end signals, so the view drops its old indexes before
  // it sees the new size.
  void Reset(int rows, int columns) {
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    endResetModel();
  }
  void RefreshAll() {
    // With no rows or no columns there is no valid corner index to report, so nothing is emitted.
    if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

 private:
  TField* FieldAt(int column) const {
    // The grid's column list can be shorter than the cached count until the next Reset, as when
    // BuildDefaultColumns() has just cleared it, hence the test against the live count.
    return column < grid_->ColumnCount() ? grid_->Column(column).Field() : nullptr;
  }
  TDBGrid* grid_;
  int rows_ = 0;
  int columns_ = 0;
};

// ---------------------------------------------------------------- delegate

class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("edtCelula"));
    editor->setFrame(false);
    // A mask sets its own length, so the field size limits the editor only for string fields
    // without one.
    if (TField* field = grid_->Column(index.column()).Field()) {
      if (!field->EditMask.isEmpty())
        editor->setInputMask(ToQtInputMask(field->EditMask));
      else if (field->DataType() == TFieldType::ftString && field->Size() > 0)
        editor->setMaxLength(field->Size());
      editor->setAccessibleName(grid_->Column(index.column()).Title());
    }
    // Registers the editor with the grid. OpenEditor() looks at editor_ right after edit() to
    // learn whether an editor really opened.
    grid_->EditorCreated(editor, index.column());
    return editor;
  }

  // Only when the editor opens: the view calls this again on every dataChanged, which
  // would throw away what the user is typing. Later field changes come through the link.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (editor->property("psLoaded").toBool()) return;
    editor->setProperty("psLoaded", true);
    auto* le = static_cast<QLineEdit*>(editor);
    QString text;
    GuardCall([&] {
      if (TField* field = grid_->Column(index.column()).Field()) text = field->Text();
    });
    // setText does not emit textEdited, so loading the value leaves editorModified_ false and an
    // untouched editor writes nothing back.
    le->setText(text);
    le->selectAll();
  }

  void setModelData(QWidget*, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, QVariant(), Qt::EditRole);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // The grid forgets the pointer before the base class schedules the widget for deletion.
    grid_->EditorDestroyed(editor);
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    QRect r = option.rect;
    // Leaves a square at the right end for the ellipsis button. In a row 18 pixels high the editor
    // gives up 18 pixels, the width PositionEditButton() then uses; in higher rows the button
    // stops at 20.
    if (grid_->HasEllipsis(index.column())) r.setRight(r.right() - r.height());
    editor->setGeometry(r);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    // Every key press in the editor goes to the grid first. True keeps it from the line edit, and
    // the delegate's own handling of Enter, Tab and Escape is never reached.
    if (event->type() == QEvent::KeyPress) return grid_->EditorKey(static_cast<QKeyEvent*>(event));
    // The editor keeps its text when the focus leaves it: the grid writes it when the
    // focus leaves the grid, and a modal dialog opening is no reason to lose it.
    if (event->type() == QEvent::FocusOut) return false;
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  TDBGrid* grid_;
};

// ---------------------------------------------------------------- data link

class TDBGrid::Link : public TDataLink {
 public:
  // Passes each dataset notification on to the grid and keeps no state. UpdateData is the one that
  // asks for something: it has the grid write the open editor's text to the field.
  explicit Link(TDBGrid* grid) : grid_(grid) {}
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override { grid_->LinkDataSetChanged(); }
  void DataSetScrolled() override { grid_->LinkScrolled(); }
  void RecordChanged(TField* field) override { grid_->LinkRecordChanged(field); }
  void StateChanged() override { grid_->LinkStateChanged(); }
  void UpdateData() override { grid_->UpdateData(); }
  void FocusControl(TField& field) override { grid_->LinkFocusControl(field); }

 private:
  TDBGrid* grid_;
};

// ---------------------------------------------------------------- columns

TColumn::TColumn(TDBGrid* grid, QString fieldName, QString title, int width)
    : grid_(grid), fieldName_(std::move(fieldName)), title_(std::move(title)), width_(width) {}

void TColumn::SetButtonStyle(TColumnButtonStyle style) {
  buttonStyle_ = style;
  // The column may be the selected one, so the button is shown or hidden at once rather than at
  // the next Sync().
  grid_->PositionEditButton();
}

void TColumn::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
}

TField* TColumn::Field() const {
  // Looked up by name on each call, so a column can exist before its dataset does and holds no
  // field pointer across a change of dataset. Callers must expect null.
  TClientDataSet* ds = grid_->DataSet();
  return ds ? ds->FindField(fieldName_) : nullptr;
}

// ---------------------------------------------------------------- grid

TDBGrid::TDBGrid(QWidget* parent, const QString& name)
    : QTableView(parent),
      TFocusEvents(this, false),
      link_(std::make_unique<Link>(this)),
      model_(new Model(this)),
      delegate_(new Delegate(this)) {
  SetNameIfAny(this, name);
  setModel(model_);
  setItemDelegate(delegate_);
  // No Qt trigger opens an editor; OpenEditor() does, after its own checks.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::StrongFocus);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  // A child of the viewport, because visualRect(), which places it, gives viewport coordinates.
  editButton_ = new QToolButton(viewport());
  editButton_->setObjectName(QStringLiteral("btnEdicao"));
  editButton_->setText(QStringLiteral("..."));
  editButton_->setAccessibleName(QStringLiteral("Pesquisar"));
  editButton_->setToolTip(QStringLiteral("Pesquisar"));
  // Clicking the button must not take the focus from the cell editor.
  editButton_->setFocusPolicy(Qt::NoFocus);
  editButton_->hide();
  connect(editButton_, &QToolButton::clicked, this, [this] { EditButtonClick(); });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            // A width the user dragged, kept in design pixels like the laid-out ones.
            if (!applyingWidths_ && section < ColumnCount())
              columns_[section]->width_ = PixelsToDesign(font(), size);
            PositionEditButton();
          });
  // Applies the default options. It has to follow the creation of the button, since SetOptions()
  // ends in Sync(), which positions it.
  SetOptions(options_);
}

TDBGrid::~TDBGrid() {
  // Cleared first so that a notification raised while the link detaches finds no editor to flush
  // or close. Detaching here, in the destructor body, keeps the members alive for such a call.
  editor_ = nullptr;
  link_->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
  return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  // Called directly so that columns and rows are rebuilt for the new source whatever the link
  // itself reports.
  LinkActiveChanged();
}

TClientDataSet* TDBGrid::DataSet() const {
  return link_->DataSet();
}

TColumn& TDBGrid::AddColumn(const QString& fieldName, const QString& title, int width) {
  // The first column added by hand throws away the ones built from the dataset and ends automatic
  // building, so the two kinds never mix.
  if (defaultColumns_) {
    columns_.clear();
    defaultColumns_ = false;
  }
  // The title falls back to the field's display label and then to the field name. The label is
  // found only if the dataset is already connected at this point.
  QString t = title;
  if (t.isEmpty())
    if (TClientDataSet* ds = DataSet())
      if (TField* f = ds->FindField(fieldName)) t = f->DisplayLabel;
  columns_.push_back(std::make_unique<TColumn>(this, fieldName, t.isEmpty() ? fieldName : t,
                                               width > 0 ? width : 64));
  Reset();
  // Each column is allocated on its own, so the reference stays good while later calls grow the
  // list.
  return *columns_.back();
}

void TDBGrid::BuildDefaultColumns() {
  if (!defaultColumns_) return;
  columns_.clear();
  TClientDataSet* ds = DataSet();
  if (!ds) return;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField& f = ds->Fields(i);
    if (!f.Visible) continue;
    // Width in characters: DisplayWidth, else the field size, else 10. The label sets a minimum: a
    // field of size 2 with a label of 9 letters gets 9 characters, times the digit width, plus 8
    // for padding.
    int chars = f.DisplayWidth > 0 ? f.DisplayWidth : (f.Size() > 0 ? f.Size() : 10);
    columns_.push_back(std::make_unique<TColumn>(
        this, f.FieldName(), f.DisplayLabel.isEmpty() ? f.FieldName() : f.DisplayLabel,
        qMax(chars, f.DisplayLabel.size()) * kDesignDigitWidth + 8));
  }
}

void TDBGrid::SetSelectedIndex(int index) {
  if (index < 0 || index >= ColumnCount() || index == selected_) return;
  // Pending text is written before the column changes; if that throws, the selection stays. Unlike
  // ChangeColumn(), this path fires neither OnColExit nor OnColEnter.
  if (editor_) {
    UpdateData();
    CloseEditor();
  }
  selected_ = index;
  Sync();
}

TField* TDBGrid::SelectedField() const {
  return selected_ < ColumnCount() ? columns_[selected_]->Field() : nullptr;
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  horizontalHeader()->setVisible(options & dgTitles);
  verticalHeader()->setVisible(options & dgIndicator);
  // QTableView has a single grid switch, so either option draws both sets of lines.
  setShowGrid(options & (dgColLines | dgRowLines));
  // Has to agree with HandleKey(), which takes Tab only under dgTabs. With navigation off the view
  // lets Tab move the focus to the next control.
  setTabKeyNavigation(options & dgTabs);
  setSelectionBehavior((options & dgRowSelect) ? SelectRows : SelectItems);
  horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                                      : QHeaderView::Fixed);
  Sync();
}

void TDBGrid::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
}

// ---- link notifications

void TDBGrid::LinkActiveChanged() {
  // A mark speaks of one record under edit, so it does not outlive the dataset's activation or
  // closing.
  mark_.clear();
  BuildDefaultColumns();
  Reset();
}

void TDBGrid::LinkDataSetChanged() {
  if (keepEditor_) {  // our own Edit/Append while the user types: keep the editor
    Sync();
    return;
  }
  Reset();
}

void TDBGrid::LinkScrolled() {
  // Left open when the move comes from the grid's own switch to editing or from writing the
  // editor's text, as the user is still in that cell.
  if (!keepEditor_ && !flushing_) CloseEditor();
  Sync();
}

void TDBGrid::LinkRecordChanged(TField* field) {
  // A field changed by code while the editor shows it, untouched: show the new value.
  if (editor_ && !editorModified_ && !flushing_ && editorColumn_ < ColumnCount() &&
      (!field || columns_[editorColumn_]->Field() == field)) {
    QString text;
    GuardCall([&] {
      if (TField* f = columns_[editorColumn_]->Field()) text = f->Text();
    });
    // A null field means any of them may have changed. Since setText does not count as typing, the
    // editor stays untouched and follows later changes too.
    editor_->setText(text);
  }
  Sync();
}

void TDBGrid::MarkLineInEdit(const QString& why) {
  TClientDataSet* ds = DataSet();
  // Outside editing there is no line to mark, and the call clears the mark instead.
  mark_ = ds && ds->IsEditing() ? why : QString();
  model_->RefreshAll();
}

void TDBGrid::LinkStateChanged() {
  TClientDataSet* ds = DataSet();
  // The mark lasts until the dataset leaves editing, by whatever way it does.
  if (!mark_.isEmpty() && !(ds && ds->IsEditing())) {
    mark_.clear();
    model_->RefreshAll();
  }
  // Once the record is no longer being edited the editor has nothing to write to. The two flags
  // except state changes the grid itself sets off in EnsureEditing() and UpdateData().
  if (ds && !ds->IsEditing() && !flushing_ && !keepEditor_) CloseEditor();
  Sync();
}

void TDBGrid::LinkFocusControl(TField& field) {
  int col = IndiceCol(*this, field.FieldName());
  if (col < 0) return;
  // Focus comes first, then the column, which may write and close an editor open elsewhere in the
  // grid.
  if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
  SetSelectedIndex(col);
}

// ---- editor

void TDBGrid::EditorCreated(QLineEdit* editor, int column) {
  editor_ = editor;
  editorColumn_ = column;
  editorModified_ = false;
  // textEdited reports typing and not setText, so editorModified_ stands for input by the user and
  // not for a value loaded from the field.
  connect(editor, &QLineEdit::textEdited, this, [this] { editorModified_ = true; });
}

void TDBGrid::EditorDestroyed(QWidget* editor) {
  if (editor_ == editor) {
    editor_ = nullptr;
    editorModified_ = false;
  }
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Forgets the editor before the base class hides and releases it, so nothing reached from there
  // uses a closing widget.
  if (editor_ == editor) {
    editor_ = nullptr;
    editorModified_ = false;
  }
  QTableView::closeEditor(editor, hint);
}

QString TDBGrid::EditorValue() const {
  if (!editor_) return {};
  TField* field = editorColumn_ < ColumnCount() ? columns_[editorColumn_]->Field() : nullptr;
  QString mask = field ? field->EditMask : QString();
  // Without a mask the text is the value. With one, blankness is tested before conversion, so an
  // editor showing only literals gives an empty value.
  if (mask.isEmpty()) return editor_->text();
  if (MaskTextIsBlank(mask, editor_->displayText())) return {};
  return MaskTextToValue(mask, editor_->displayText());
}

void TDBGrid::UpdateData() {
  // flushing_ also stops re-entry: setting the field can notify the link, which may ask for the
  // editor's data again.
  if (!editor_ || !editorModified_ || flushing_) return;
  TField* field = editorColumn_ < ColumnCount() ? columns_[editorColumn_]->Field() : nullptr;
  if (!field) return;
  QScopedValueRollback<bool> flag(flushing_, true);
  field->SetText(EditorValue());
  // Reached only if SetText() did not throw. After a refused value the flag stays set, so the text
  // remains pending and is tried again at the next write.
  editorModified_ = false;
}

// Drops whatever the editor holds. A caller that wants to keep the text calls UpdateData() first.
void TDBGrid::CloseEditor() {
  if (!editor_) return;
  QLineEdit* editor = editor_;
  bool hadFocus = editor->hasFocus();
  // Set to null before the view closes the widget, since losing the focus can call back into the
  // grid.
  editor_ = nullptr;
  editorModified_ = false;
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  // The focus returns to the grid, or it would wander off with the widget and look like leaving
  // the grid.
  if (hadFocus) setFocus(Qt::OtherFocusReason);
}

void TDBGrid::OpenEditor(QChar initial) {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !CanEditColumn(selected_)) return;
  // Brings the row count and the current index in line with the dataset, so that the index below
  // refers to the current record.
  Sync();
  QModelIndex index = model_->index(CurrentLine(), selected_);
  if (!index.isValid()) return;
  if (!editor_) edit(index);
  // edit() can refuse the cell; then createEditor() never ran and there is nothing to focus.
  if (!editor_) return;
  editor_->setFocus(Qt::OtherFocusReason);
  if (!initial.isNull()) {
    // The typed character replaces the content: typing 5 on an unmasked cell showing 120 leaves 5,
    // marked as modified so that UpdateData() writes it.
    editor_->selectAll();
    editor_->insert(QString(initial));
    editorModified_ = true;
  }
  PositionEditButton();
}

bool TDBGrid::EnsureEditing() {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !CanEditColumn(selected_)) return false;
  if (ds->IsEditing()) return true;
  // Edit() and Append() send notifications that would otherwise close the editor the user is
  // typing in. The flag is restored on a throw as well.
  QScopedValueRollback<bool> flag(keepEditor_, true);
  // In an empty dataset the visible row stands for no record, so editing it means appending one.
  // The row count is 1 before and after, so the model needs no reset.
  if (ds->IsEmpty())
    ds->Append();
  else
    ds->Edit();
  return ds->IsEditing();
}

// ---- rules

bool TDBGrid::CanModify() const {
  TClientDataSet* ds = DataSet();
  return ds && ds->Active() && (options_ & dgEditing) && !readOnly_ && isEnabled();
}

bool TDBGrid::CanEditColumn(int column) const {
  if (!CanModify() || column < 0 || column >= ColumnCount()) return false;
  // Four conditions meet here: the grid may modify, the column has a field, and neither the field
  // nor the column is read-only.
  const TColumn& c = *columns_[column];
  TField* field = c.Field();
  return field && !field->ReadOnly && !c.ReadOnly();
}

bool TDBGrid::HasEllipsis(int column) const {
  return column >= 0 && column < ColumnCount() && columns_[column]->ButtonStyle() == cbsEllipsis;
}

int TDBGrid::CurrentLine() const {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return -1;
  return qMax(0, ds->CurrentRow());
}

int TDBGrid::PageRows() const {
  int h = verticalHeader()->defaultSectionSize();
  // One row fewer than fits, so a line of the old page stays in sight: 200 pixels with rows of 20
  // give 10 - 1 = 9. At least 1, so that paging moves even in a tiny grid.
  return qMax(1, viewport()->height() / qMax(1, h) - 1);
}

// ---- operations

void TDBGrid::MoveBy(int delta) {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active() || delta == 0) return;
  // This pair opens the other moves as well. UpdateData() has to come first, as CloseEditor()
  // drops the text; if it throws, the record does not move and the editor stays open.
  UpdateData();
  CloseEditor();
  // Longer moves are clamped to record numbers 1 to RecordCount(): from 95 of 100, a page of 9
  // lands on 100 and not on 104.
  if (delta == -1)
    ds->Prior();
  else if (delta == 1)
    ds->Next();
  else if (!ds->IsEmpty())
    ds->SetRecNo(qBound(1, ds->RecNo() + delta, ds->RecordCount()));
}

void TDBGrid::JumpTo(bool first) {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  UpdateData();
  CloseEditor();
  if (first)
    ds->First();
  else
    ds->Last();
}

void TDBGrid::MoveDown() {
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  UpdateData();
  CloseEditor();
  // Worked out after the pending text is written, because that can change the dataset.
  bool last = ds->IsEmpty() || ds->CurrentRow() >= ds->RecordCount() - 1;
  if (!last) {
    ds->Next();
    return;
  }
  if (!CanModify()) return;
  if (ds->State() == TDataSetState::dsInsert && !ds->Modified()) return;  // nothing to keep
  // Comes before Append() so that a refusal thrown here leaves the user on the current record with
  // no new one added.
  ds->CheckBrowseMode();
  ds->Append();
}

void TDBGrid::MoveToRow(int row) {
  TClientDataSet* ds = DataSet();
  // The blank row of an empty dataset is refused here too: row 0 is not below a record count of 0.
  if (!ds || !ds->Active() || row == ds->CurrentRow() || row >= ds->RecordCount()) return;
  UpdateData();
  CloseEditor();
  // View rows count from 0 and record numbers from 1, so a click on row 4 goes to record 5.
  ds->SetRecNo(row + 1);
}

void TDBGrid::ChangeColumn(int column) {
  if (column < 0 || column >= ColumnCount() || column == selected_) return;
  // Writing comes before OnColExit, so the handler sees the new field value with the old column
  // still selected. A throw in either step leaves the editor open.
  UpdateData();
  if (OnColExit) OnColExit(this);  // a throw keeps the column
  CloseEditor();
  selected_ = column;
  Sync();
  if (OnColEnter) OnColEnter(this);
}

void TDBGrid::TabForward() {
  if (selected_ < ColumnCount() - 1) {
    ChangeColumn(selected_ + 1);
    return;
  }
  TClientDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  bool last = ds->IsEmpty() || ds->CurrentRow() >= ds->RecordCount() - 1;
  if (last && !(CanModify() && !(ds->State() == TDataSetState::dsInsert && !ds->Modified())))
    return;
  UpdateData();
  if (OnColExit) OnColExit(this);
  // The column wraps only after the record has moved. If the move throws, the selection stays in
  // the last column and OnColEnter is not called.
  MoveDown();
  selected_ = 0;
  Sync();
  if (OnColEnter) OnColEnter(this);
}

void TDBGrid::TabBack() {
  if (selected_ > 0) {
    ChangeColumn(selected_ - 1);
    return;
  }
  TClientDataSet* ds = DataSet();
  // In the first cell of the first record there is nowhere to go back to, so the focus leaves the
  // grid.
  if (!ds || !ds->Active() || ds->CurrentRow() <= 0 || ColumnCount() == 0) {
    LeaveBackwards();
    return;
  }
  UpdateData();
  if (OnColExit) OnColExit(this);
  // The wrap upward ends in the last column: with 4 columns, going back from column 0 selects
  // column 3 of the record above.
  MoveBy(-1);
  selected_ = ColumnCount() - 1;
  Sync();
  if (OnColEnter) OnColEnter(this);
}

// Shift+Tab in the first cell has no cell to go to: it leaves the grid for the control before
// it, as a table view does, so that the keyboard alone gets back out of a grid that takes Tab.
void TDBGrid::LeaveBackwards() {
  // Climbs to the window or MDI child window around the grid, so the search below doesn't hand the
  // focus to another window's control.
  QWidget* scope = this;
  while (scope->parentWidget() && !scope->isWindow() && scope->windowType() != Qt::SubWindow)
    scope = scope->parentWidget();
  for (QWidget* w = previousInFocusChain(); w && w != this; w = w->previousInFocusChain()) {
    // Skips the grid's own children, which would keep the focus inside, widgets outside the scope,
    // and those that pass their focus to another. The chain is a ring, so the loop ends on coming
    // back to the grid.
    if (isAncestorOf(w) || !scope->isAncestorOf(w) || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::BacktabFocusReason);
      return;
    }
  }
}

void TDBGrid::CancelEdit() {
  // Closed without UpdateData(): Escape discards the typed text before the record's changes are
  // cancelled.
  CloseEditor();
  TClientDataSet* ds = DataSet();
  if (ds && ds->IsEditing()) ds->Cancel();
}

void TDBGrid::DeleteRecord() {
  TClientDataSet* ds = DataSet();
  // CanModify() goes first because it is also the null test for ds.
  if (!CanModify() || ds->IsEmpty()) return;
  if ((options_ & dgConfirmDelete) &&
      Dialogs().MessageDlg(QStringLiteral("Excluir registro?"), TMsgDlgType::mtConfirmation,
                           mbYes | mbNo, 0) != mrYes)
    return;
  // The pending text is dropped, not written, as its record is about to go.
  CloseEditor();
  ds->Delete();
}

void TDBGrid::EditButtonClick() {
  GuardCall([&] {
    if (OnEditButtonClick) OnEditButtonClick(this);
  });
  // The handler may have changed the record or moved to another, so the view is brought in line
  // even after it failed.
  Sync();
}

void TDBGrid::DoExit() {
  TClientDataSet* ds = DataSet();
  if (ds && ds->Active()) {
    // Leaving a new record in which nothing was entered takes it back. editorModified_ is tested
    // too, since text typed but not yet written has not reached the dataset.
    if ((options_ & dgCancelOnExit) && ds->State() == TDataSetState::dsInsert && !ds->Modified() &&
        !editorModified_) {
      CloseEditor();
      ds->Cancel();
    } else {
      UpdateData();
      CloseEditor();
    }
  }
  // Runs last, so an exit handler finds the editor's text already in the field. If UpdateData()
  // throws, it is not reached.
  TFocusEvents::DoExit();
}

// ---- keys

// Returns true when the key was used (or swallowed); false lets it go on.
bool TDBGrid::HandleKey(QKeyEvent* event, bool inEditor) {
  int vk = VirtualKeyFromQt(event->key(), event->modifiers());
  TShiftState shift = ShiftFromQt(event->modifiers());
  // Qt reports Shift+Tab as a key of its own, so the shift state is set by hand for the Tab case
  // below.
  if (event->key() == Qt::Key_Backtab) shift |= ssShift;
  if (vk != 0 && OnKeyDown) {
    QPointer<TDBGrid> self(this);
    OnKeyDown(this, vk, shift);
    // A handler swallows the key by setting it to 0; the grid then does nothing more with it.
    if (vk == 0 || !self) return true;
  }
  bool ctrl = shift & ssCtrl;
  switch (vk) {
    case VK_UP:
      MoveBy(-1);
      return true;
    case VK_DOWN:
      MoveDown();
      return true;
    case VK_PRIOR:
    case VK_NEXT:
      if (ctrl)
        JumpTo(vk == VK_PRIOR);
      else
        MoveBy(vk == VK_PRIOR ? -PageRows() : PageRows());
      return true;
    case VK_TAB:
      if (!(options_ & dgTabs) || ctrl) return false;
      if (shift & ssShift)
        TabBack();
      else
        TabForward();
      return true;
    case VK_ESCAPE:
      CancelEdit();
      return true;
    case VK_RETURN:
      // Ctrl+Enter presses the ellipsis button. Plain Enter toggles: it writes and closes an open
      // editor, or else opens one.
      if (ctrl && HasEllipsis(selected_)) {
        EditButtonClick();
      } else if (editor_) {
        UpdateData();
        CloseEditor();
      } else {
        OpenEditor(QChar());
      }
      return true;
    case VK_F2:
      if (!editor_) OpenEditor(QChar());
      return true;
    case VK_INSERT:
      if (inEditor || shift) return false;
      if (CanModify()) {
        CloseEditor();
        DataSet()->Insert();
      }
      return true;
    case VK_DELETE:
      if (ctrl) {
        DeleteRecord();
        return true;
      }
      if (!inEditor) return true;
      // False lets the line edit delete the character once the dataset is in edit state. If that
      // state can't be had, the key is swallowed and the text stays as it is.
      return !EnsureEditing();
    case VK_BACK:
      if (!inEditor) return true;
      return !EnsureEditing();
    case VK_LEFT:
    case VK_RIGHT:
      if (inEditor) return false;
      // No edge test is needed, as ChangeColumn() ignores a column out of range: Left in column 0
      // asks for -1 and nothing happens.
      ChangeColumn(selected_ + (vk == VK_LEFT ? -1 : 1));
      return true;
    case VK_HOME:
    case VK_END:
      // Within the editor these keys, like Left and Right, move the text cursor.
      if (inEditor) return false;
      if (ctrl)
        JumpTo(vk == VK_HOME);
      else
        ChangeColumn(vk == VK_HOME ? 0 : ColumnCount() - 1);
      return true;
    default:
      break;
  }

  QString text = event->text();
  if (text.isEmpty() || !text.at(0).isPrint() || (shift & (ssCtrl | ssAlt))) {
    // Paste and cut alter the text without being printable input, so they need the edit state as
    // well. Copy and other shortcuts pass through.
    if (inEditor && (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)))
      return !EnsureEditing();
    return false;
  }
  QChar ch = text.at(0);
  if (OnKeyPress) {
    OnKeyPress(this, ch);
    // A handler can replace the character, or drop it by making it null.
    if (ch.isNull()) return true;
  }
  if (!inEditor) {
    // The edit state comes before the editor, so a record that can't be edited never shows the
    // typed character.
    if (EnsureEditing()) OpenEditor(ch);
    return true;
  }
  if (!EnsureEditing()) return true;
  // The event still carries the original character, so a replaced one is inserted here and the
  // event swallowed. If a handler turns a into A, only A arrives.
  if (ch != text.at(0) && editor_) {
    editor_->insert(QString(ch));
    editorModified_ = true;
    return true;
  }
  return false;
}

bool TDBGrid::GuardedKey(QKeyEvent* event, bool inEditor) {
  bool used = true;
  bool ok = GuardCall([&] { used = HandleKey(event, inEditor); });
  Sync();
  // A key whose handling failed counts as used, or the editor would still act on it after the
  // error.
  return ok ? used : true;
}

bool TDBGrid::EditorKey(QKeyEvent* event) {
  return GuardedKey(event, true);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (GuardedKey(event, false))
    event->accept();
  else
    event->ignore();
}

// ---- mouse

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  QModelIndex index = indexAt(event->position().toPoint());
  // A press from the window system has already asked for the focus (and been refused when
  // the grid has not got it): one click, one attempt. A press sent by code has not.
  if (!event->spontaneous() && !hasFocus() && !(editor_ && editor_->hasFocus()))
    setFocus(Qt::MouseFocusReason);
  // The focus may rest in the cell editor instead of the grid, and both count as being inside.
  if (!hasFocus() && !(editor_ && editor_->hasFocus())) return;  // an exit handler refused
  if (!index.isValid() || event->button() != Qt::LeftButton) return;
  GuardCall([&] {
    TClientDataSet* ds = DataSet();
    // Compared before the moves below, which would make it true for any cell. The first click on a
    // cell selects it, and the next one opens the editor.
    bool sameCell =
        ds && ds->Active() && index.row() == CurrentLine() && index.column() == selected_;
    // Record before column: if the record can't be left, the throw skips the column change and the
    // selection stays whole.
    MoveToRow(index.row());
    ChangeColumn(index.column());
    if (sameCell && !editor_) OpenEditor(QChar());
  });
  Sync();
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  // Kept from QTableView, as are mouse moves, so that dragging can't shift the current cell away
  // from the dataset's record.
  event->accept();
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QModelIndex index = indexAt(event->position().toPoint());
  // Qt delivers the second press of a double click as this event and not as a press, so the cell
  // selected by the first one is opened here.
  if (index.isValid() && index.row() == CurrentLine() && index.column() == selected_ && !editor_)
    GuardCall([&] { OpenEditor(QChar()); });
  event->accept();
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  Sync();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  PositionEditButton();
}

void TDBGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // The cell has moved under the button, so its place is worked out again.
  PositionEditButton();
}

// ---- view state

void TDBGrid::ApplyColumns() {
  // Tells the sectionResized handler that these widths are not the user's. Without it, each pass
  // would convert pixels back to design units and store the rounded result.
  QScopedValueRollback<bool> flag(applyingWidths_, true);
  for (int i = 0; i < ColumnCount() && i < model_->Columns(); ++i)
    setColumnWidth(i, DesignToPixels(font(), columns_[i]->Width()));
  PositionEditButton();
}

void TDBGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Row height and column widths both derive from the font and are computed anew; the design
    // widths in the columns stay as they are.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    ApplyColumns();
  }
}

void TDBGrid::Reset() {
  TClientDataSet* ds = DataSet();
  // An active dataset always gets at least one row, so that an empty one offers a line to type the
  // first record into.
  int rows = (ds && ds->Active()) ? qMax(1, ds->RecordCount()) : 0;
  // The editor belongs to an index that the model reset is about to make invalid.
  CloseEditor();
  model_->Reset(rows, ColumnCount());
  ApplyColumns();
  Sync();
}

// Brings the view in line with the dataset and is safe to repeat: it resets the model only when a
// count differs, then sets the current cell from CurrentLine() and selected_. The dataset and
// selected_ decide; the view's own current index merely follows.
void TDBGrid::Sync() {
  TClientDataSet* ds = DataSet();
  int rows = (ds && ds->Active()) ? qMax(1, ds->RecordCount()) : 0;
  if (rows != model_->Rows() || ColumnCount() != model_->Columns()) {
    if (!keepEditor_) CloseEditor();
    model_->Reset(rows, ColumnCount());
    ApplyColumns();
  }
  // Columns can disappear with a change of dataset. With none left selected_ is 0, which is still
  // out of range, so users of it test against ColumnCount().
  if (selected_ >= ColumnCount()) selected_ = qMax(0, ColumnCount() - 1);
  QModelIndex index = model_->index(CurrentLine(), selected_);
  if (index.isValid()) {
    // An editor over another cell than the current one would show its text in the wrong place, so
    // it is closed before the index moves.
    if (editor_ && currentIndex() != index) CloseEditor();
    auto flags =
        QItemSelectionModel::ClearAndSelect |
        ((options_ & dgRowSelect) ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    selectionModel()->setCurrentIndex(index, flags);
    scrollTo(index);
  } else {
    // Without an active dataset or columns there is no cell to select.
    selectionModel()->clear();
  }
  // Cells and row signs are repainted even when the size is unchanged, since values, state or the
  // current line may differ.
  model_->RefreshAll();
  PositionEditButton();
}

void TDBGrid::PositionEditButton() {
  TClientDataSet* ds = DataSet();
  bool show = ds && ds->Active() && HasEllipsis(selected_) && (options_ & dgEditing);
  if (show) {
    QRect r = visualRect(model_->index(CurrentLine(), selected_));
    if (r.isValid()) {
      int w = qMin(r.height(), 20);
      // QRect's right() is the last pixel inside, hence the + 1: in a cell from 0 to 99 with a
      // width of 18, the button starts at 82 and ends at 99.
      editButton_->setGeometry(r.right() - w + 1, r.top(), w, r.height());
    } else {
      show = false;
    }
  }
  editButton_->setVisible(show);
  // An editor opened later would lie above the button, so it is raised each time it is shown.
  if (show) editButton_->raise();
}

}  // namespace ps
