#include "screens/TApplication.h"

#include "common/Exceptions.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace ps {

TApplication& TApplication::Instance() {
  static TApplication application;
  return application;
}

void TApplication::SetMainForm(QMainWindow* mainForm, QMdiArea* mdiArea) {
  mainForm_ = mainForm;
  mdiArea_ = mdiArea;
}

void TApplication::AddMdiChild(TForm* form) {
  if (!mdiArea_)
    throw EPsError(QStringLiteral(
        "Não é possível abrir a tela: a janela principal do sistema não está aberta."));
  QMdiSubWindow* frame = mdiArea_->addSubWindow(form);
  // The close action decides what a close frees (caFree releases the screen).
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
}

std::vector<TForm*> TApplication::Forms() const {
  std::vector<TForm*> alive;
  for (const auto& form : forms_)
    if (form) alive.push_back(form.data());
  return alive;
}

void TApplication::AddForm(TForm* form) {
  std::erase_if(forms_, [](const QPointer<TForm>& f) { return f.isNull(); });
  forms_.emplace_back(form);
}

void TApplication::DestroyForms() {
  // Newest first, so a screen opened from another goes before it.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (TForm* form = it->data()) {
      if (QMdiSubWindow* frame = form->MdiSubWindow())
        delete frame;
      else
        delete form;
    }
  forms_.clear();
}

namespace {
QWidget* FrameOf(const TForm& form) {
  if (QMdiSubWindow* frame = form.MdiSubWindow()) return frame;
  return const_cast<TForm*>(&form);
}
}  // namespace

void ShowForm(TForm& form) {
  form.show();
  if (QMdiSubWindow* frame = form.MdiSubWindow()) {
    // The frame was made before the derived screen laid out its controls.
    if (!frame->property("psSized").toBool()) {
      frame->setProperty("psSized", true);
      frame->resize(frame->sizeHint().expandedTo(form.sizeHint() + QSize(12, 36)));
    }
    frame->show();
    if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
  } else {
    form.raise();
    form.activateWindow();
  }
}

TWindowState WindowState(const TForm& form) {
  const Qt::WindowStates states = FrameOf(form)->windowState();
  if (states & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (states & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void SetWindowState(TForm& form, TWindowState state) {
  QWidget* frame = FrameOf(form);
  switch (state) {
    case TWindowState::wsNormal:
      if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) frame->showNormal();
      break;
    case TWindowState::wsMinimized:
      frame->showMinimized();
      break;
    case TWindowState::wsMaximized:
      frame->showMaximized();
      break;
  }
}

}  // namespace ps
