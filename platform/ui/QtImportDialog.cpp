// The preview of a spreadsheet import: every line with its outcome, the choice for amounts
// that differ from the stored ones, and "Gravar" only when the whole file can be stored.

#include "ui/QtDialogs.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

namespace ps {

namespace {

// The lines as a read-only model: a file of thousands of lines opens at once.
class TLinesModel final : public QAbstractTableModel {
 public:
  // Keeps a reference to the query, so the query must outlive the model; refusedRows is copied
  // into a set because data() looks a row up for each cell it colours.
  explicit TLinesModel(const TImportQuery& query, QObject* parent)
      : QAbstractTableModel(parent),
        query_(query),
        refused_(query.refusedRows.begin(), query.refusedRows.end()) {}
  // A table has no child rows: a valid parent is a cell, and it gets 0 here and in columnCount.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(query_.rows.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(query_.headers.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const QStringList& row = query_.rows[index.row()];
    // value() gives an empty text when a line has fewer cells than there are headers, where []
    // would run past the end.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.value(index.column());
    if (role == Qt::TextAlignmentRole && query_.rightAligned.contains(index.column()))
      return int(Qt::AlignRight | Qt::AlignVCenter);
    // refusedRows holds row numbers counted from 0, as the model counts them: a 2 there turns the
    // third line red in each of its columns.
    if (role == Qt::ForegroundRole && refused_.contains(index.row()))
      return QBrush(QColor(170, 0, 0));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
      return query_.headers.value(section);
    return {};
  }

 private:
  const TImportQuery& query_;
  QSet<int> refused_;
};

}  // namespace

// Fills a modal dialog from query and blocks until it closes. Of query only the replace field is
// written, and only when true is returned; on Cancelar the caller finds it as it was.
bool QtDialogs::AskImport(TImportQuery& query) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("dlgImportaPlanilha"));
  dialog.setWindowTitle(query.title);
  auto* layout = new QVBoxLayout(&dialog);
  auto* summary = new QLabel(query.summary, &dialog);
  summary->setObjectName(QStringLiteral("lblResumo"));
  summary->setWordWrap(true);
  auto* label = new QLabel(QStringLiteral("&Linhas da planilha:"), &dialog);
  auto* table = new QTableView(&dialog);
  table->setObjectName(QStringLiteral("tblLinhas"));
  table->setAccessibleName(QStringLiteral("Linhas da planilha"));
  // setModel takes no ownership, so the table is made the model's parent; the model then goes with
  // the dialog, before the query it refers to.
  table->setModel(new TLinesModel(query, table));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Read only: the arrows move along the lines and Tab goes on to the choice.
  table->setTabKeyNavigation(false);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  // Has to come after setModel, since the widths are taken from the headers and cells.
  table->resizeColumnsToContents();
  label->setBuddy(table);
  auto* onlyNew = new QRadioButton(QStringLiteral("Incluir só as linhas &novas"), &dialog);
  onlyNew->setObjectName(QStringLiteral("rbtSoNovas"));
  // The caption carries the count: with differing 12 it ends in "(12)".
  auto* replace =
      new QRadioButton(QStringLiteral("Incluir as novas e &substituir os valores diferentes (%1)")
                           .arg(query.differing),
                       &dialog);
  replace->setObjectName(QStringLiteral("rbtSubstituir"));
  // An earlier choice to replace is kept only while something differs: with query.replace true and
  // differing 0, onlyNew starts checked.
  replace->setEnabled(query.differing > 0);
  (query.replace && query.differing > 0 ? replace : onlyNew)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  SetStandardButtons(buttons);
  // AcceptRole makes the box emit accepted, which closes the dialog with Accepted through the
  // connection below.
  QPushButton* store = buttons->addButton(QStringLiteral("&Gravar"), QDialogButtonBox::AcceptRole);
  store->setObjectName(QStringLiteral("btnGravar"));
  store->setEnabled(query.canStore);
  onlyNew->setEnabled(query.canStore);
  // Needs both conditions: with canStore false the two choices and Gravar are all disabled, and
  // the dialog just shows the lines.
  replace->setEnabled(query.canStore && query.differing > 0);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The list type is spelled out because the widgets have different pointer types; its order is
  // their order from top to bottom.
  for (QWidget* w :
       std::initializer_list<QWidget*>{summary, label, table, onlyNew, replace, buttons})
    layout->addWidget(w);
  dialog.resize(820, 480);
  table->setFocus();
  // canStore is tested again, so true is not returned for a file that cannot be stored, however
  // the dialog was accepted.
  if (dialog.exec() != QDialog::Accepted || !query.canStore) return false;
  query.replace = replace->isChecked();
  return true;
}

}  // namespace ps
