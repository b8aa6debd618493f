// The data-aware navigator and field display.

#include "ui/DBCtrls.h"

#include "common/Dialogs.h"
#include "ui/Guard.h"
#include "ui/UiUtils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

namespace ps {

// Keeps a row of navigation buttons and a text label in step with a dataset. Each control owns a
// private link that receives the dataset's notifications and calls back into its owner, which then
// works out its whole display again from the dataset's present state. In the other direction,
// clicks and keys meet in BtnClick, which runs the dataset operation under GuardCall and then
// refreshes the buttons.
class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator* owner) : owner_(owner) {}
  void ActiveChanged() override { owner_->UpdateButtons(); }
  void DataSetChanged() override { owner_->UpdateButtons(); }
  void DataSetScrolled() override { owner_->UpdateButtons(); }
  void StateChanged() override { owner_->UpdateButtons(); }
  void RecordChanged(TField*) override { owner_->UpdateButtons(); }

 private:
  TDBNavigator* owner_;
};

namespace {

struct ButtonInfo {
  const char* name;
  const char* caption;
  const char* glyph;
};
// The order must match TNavigateBtn: the constructor casts the position to the enum, and Button
// and SetVisibleButtons index by it. UpdateButtons relies on the same order in its own table.
constexpr ButtonInfo kButtons[] = {
    {"btnPrimeiro", "Primeiro", "|<"}, {"btnAnterior", "Anterior", "<"},
    {"btnProximo", "Próximo", ">"},    {"btnUltimo", "Último", ">|"},
    {"btnIncluir", "Incluir", "+"},    {"btnExcluir", "Excluir", "-"},
    {"btnAlterar", "Alterar", "^"},    {"btnConfirmar", "Confirmar", "v"},
    {"btnCancelar", "Cancelar", "x"},  {"btnAtualizar", "Atualizar", "@"},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent, const QString& name)
    : QWidget(parent), TFocusEvents(this, false), link_(std::make_unique<Link>(this)) {
  SetNameIfAny(this, name);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Navegador"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  int index = 0;
  for (const ButtonInfo& info : kButtons) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromUtf8(info.name));
    b->setText(QString::fromUtf8(info.glyph));
    b->setToolTip(QString::fromUtf8(info.caption));
    b->setAccessibleName(QString::fromUtf8(info.caption));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    auto which = static_cast<TNavigateBtn>(index++);
    connect(b, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(b);
    buttons_.append(b);
  }
  // Has to wait until the loop has filled buttons_, which it indexes.
  SetVisibleButtons(
      {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
}

TDBNavigator::~TDBNavigator() {
  // Lets go of the source while buttons_ still exists. buttons_ is declared after link_ and so is
  // destroyed before it, and a notification arriving in between would touch a dead list.
  link_->SetDataSource(nullptr);
}

TDataSource* TDBNavigator::DataSource() const {
  return link_->DataSource();
}

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  // The list replaces the earlier choice instead of adding to it; an empty list hides the whole
  // row.
  for (QToolButton* b : buttons_) b->setVisible(false);
  for (TNavigateBtn b : buttons) buttons_[static_cast<int>(b)]->setVisible(true);
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  return buttons_[static_cast<int>(button)];
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  GuardCall([&] {
    TClientDataSet* ds = link_->DataSet();
    // Keys and direct calls arrive here without passing a button's enabled state, so the
    // conditions are tested again. A return leaves just the lambda, and UpdateButtons below still
    // runs, as it does after an error.
    if (!ds || !ds->Active() || !isEnabled()) return;
    switch (button) {
      case TNavigateBtn::nbFirst:
        ds->First();
        break;
      case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
      case TNavigateBtn::nbNext:
        ds->Next();
        break;
      case TNavigateBtn::nbLast:
        ds->Last();
        break;
      case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
      case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
      case TNavigateBtn::nbPost:
        ds->Post();
        break;
      case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
      case TNavigateBtn::nbRefresh:
        ds->CheckBrowseMode();
        break;
      case TNavigateBtn::nbDelete:
        if (ds->IsEmpty()) return;
        if (ConfirmDelete &&
            Dialogs().MessageDlg(QStringLiteral("Excluir registro?"), TMsgDlgType::mtConfirmation,
                                 mbYes | mbNo, 0) != mrYes)
          return;
        ds->Delete();
        break;
    }
  });
  UpdateButtons();
}

void TDBNavigator::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Home:
      BtnClick(TNavigateBtn::nbFirst);
      break;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
    case Qt::Key_Left:
      BtnClick(TNavigateBtn::nbPrior);
      break;
    case Qt::Key_PageDown:
    case Qt::Key_Down:
    case Qt::Key_Right:
      BtnClick(TNavigateBtn::nbNext);
      break;
    case Qt::Key_End:
      BtnClick(TNavigateBtn::nbLast);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // A navigation key counts as handled even when the dataset could not move, so it does not go on
  // to the parent widget.
  event->accept();
}

void TDBNavigator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  TClientDataSet* ds = link_->DataSet();
  bool active = ds && ds->Active();
  bool editing = active && ds->IsEditing();
  bool browse = active && !editing;
  // With 3 records, row 0 gives canUp false and canDown true (0 < 2), and row 2 gives the reverse.
  // A current row of -1 turns both off.
  bool canUp = active && ds->CurrentRow() > 0;
  bool canDown = active && ds->CurrentRow() >= 0 && ds->CurrentRow() < ds->RecordCount() - 1;
  bool empty = !active || ds->IsEmpty();
  // One entry per button, in TNavigateBtn order. While editing, insert, delete and edit go off and
  // post and cancel come on, but the moves depend on the row alone.
  const bool enabled[] = {
      canUp,   canUp,   canDown, canDown, browse, browse && !empty, browse && !empty,
      editing, editing, active};
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
}

// Does not override StateChanged, so entering or leaving edit mode does not by itself refresh the
// label; changes of record or value do.
class TDBText::Link : public TDataLink {
 public:
  explicit Link(TDBText* owner) : owner_(owner) {}
  void ActiveChanged() override { owner_->Refresh(); }
  void DataSetChanged() override { owner_->Refresh(); }
  void DataSetScrolled() override { owner_->Refresh(); }
  void RecordChanged(TField*) override { owner_->Refresh(); }

 private:
  TDBText* owner_;
};

TDBText::TDBText(QWidget* parent, const QString& name)
    : QLabel(parent), link_(std::make_unique<Link>(this)) {
  SetNameIfAny(this, name);
}

TDBText::~TDBText() {
  link_->SetDataSource(nullptr);
}

TDataSource* TDBText::DataSource() const {
  return link_->DataSource();
}

void TDBText::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  Refresh();
}

void TDBText::SetDataField(const QString& fieldName) {
  dataField_ = fieldName;
  Refresh();
}

void TDBText::Refresh() {
  // Stays empty when there is no open dataset, no record, no such field or an error, so the label
  // is cleared rather than left with the text of an earlier record.
  QString text;
  GuardCall([&] {
    TClientDataSet* ds = link_->DataSet();
    if (!ds || !ds->Active() || dataField_.isEmpty() || ds->IsEmpty()) return;
    if (TField* f = ds->FindField(dataField_)) text = f->DisplayText();
  });
  setText(text);
}

}  // namespace ps
