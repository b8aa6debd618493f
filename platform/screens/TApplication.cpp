// The host's application object as the screens see it.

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
// Sizes an MDI frame so that its screen gets the size asked, bounded by the MDI area, and
// moves it back inside the area when it would stick out.
void FitFrame(QMdiSubWindow& frame, const QWidget& form, const QSize& size) {
  const QSize border = frame.size() - form.size();  // title bar and frame edges
  QSize want = size + border;
  QPoint at = frame.pos();
  if (QMdiArea* area = frame.mdiArea()) {
    const QSize room = area->viewport()->size();
    want = want.boundedTo(room);
    at = QPoint(qBound(0, at.x(), qMax(0, room.width() - want.width())),
                qBound(0, at.y(), qMax(0, room.height() - want.height())));
  }
  frame.setGeometry(QRect(at, want));
}
}  // namespace

void ShowForm(TForm& form) {
  QMdiSubWindow* frame = form.MdiSubWindow();
  // The frame was made before the derived screen gave itself its design size: open it at
  // that size, once, before the frame's layout resizes the screen to the frame.
  const bool sizeFrame = frame && !frame->property("psSized").toBool();
  const QSize design = form.size().expandedTo(form.minimumSizeHint());
  form.show();
  if (frame) {
    frame->show();
    if (sizeFrame) {
      frame->setProperty("psSized", true);
      FitFrame(*frame, form, design);
    }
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
