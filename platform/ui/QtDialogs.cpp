// The Qt dialogs: messages, questions, searches and the busy indicator.

#include "ui/QtDialogs.h"

#include "common/Exceptions.h"
#include "common/StrUtils.h"
#include "data/TClientDataSet.h"
#include "ui/UiUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ps {
namespace {

// Shows the program's messages, record searches and busy frame as Qt widgets. Both list searches
// pass through PickSource, which refuses an empty dataset with a message, and then PickDialog,
// whose row numbers are the dataset's 0-based record positions. The single search and Procura move
// the dataset to the record found, while PesquisaLista returns the ticked keys as a list. The busy
// frame is separate: calls to show and hide it are counted in aviDepth_, and its parts are found
// again by object name.
QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

// The pointers refer to the dataset's own fields, so they must not outlive it. The order is that
// of the fields.
std::vector<TField*> VisibleFields(const TClientDataSet& ds) {
  std::vector<TField*> fields;
  for (int i = 0; i < ds.FieldCount(); ++i)
    if (ds.Fields(i).Visible) fields.push_back(&ds.Fields(i));
  return fields;
}

// Modal list of a dataset's rows; returns the chosen 0-based rows (empty on cancel).
class PickDialog : public QDialog {
 public:
  PickDialog(const TClientDataSet& ds, const QString& caption, bool checks, bool showFilter,
             const QStringList& checkedKeys, TField* keyField)
      : QDialog(DialogParent()), checks_(checks) {
    setObjectName(checks ? QStringLiteral("dlgPesquisaLista") : QStringLiteral("dlgPesquisar"));
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // Created even when no filter is wanted, because keyPressEvent asks it for the focus; it is
    // then merely hidden.
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("edtFiltro"));
    auto* label = new QLabel(QStringLiteral("&Filtro:"), this);
    label->setBuddy(filter_);
    filter_->setAccessibleName(QStringLiteral("Filtro"));
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(filter_);
    layout->addLayout(row);
    label->setVisible(showFilter);
    filter_->setVisible(showFilter);

    std::vector<TField*> fields = VisibleFields(ds);
    // Table row r is record r of the dataset. Chosen depends on this, so the rows must not be
    // sorted or removed; the filter just hides them.
    table_ = new QTableWidget(ds.RecordCount(), static_cast<int>(fields.size()), this);
    table_->setObjectName(QStringLiteral("grdLista"));
    table_->setAccessibleName(caption);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The arrows move along the rows; Tab goes on to OK and Cancelar.
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    QStringList titles;
    for (TField* f : fields)
      titles << (f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel);
    table_->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < ds.RecordCount(); ++r) {
      // While the scope lives, the fields read as record r, for the cell texts and for the key
      // compared below. Outside it they would not follow the loop.
      TClientDataSet::DisplayRecordScope scope(ds, r);
      for (int c = 0; c < static_cast<int>(fields.size()); ++c) {
        auto* item = new QTableWidgetItem(fields[c]->DisplayText());
        if (checks && c == 0) {
          // The tick sits in the first visible column, but the key may come from a field that is
          // not shown.
          bool on = keyField && checkedKeys.contains(keyField->AsString());
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        table_->setItem(r, c, item);
      }
    }
    table_->resizeColumnsToContents();
    // CurrentRow may be negative when there is no current record; the list then starts on its
    // first row.
    int current = qMax(0, ds.CurrentRow());
    if (ds.RecordCount() > 0) table_->selectRow(current);
    layout->addWidget(table_);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetStandardButtons(box);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
      // With ticks, a double click does not close the dialog, so OK remains the way to confirm the
      // set.
      if (!checks_) accept();
    });
    connect(filter_, &QLineEdit::textChanged, this, &PickDialog::ApplyFilter);
    resize(560, 400);
    (showFilter ? static_cast<QWidget*>(filter_) : table_)->setFocus();
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Up and Down in the filter box move through the list.
    if (filter_->hasFocus() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
      QApplication::sendEvent(table_, event);
      return;
    }
    QDialog::keyPressEvent(event);
  }

  std::vector<int> Chosen() const {
    std::vector<int> rows;
    // Ticks count on hidden rows too: ticking one row, filtering it away and ticking another
    // returns both. The item test covers a dataset without visible fields, where the table has no
    // cells.
    if (checks_) {
      for (int r = 0; r < table_->rowCount(); ++r)
        if (table_->item(r, 0) && table_->item(r, 0)->checkState() == Qt::Checked)
          rows.push_back(r);
    } else {
      int r = table_->currentRow();
      // A current row is not enough, since clearSelection in ApplyFilter leaves it in place. When
      // the filter matches nothing, the selection test and the hidden test keep OK from returning
      // a row that nobody sees.
      if (r >= 0 && !table_->isRowHidden(r) && table_->selectionModel()->isRowSelected(r, {}))
        rows.push_back(r);
    }
    return rows;
  }

 private:
  void ApplyFilter(const QString& text) {
    int first = -1;
    for (int r = 0; r < table_->rowCount(); ++r) {
      // An empty filter matches every row. Otherwise one cell containing the text is enough, in
      // any case of letters: "an" keeps a row with "Ana" or "Banco".
      bool match = text.isEmpty();
      for (int c = 0; !match && c < table_->columnCount(); ++c)
        match = table_->item(r, c)->text().contains(text, Qt::CaseInsensitive);
      table_->setRowHidden(r, !match);
      if (match && first < 0) first = r;
    }
    int cur = table_->currentRow();
    // The current row stays while it still matches; when it is filtered out, the first match takes
    // over so that OK has a row to return.
    if (cur < 0 || table_->isRowHidden(cur)) {
      if (first >= 0)
        table_->selectRow(first);
      else
        table_->clearSelection();
    }
  }

  bool checks_;
  QLineEdit* filter_;
  QTableWidget* table_;
};

