#pragma once
// The host's application object as the screens see it: the main window with its MDI area,
// the owner of every screen (it frees the ones still open when the host ends), and the reports
// directory.

#include "screens/psScreensExport.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

#include "ui/TForm.h"

namespace ps {

class PS_SCREENS_EXPORT TApplication {
 public:
  static TApplication& Instance();

  QMainWindow* MainForm() const { return mainForm_; }
  QMdiArea* MdiArea() const { return mdiArea_; }
  void SetMainForm(QMainWindow* mainForm, QMdiArea* mdiArea);

  // Makes a screen owned by the application and runs its creation handler; on failure the
  // half-made screen is freed and the error goes on to the caller.
  template <class T, class... A>
  T* CreateForm(A&&... args) {
    T* form = TForm::Create<T>(std::forward<A>(args)...);
    AddForm(form);
    return form;
  }

  // Puts a screen into the main window's MDI area; EPsError when there is none.
  void AddMdiChild(TForm* form);

  // Screens owned by the application, in creation order; released ones drop out.
  std::vector<TForm*> Forms() const;
  void AddForm(TForm* form);
  // Frees every screen still open; the host calls it before it unloads a module, whose code
  // the screens run on.
  void DestroyForms();

  // The user's own folder of report definitions: variants of the server's layouts, saved
  // under a new title or edited (see UserDefinitionFiles). The definitions themselves, and
  // their queries, are the application server's.
  QString UserReportsDir;

 private:
  QPointer<QMainWindow> mainForm_;
  QPointer<QMdiArea> mdiArea_;
  std::vector<QPointer<TForm>> forms_;
};

inline TApplication& Application() {
  return TApplication::Instance();
}

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// Window state of a screen: of its MDI frame for an MDI child, else of its own window.
PS_SCREENS_EXPORT TWindowState WindowState(const TForm& form);
PS_SCREENS_EXPORT void SetWindowState(TForm& form, TWindowState state);
// Shows a screen and brings it to the front: an MDI child becomes the active child. The
// first time, an MDI child's frame is sized so that the screen has the size it gave itself
// (its design size), bounded by the MDI area and moved to lie inside it.
PS_SCREENS_EXPORT void ShowForm(TForm& form);

}  // namespace ps
