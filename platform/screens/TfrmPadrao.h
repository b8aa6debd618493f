#pragma once
// The base maintenance screen: toolbar, menu with the toolbar's mirror items and the two
// views, page control with a data-sheet page and a form page, main grid on dtsPadrao,
// navigator panel, message lists. A derived screen overrides the handlers below, which the
// base binds to its components by name.
//
// Order the derived handlers keep: FormCreate, pgcPadraoChange and dbgPadraoKeyDown call the
// base version first, FormClose calls it last (it releases the closed screen).

#include "common/TMessages.h"
#include "data/TClientDataSet.h"
#include "screens/psScreensExport.h"
#include "ui/Buttons.h"
#include "ui/ComCtrls.h"
#include "ui/DBCtrls.h"
#include "ui/Events.h"
#include "ui/StdCtrls.h"
#include "ui/TDBGrid.h"
#include "ui/TForm.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <memory>

class QPrinter;

namespace ps {

// Print settings shared by a screen's print and printer set-up dialogs; the dialogs
// themselves are opened by the report engine.
class PS_SCREENS_EXPORT TPrintDialog : public QObject {
  Q_OBJECT
 public:
  TPrintDialog(std::shared_ptr<QPrinter> printer, QObject* parent, const QString& name);
  QPrinter& Printer() const { return *printer_; }

 private:
  std::shared_ptr<QPrinter> printer_;
};

class PS_SCREENS_EXPORT TfrmPadrao : public TForm {
  Q_OBJECT

 public:
  // An MDI child of the application's main window; EPsError when there is none.
  explicit TfrmPadrao(QWidget* parent = nullptr);
  ~TfrmPadrao() override;

  TLabel* lblCodTela;  // screen code
  TPanel* panMenu;     // toolbar; its buttons never take the focus
  TSpeedButton* sbtIncluir;
  TSpeedButton* sbtAlterar;
  TSpeedButton* sbtExcluir;
  TSpeedButton* sbtConfirmar;
  TSpeedButton* sbtCancelar;
  TSpeedButton* sbtVerificar;
  TSpeedButton* sbtProcurar;
  TSpeedButton* sbtImprimir;

  // Main menu. Each mirror item and its button are one command (ui/Commands.h): one enabled
  // state, one handler.
  QMenuBar* mnuMenu;
  QMenu* mnuOperacao;
  TMenuItem* mnuIncluir;
  TMenuItem* mnuAlterar;
  TMenuItem* mnuExcluir;
  TMenuItem* mnuConfirmar;
  TMenuItem* mnuCancelar;
  TMenuItem* mnuVerificar;
  TMenuItem* mnuProcurar;
  TMenuItem* mnuFolhaDados;  // "&Fornecedor/Data": makes tshFolhaDados active
  TMenuItem* mnuFormulario;  // "&Data/Fornecedor": makes tshFormulario active

  TPageControl* pgcPadrao;
  TTabSheet* tshFolhaDados;
  TTabSheet* tshFormulario;

  TDataSource dtsPadrao{QStringLiteral("dtsPadrao")};
  TDBGrid* dbgPadrao;  // on tshFolhaDados, bound to dtsPadrao; pmnNavegar is its context menu

  TPanel* panNavigator;
  TDBText* dbtNome;         // bound to dtsPadrao, field set by the screen
  TDBNavigator* dbnPadrao;  // bound to dtsPadrao

  TMessages msgPadrao{QStringLiteral("msgPadrao")};  // the derived screen's keyed texts
  TMessages msgMensagensPadroes;                     // the standard texts ("Canc", "Excl")

  TPrintDialog* prdImprimir;
  TPrintDialog* psdConfigurar;
  QMenu* pmnNavegar;  // the main grid's context menu: first, previous, next, last row

  // The column where a derived screen puts its own panels; pgcPadrao is its last item.
  QVBoxLayout* ClientLayout() const { return clientLayout_; }

  // Handlers bound by name.
  virtual void FormCreate(QObject* Sender);
  virtual void FormActivate(QObject* Sender);
  // Sets Action to caFree: the closed screen is released.
  virtual void FormClose(QObject* Sender, TCloseAction& Action);
  virtual void sbtIncluirClick(QObject* Sender);
  virtual void sbtAlterarClick(QObject* Sender);
  virtual void sbtExcluirClick(QObject* Sender);
  virtual void sbtConfirmarClick(QObject* Sender);
  virtual void sbtCancelarClick(QObject* Sender);
  virtual void sbtVerificarClick(QObject* Sender);
  virtual void sbtProcurarClick(QObject* Sender);
  virtual void sbtImprimirClick(QObject* Sender);
  virtual void dtsPadraoStateChange(TDataSource& Sender);
  // Ctrl+Delete in a grid goes to the Excluir command (when enabled) instead of deleting
  // the row behind the screen's back.
  virtual void dbgPadraoKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  // Checks the view item of the active page.
  virtual void pgcPadraoChange(QObject* Sender);
  // Make their page active; when that changes the page, the page change runs.
  virtual void mnuFolhaDadosClick(QObject* Sender);
  virtual void mnuFormularioClick(QObject* Sender);

 private:
  void ShowPage(TTabSheet* page);

  QVBoxLayout* clientLayout_;
  std::shared_ptr<QPrinter> printer_;
};

// The standard keyed texts of every maintenance screen.
PS_SCREENS_EXPORT QStringList MensagensPadroes();

}  // namespace ps