// Splits at the first bar: "Clientes|Nenhum cliente." gives the caption "Clientes" and the text
// "Nenhum cliente." With no bar, or nothing after it, the general text is used.
void SplitTitle(const QString& title, QString& caption, QString& emptyText) {
  int bar = title.indexOf(QLatin1Char('|'));
  caption = bar < 0 ? title : title.left(bar);
  emptyText = bar < 0 ? QString() : title.mid(bar + 1);
  if (emptyText.isEmpty()) emptyText = QStringLiteral("Não há registros.");
}

}  // namespace

void SetStandardButtons(QDialogButtonBox* box) {
  const struct {
    QDialogButtonBox::StandardButton which;
    const char* text;
    const char* name;
  } buttons[] = {{QDialogButtonBox::Ok, "OK", "btnOK"},
                 {QDialogButtonBox::Cancel, "Cancelar", "btnCancelar"},
                 {QDialogButtonBox::Close, "Fechar", "btnFechar"},
                 {QDialogButtonBox::Save, "Salvar", "btnSalvar"}};
  // button() returns null for a button the box does not have, so one table serves boxes with
  // different sets.
  for (const auto& b : buttons)
    if (QPushButton* button = box->button(b.which)) {
      button->setText(QString::fromUtf8(b.text));
      button->setObjectName(QLatin1String(b.name));
    }
}

QtDialogs::QtDialogs() = default;

QtDialogs::~QtDialogs() {
  if (avi_) delete avi_.data();
  // Each ActiveShowAvi pushed one override cursor. Those still open are popped here, or the wait
  // cursor would outlive the dialogs.
  for (; aviDepth_ > 0; --aviDepth_) QGuiApplication::restoreOverrideCursor();
}

