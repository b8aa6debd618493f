#pragma once
// Data-aware grid over a TDataSource.
//
// The grid shows one line per record of the dataset (one blank line when it is open and
// empty); its current line is the dataset's current record and its selected column is
// SelectedIndex. Behaviour, as the screens rely on it:
// - typing a character into a cell puts the dataset into edit (an empty dataset appends);
//   BeforeEdit/BeforeInsert may refuse (silently for EAbort); a read-only field, a read-only
//   grid or a grid without dgEditing refuses typing;
// - the cell editor starts from the field's Text() (get-text handler for editing) and carries
//   the field's EditMask; its text goes into the field through SetText (set-text handler)
//   when the line or column is left, when the grid is left, on Enter, and whenever the
//   dataset posts (the grid's data link writes the pending editor in UpdateData);
// - Up/Down/Page Up/Page Down move the record (the dataset auto-posts, an untouched new
//   record is cancelled); Down on the last line appends; Esc drops the editor and cancels an
//   edit or insert; Insert inserts; Ctrl+Delete deletes (asking "Excluir registro?" with
//   dgConfirmDelete); Tab/Shift+Tab move between columns with dgTabs (past the last column
//   to the next line); Left/Right/Home/End move between columns outside the editor;
//   Enter or F2 opens and closes the editor; Ctrl+Enter on an ellipsis column is a click of
//   its button;
// - OnKeyDown sees every key first (also keys typed into the cell editor) and OnKeyPress
//   every character; setting the key to 0 swallows it;
// - OnColExit runs before the selected column changes by the user; a throw keeps the column.
//   Setting SelectedIndex from code runs no OnColExit;
// - with dgCancelOnExit, a new record never modified is cancelled when the focus leaves the
//   grid for another control of the form; otherwise leaving the grid writes the pending
//   editor (a failure keeps the focus in the grid);
// - a field's FocusControl() focuses the grid and selects that field's column.
// Every error of a grid operation is caught at the Qt boundary (EAbort silent, others shown)
// and the grid is put back in step with the dataset.

#include "data/TClientDataSet.h"
#include "ui/Events.h"
#include "ui/TForm.h"
#include "ui/psUiExport.h"

#include <QPointer>
#include <QTableView>

#include <memory>
#include <vector>

#include <QLineEdit>
class QToolButton;

namespace ps {

class TDBGrid;

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

class PS_UI_EXPORT TColumn {
 public:
  TColumn(TDBGrid* grid, QString fieldName, QString title, int width);
  const QString& FieldName() const { return fieldName_; }
  const QString& Title() const { return title_; }
  // In design pixels (see kDesignDigitWidth); the grid shows it scaled to its font.
  int Width() const { return width_; }
  TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TColumnButtonStyle style);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // The dataset field it shows; nullptr when the dataset has none of that name.
  TField* Field() const;

 private:
  friend class TDBGrid;
  TDBGrid* grid_;
  QString fieldName_;
  QString title_;
  int width_;
  TColumnButtonStyle buttonStyle_ = cbsAuto;
  bool readOnly_ = false;
};

enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
};
using TDBGridOptions = unsigned;
constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                               dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                               dgCancelOnExit;

class PS_UI_EXPORT TDBGrid : public QTableView, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr, const QString& name = {});
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TClientDataSet* DataSet() const;

  // Columns. Without any added column the grid shows every visible field.
  TColumn& AddColumn(const QString& fieldName, const QString& title = {}, int width = 0);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TColumn& Column(int index) { return *columns_.at(index); }
  const TColumn& Column(int index) const { return *columns_.at(index); }

  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int index);
  TField* SelectedField() const;

  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  void SetColor(const QColor& color);

  TNotifyEvent OnColEnter;
  TNotifyEvent OnColExit;
  TNotifyEvent OnEditButtonClick;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;

  // The open cell editor (nullptr when none) and its state.
  QLineEdit* Editor() const { return editor_.data(); }
  bool EditorMode() const { return editor_ != nullptr; }
  bool EditorModified() const { return editorModified_; }
  // The ellipsis button of the selected cell (visible only on an ellipsis column).
  QToolButton* EditButton() const { return editButton_; }

  // Marks the line in edit (why: what the clerk should know of it, shown as its tip and
  // accessible description): its cells are drawn in a warning colour and its indicator
  // shows "!". The mark goes when the dataset leaves the edit.
  void MarkLineInEdit(const QString& why);
  const QString& LineInEditMark() const { return mark_; }

  // Writes a pending editor text into its field (SetText); throws what SetText throws.
  void UpdateData();
  // Runs OnEditButtonClick as the ellipsis button would.
  void EditButtonClick();

  void DoExit() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  class Model;
  class Delegate;
  class Link;
  friend class Model;
  friend class Delegate;
  friend class Link;
  friend class TColumn;

  // Data link notifications.
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkScrolled();
  void LinkRecordChanged(TField* field);
  void LinkStateChanged();
  void LinkFocusControl(TField& field);

  // Operations; they throw, the Qt entry points guard them.
  bool HandleKey(QKeyEvent* event, bool inEditor);
  bool EditorKey(QKeyEvent* event);
  bool GuardedKey(QKeyEvent* event, bool inEditor);
  void MoveBy(int delta);
  void MoveDown();
  void JumpTo(bool first);
  void MoveToRow(int row);
  void ChangeColumn(int column);
  void TabForward();
  void TabBack();
  void LeaveBackwards();
  void CancelEdit();
  void DeleteRecord();
  bool EnsureEditing();
  void OpenEditor(QChar initial);
  void CloseEditor();
  QString EditorValue() const;

  bool CanModify() const;
  bool CanEditColumn(int column) const;
  bool HasEllipsis(int column) const;
  int CurrentLine() const;
  int PageRows() const;

  void BuildDefaultColumns();
  void ApplyColumns();
  void Reset();
  void Sync();
  void PositionEditButton();
  void EditorCreated(QLineEdit* editor, int column);
  void EditorDestroyed(QWidget* editor);

  std::unique_ptr<Link> link_;
  Model* model_;
  Delegate* delegate_;
  std::vector<std::unique_ptr<TColumn>> columns_;
  bool defaultColumns_ = true;
  int selected_ = 0;
  QString mark_;
  TDBGridOptions options_ = kDefaultGridOptions;
  bool readOnly_ = false;
  QPointer<QLineEdit> editor_;
  int editorColumn_ = -1;
  bool editorModified_ = false;
  bool keepEditor_ = false;
  bool flushing_ = false;
  bool applyingWidths_ = false;
  QToolButton* editButton_;
};

}  // namespace ps
