// The dialogs of an entry's history and of the copy of a month.

#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ps {

// Copies the table's texts into a grid and blocks until the dialog closes, so table is needed only
// during the call.
void QtDialogs::ShowTable(const TTableView& table) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("dlgTabela"));
  dialog.setWindowTitle(table.title);
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QTableWidget(int(table.rows.size()), int(table.headers.size()), &dialog);
  grid->setObjectName(QStringLiteral("tblTabela"));
  grid->setAccessibleName(table.title);
  grid->setHorizontalHeaderLabels(table.headers);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Read only: the arrows move along the rows and Tab goes on to Fechar.
  grid->setTabKeyNavigation(false);
  grid->verticalHeader()->hide();
  // Rows may differ in length: with 3 headers, a row of 2 texts leaves its last cell without an
  // item, and a fourth text in a row is dropped.
  for (int r = 0; r < table.rows.size(); ++r)
    for (int c = 0; c < table.headers.size() && c < table.rows[r].size(); ++c) {
      auto* item = new QTableWidgetItem(table.rows[r][c]);
      // rightAligned holds column numbers counted from 0.
      if (table.rightAligned.contains(c)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->setItem(r, c, item);
    }
  grid->resizeColumnsToContents();
  layout->addWidget(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  SetStandardButtons(buttons);
  // Close has the reject role in a button box, so rejected is the signal that ends this dialog.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 320);
  dialog.exec();
}

// query supplies the starting values and receives the answer. It is written only after OK, so
// Cancelar leaves it untouched.
bool QtDialogs::AskCopyMonth(TCopyMonthQuery& query) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("dlgCopiaMes"));
  dialog.setWindowTitle(QStringLiteral("Copiar mês"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("&Mês de destino (MM/AAAA):"), &dialog);
  auto* month = new QLineEdit(&dialog);
  month->setObjectName(QStringLiteral("medMesDestino"));
  // Four digit slots around a fixed slash, with "_" shown where a digit is still to come.
  month->setInputMask(QStringLiteral("99/9999;_"));
  month->setText(query.month);
  label->setBuddy(month);
  auto* all = new QRadioButton(QStringLiteral("&Todos os fornecedores"), &dialog);
  all->setObjectName(QStringLiteral("rbtTodos"));
  // A single "&" in a button text marks the shortcut letter, so those in the supplier's name are
  // doubled: "A & B" is passed as "A && B" and shown as "A & B". The replacement works on a copy
  // because it changes the string in place.
  auto* one = new QRadioButton(
      query.supplier.isEmpty()
          ? QStringLiteral("Somente o &fornecedor atual")
          : QStringLiteral("Somente o &fornecedor %1")
                .arg(QString(query.supplier).replace(QLatin1Char('&'), QStringLiteral("&&"))),
      &dialog);
  one->setObjectName(QStringLiteral("rbtFornecedor"));
  // Without a supplier this choice is disabled and the line below selects all, even if
  // query.allSuppliers came in false.
  one->setEnabled(!query.supplier.isEmpty());
  (query.allSuppliers || query.supplier.isEmpty() ? all : one)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  SetStandardButtons(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  for (QWidget* w : std::initializer_list<QWidget*>{label, month, all, one, buttons})
    layout->addWidget(w);
  month->setFocus();
  if (dialog.exec() != QDialog::Accepted) return false;
  // The text comes back with its slash; whether the month exists is for the caller to decide.
  query.month = month->text();
  // Radio buttons with the same parent exclude each other, so reading one of them settles both.
  query.allSuppliers = all->isChecked();
  return true;
}

}  // namespace ps