void QtDialogs::ShowError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok,
                  DialogParent());
  box.setObjectName(QStringLiteral("dlgErro"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

// Builds the box from the flags in buttons and translates the button pressed back to its result
// code. The last argument is not used.
int QtDialogs::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QString caption = QStringLiteral("Informação");
  switch (type) {
    case TMsgDlgType::mtWarning:
      icon = QMessageBox::Warning;
      caption = QStringLiteral("Aviso");
      break;
    case TMsgDlgType::mtError:
      icon = QMessageBox::Critical;
      caption = QStringLiteral("Erro");
      break;
    case TMsgDlgType::mtConfirmation:
      icon = QMessageBox::Question;
      caption = QStringLiteral("Confirmação");
      break;
    case TMsgDlgType::mtInformation:
      break;
  }
  QMessageBox box(icon, caption, text, QMessageBox::NoButton, DialogParent());
  box.setObjectName(QStringLiteral("dlgMensagem"));
  struct B {
    int flag;
    QMessageBox::StandardButton button;
    const char* text;
    int result;
  };
  // Alt+S / Alt+N answer a question; OK and Cancelar have Return and Escape.
  const B all[] = {{mbYes, QMessageBox::Yes, "&Sim", mrYes},
                   {mbNo, QMessageBox::No, "&Não", mrNo},
                   {mbOK, QMessageBox::Ok, "OK", mrOk},
                   {mbCancel, QMessageBox::Cancel, "Cancelar", mrCancel}};
  // Without a known flag the box would have no button of ours, so it gets OK.
  if (!(buttons & (mbYes | mbNo | mbOK | mbCancel))) buttons = mbOK;
  for (const B& b : all)
    if (buttons & b.flag) box.addButton(b.button)->setText(QString::fromUtf8(b.text));
  // Escape and closing the window answer No when it is offered, before Cancel is considered: Yes,
  // No and Cancel together give mrNo on Escape.
  if (buttons & mbNo)
    box.setEscapeButton(QMessageBox::No);
  else if (buttons & mbCancel)
    box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  auto* clicked = box.clickedButton();
  for (const B& b : all)
    if ((buttons & b.flag) && clicked == box.button(b.button)) return b.result;
  // Reached when the box ended without one of the offered buttons; the answer is then the
  // declining one.
  return (buttons & mbNo) ? mrNo : mrCancel;
}

// Returns the dataset when it has something to list, otherwise tells the user and returns null.
// The caption is filled in either way.
TClientDataSet* QtDialogs::PickSource(TDataSource& source, const QString& title, QString& caption) {
  QString emptyText;
  SplitTitle(title, caption, emptyText);
  TClientDataSet* ds = source.DataSet();
  if (ds && ds->Active() && !ds->IsEmpty()) return ds;
  MessageDlg(emptyText, TMsgDlgType::mtInformation, mbOK, 0);
  return nullptr;
}

bool QtDialogs::Pesquisar(TDataSource& source, const QString& title, bool, bool showFilter) {
  QString caption;
  TClientDataSet* ds = PickSource(source, title, caption);
  if (!ds) return false;
  PickDialog dialog(*ds, caption, false, showFilter, {}, nullptr);
  if (dialog.exec() != QDialog::Accepted) return false;
  std::vector<int> rows = dialog.Chosen();
  if (rows.empty()) return false;
  // Rows count from 0 and record numbers from 1, so picking the top row sets record 1. Up to here
  // the dataset's position has not been changed, so cancelling leaves it.
  ds->SetRecNo(rows.front() + 1);
  return true;
}

bool QtDialogs::PesquisaLista(TDataSource& source, const QString& keyField, const QString& title,
                              bool showFilter, QString& list) {
  QString caption;
  TClientDataSet* ds = PickSource(source, title, caption);
  if (!ds) return false;
  TField& key = ds->FieldByName(keyField);
  // The incoming list decides which rows start ticked. It is overwritten only after OK, so
  // cancelling returns it unchanged.
  PickDialog dialog(*ds, caption, true, showFilter, SplitKeyList(list), &key);
  if (dialog.exec() != QDialog::Accepted) return false;
  QStringList keys;
  // The keys come out in record order, whatever the order of the old list, and old keys without a
  // record drop out. OK with nothing ticked still returns true, with a list made from no keys.
  for (int r : dialog.Chosen()) {
    TClientDataSet::DisplayRecordScope scope(*ds, r);
    keys << key.AsString();
  }
  list = JoinKeyList(keys);
  return true;
}

bool QtDialogs::Procura(TClientDataSet& ds) {
  if (!ds.Active() || ds.IsEmpty()) {
    MessageDlg(QStringLiteral("Não há registros."), TMsgDlgType::mtInformation, mbOK, 0);
    return false;
  }
  std::vector<TField*> fields = VisibleFields(ds);
  QDialog dialog(DialogParent());
  dialog.setObjectName(QStringLiteral("dlgProcura"));
  dialog.setWindowTitle(QStringLiteral("Procurar"));
  auto* form = new QFormLayout(&dialog);
  auto* field = new QComboBox(&dialog);
  field->setObjectName(QStringLiteral("cmbCampo"));
  for (TField* f : fields)
    field->addItem(f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel);
  auto* value = new QLineEdit(&dialog);
  value->setObjectName(QStringLiteral("edtValor"));
  form->addRow(QStringLiteral("&Campo:"), field);
  form->addRow(QStringLiteral("&Valor:"), value);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  SetStandardButtons(box);
  form->addRow(box);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  value->setFocus();
  // The index is -1 when the dataset has no visible field, and nothing could be looked up in
  // fields.
  if (dialog.exec() != QDialog::Accepted || field->currentIndex() < 0) return false;
  // The combo box was filled from fields in order, so its index is valid here too.
  TField* f = fields[field->currentIndex()];
  QString wanted = value->text().trimmed();
  // Starts at the first record each time, so repeating a search finds the same record. The match
  // is on the start of the text: "sil" finds "Silva" but not "da Silva", and an empty value finds
  // the first record.
  for (int r = 0; r < ds.RecordCount(); ++r) {
    bool match;
    {
      // The inner block ends the scope before SetRecNo moves the dataset for real.
      TClientDataSet::DisplayRecordScope scope(ds, r);
      match = f->DisplayText().startsWith(wanted, Qt::CaseInsensitive);
    }
    if (match) {
      ds.SetRecNo(r + 1);
      return true;
    }
  }
  MessageDlg(QStringLiteral("Registro não encontrado."), TMsgDlgType::mtInformation, mbOK, 0);
  return false;
}

// Returns the busy frame on host, reusing the present one when it already belongs there and
// building a new one otherwise. A null host gives null and leaves an existing frame alone.
QFrame* QtDialogs::AviOn(QWidget* host) {
  if (!host) return nullptr;
  // avi_ becomes null when its frame is deleted, which is what sends the next test on to build a
  // new one.
  if (avi_ && avi_->parentWidget() != host) delete avi_.data();
  if (!avi_) {
    auto* frame = new QFrame(host);
    frame->setObjectName(QStringLiteral("aviShowAvi"));
    frame->setFrameShape(QFrame::Box);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    auto* label = new QLabel(QStringLiteral("Aguarde..."), frame);
    label->setObjectName(QStringLiteral("lblAguarde"));
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* progress = new QLabel(frame);
    // PlaceAvi and SetProgressText find the label by this name, so it must change in all three
    // places together.
    progress->setObjectName(QStringLiteral("lblProgresso"));
    progress->setAlignment(Qt::AlignCenter);
    progress->hide();
    layout->addWidget(progress);
    // Offered by WaitForServer when a call runs long. It takes no focus, so the control the
    // clerk was on keeps it; Esc does the same.
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), frame);
    cancel->setObjectName(QStringLiteral("btnCancelarEspera"));
    cancel->setAccessibleName(QStringLiteral("Cancelar"));
    cancel->setToolTip(QStringLiteral("Deixa de esperar pelo servidor (Esc)"));
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->hide();
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    frame->setAccessibleName(QStringLiteral("Aguarde..."));
    avi_ = frame;
  }
  aviHost_ = host;
  PlaceAvi();
  return avi_;
}

