#pragma once
// The host's main window: the MDI area the maintenance screens open in, and the menu that
// opens the module's screens through its entry functions.

#include "host/psHostExport.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QMdiArea;

namespace ps::host {

class TModuleLoader;

class PS_HOST_EXPORT TfrmPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmPrincipal(TModuleLoader& module, QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  QMdiArea* MdiArea() const { return mdiArea_; }
  QAction* PrevSaidaAction() const { return prevSaida_; }
  QAction* RelPrevSaidaAction() const { return relPrevSaida_; }

  // Opens a screen by the module's export name, errors shown.
  void OpenScreen(const QString& exportName);
  // Types a company code and a month ("MM/AAAA") into the header of the open maintenance
  // screen and leaves it for the list, as a user would, so that the screen loads that scope.
  // Returns a message when no such screen is open.
  QString EnterScope(const QString& company, const QString& month);
  // Picks the view ("fornecedor" or "data") of the open maintenance screen from its menu
  // Operação, as a user would. Returns a message when no such screen is open.
  QString ShowView(const QString& view);
  // Opens the outflow chart of the open maintenance screen from its menu, as a clerk does;
  // the refusal when the screen is not open.
  QString ShowChart();
  // Picks the item of that name from the open maintenance screen's menu Operação, as a clerk
  // does; the refusal when the screen is not open.
  QString PickItem(const QString& item);
  // The operator and server shown in the status bar.
  void ShowSession();

 private:
  // The open maintenance screen, or null.
  QWidget* PrevSaidaScreen() const;

  TModuleLoader& module_;
  QMdiArea* mdiArea_;
  QAction* prevSaida_;
  QAction* relPrevSaida_;
  QLabel* session_;
};

}  // namespace ps::host
