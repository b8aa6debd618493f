#pragma once
// The base report screen: parameter group, toolbar with the report code and the five report
// commands, the report designer dialog. A derived screen runs its checks and then the base
// command, which finds the report definition by the report code in the reports directory
// and hands it to the report engine. Shown modally; closing releases it.
//
// It reads "Arq_Rel_Err" (report code, directory), "NovoCaption" and "NovoPrompt" from the
// derived screen's msgPadrao.

#include "common/TMessages.h"
#include "screens/IReportEngine.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/psScreensExport.h"
#include "ui/Buttons.h"
#include "ui/Events.h"
#include "ui/StdCtrls.h"
#include "ui/TForm.h"

#include <QComboBox>
#include <QMenu>
#include <QMenuBar>

namespace ps {

class PS_SCREENS_EXPORT TfrmDadosGerRel : public TForm {
  Q_OBJECT

 public:
  explicit TfrmDadosGerRel(QWidget* parent = nullptr);
  ~TfrmDadosGerRel() override;

  TLabel* lblCodTela;
  TGroupBox* grbDadosRel;  // the derived screen's parameters go here
  TPanel* panMenu;
  TLabel* lblCodRel;  // report code
  TSpeedButton* sbtReportEdit;
  TSpeedButton* sbtPrint;
  TSpeedButton* sbtPreview;
  TSpeedButton* sbtSalvarComo;
  TSpeedButton* sbtConfigImpr;
  TSpeedButton* sbtExportar;  // the rendered rows to a spreadsheet file
  // Closes the screen as its window's close does (FormClose runs). Its key is Escape, when
  // the focused control or an open list does not take it; no Alt letter, which the derived
  // screen's labels may use. Menu item "&Fechar".
  TSpeedButton* sbtFechar;
  QMenuBar* mnuMenu;  // keyboard access to the commands, whose buttons take no focus
  QMenu* mnuRelatorio;
  TMessages msgPadrao{QStringLiteral("msgPadrao")};
  TReportDesignerDialog* rpddPadrao;
  // The definitions of the report code (the server's and the clerk's own), by title.
  QComboBox* cbxDefinicao;

  QString ReportCode() const { return rpddPadrao->ReportCode; }
  void SetReportCode(const QString& code);
  // The chosen definition's file: one of the clerk's own, or empty for the server's.
  QString DefinitionFile() const;
  // Re-reads the list of definitions, choosing file when it is listed (else keeping the
  // choice).
  void RefreshDefinitions(const QString& file = {});

  virtual void FormCreate(QObject* Sender);
  virtual void FormActivate(QObject* Sender);
  // Sets Action to caFree: the closed screen is released.
  virtual void FormClose(QObject* Sender, TCloseAction& Action);
  virtual void sbtReportEditClick(QObject* Sender);
  virtual void sbtPrintClick(QObject* Sender);
  virtual void sbtPreviewClick(QObject* Sender);
  virtual void sbtSalvarComoClick(QObject* Sender);
  virtual void sbtConfigImprClick(QObject* Sender);
  virtual void sbtExportarClick(QObject* Sender);
  virtual void sbtFecharClick(QObject* Sender);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Escape that no control took closes the screen.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The definition is there and an engine is installed, else the message and the abort.
  IReportEngine& Prepare();

  bool arrowCursor_ = false;
};

// "%s" placeholders of a keyed text replaced in order.
PS_SCREENS_EXPORT QString FormatMsg(const QString& text, const QStringList& args);

}  // namespace ps