void QtDialogs::PlaceAvi() {
  QWidget* host = avi_->parentWidget();
  // isHidden reports an explicit hide, whereas isVisible would be false for the parts of a frame
  // not yet shown, and AviOn places the frame before show().
  const bool offering = CancelButton() && !CancelButton()->isHidden();
  const auto* progress = avi_->findChild<QLabel*>(QStringLiteral("lblProgresso"));
  const int told = progress && !progress->isHidden() ? progress->sizeHint().height() + 6 : 0;
  // The plain frame is 220 by 80; with the cancel button it is 260 by 120. A progress label 16
  // high adds 22 to either height. In a host of 800 by 600 the plain frame lands at 290, 260.
  const QSize size(offering ? 260 : 220, (offering ? 120 : 80) + told);
  avi_->setGeometry(QRect(
      QPoint((host->width() - size.width()) / 2, (host->height() - size.height()) / 2), size));
}

QPushButton* QtDialogs::CancelButton() const {
  return avi_ ? avi_->findChild<QPushButton*>(QStringLiteral("btnCancelarEspera")) : nullptr;
}

void QtDialogs::ActiveShowAvi(QWidget* mainForm, int) {
  // Counted and given a cursor even when there is no window to hold the frame, so every call needs
  // its DeactiveShowAvi.
  ++aviDepth_;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // A nested call keeps the frame where the outer one put it.
  if (aviDepth_ > 1 && avi_) return;
  if (!AviOn(mainForm ? mainForm : QApplication::activeWindow())) return;
  avi_->show();
  avi_->raise();
  avi_->repaint();  // the caller may wait on the server next: paint now
}

void QtDialogs::SetProgressText(const QString& text) {
  if (!avi_) return;
  auto* progress = avi_->findChild<QLabel*>(QStringLiteral("lblProgresso"));
  const bool wasShown = !progress->isHidden();
  progress->setText(text);
  progress->setVisible(!text.isEmpty());
  // The frame changes size only when the progress line appears or disappears, not when one text
  // replaces another.
  if (wasShown != !text.isEmpty()) PlaceAvi();
}

void QtDialogs::DeactiveShowAvi() {
  // An extra call is ignored; popping here would take away an override cursor that this class did
  // not set.
  if (aviDepth_ <= 0) return;
  --aviDepth_;
  QGuiApplication::restoreOverrideCursor();
  // Only the outermost call hides the frame, and it is kept for the next wait on the same host.
  if (aviDepth_ == 0 && avi_) avi_->hide();
}

}  // namespace ps
