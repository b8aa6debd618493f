#pragma once
// IDialogs with real Qt dialogs, Portuguese captions and buttons ("&Sim", "&Não", "OK",
// "Cancelar"; Return is the first button, Escape Não or Cancelar). The host installs it:
// SetDialogs(std::make_shared<QtDialogs>()).
//
// - Pesquisar: title is "Title|empty-list text". A modal list of the visible fields of the
//   source's dataset with a filter box ("Filtro", matches any column, letter case ignored);
//   OK, Enter or a double click picks the row: the dataset is positioned on it and true is
//   returned. An empty (or closed) dataset shows the empty-list text and returns false.
// - PesquisaLista: the same list with a check box per row (rows whose key is already in
//   list start checked); on OK the chosen values of keyField are written into list by
//   JoinKeyList in dataset order ("001,007,010"), and true is returned; Cancel leaves list as it
//   was and returns false.
// - Procura: asks for a field (visible fields) and a text; positions the dataset on the
//   first row whose display text of that field starts with the text (letter case ignored).
//   "Registro não encontrado." when none does.
// - ActiveShowAvi: a busy panel "Aguarde..." (objectName "aviShowAvi") over the main form,
//   painted at once, and the busy cursor. Calls nest; DeactiveShowAvi removes both when the
//   last one ends.
// - BeginServerWait (ServerWait.cpp): a call to the server never freezes the window. It keeps
//   painting; the keys and clicks meant for the application wait until the call ends and
//   are then delivered in order (the keys to the control that has the focus then), once the
//   handler that made the call has returned; a close of a window waits the same way. A call
//   still running after CancelOfferMs shows "Cancelar" (objectName "btnCancelarEspera") on
//   the busy panel, put up for it when none is; the button, or Esc, cancels the call.

#include "common/Dialogs.h"
#include "ui/psUiExport.h"

#include <QPointer>

class QDialogButtonBox;
class QFrame;
class QPushButton;

namespace ps {

// The Portuguese texts and the object names (btnOK, btnCancelar, btnFechar, btnSalvar) of a
// button box's standard buttons.
PS_UI_EXPORT void SetStandardButtons(QDialogButtonBox* box);

class PS_UI_EXPORT QtDialogs : public IDialogs {
 public:
  QtDialogs();
  ~QtDialogs() override;
  void ShowError(const QString& text) override;
  int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool Pesquisar(TDataSource& source, const QString& title, bool multi, bool showFilter) override;
  bool PesquisaLista(TDataSource& source, const QString& keyField, const QString& title,
                     bool showFilter, QString& list) override;
  bool Procura(TClientDataSet& dataSet) override;
  void ActiveShowAvi(QWidget* mainForm, int kind) override;
  void DeactiveShowAvi() override;
  std::unique_ptr<IServerWait> BeginServerWait() override;
  int CancelOfferMs = 3000;
  // BeginProgress (ServerWait.cpp): the busy panel at once, with the step's text under
  // "Aguarde..." (objectName "lblProgresso") and Cancelar (or Esc); the window keeps
  // painting and the user's other input waits as for a call.
  std::unique_ptr<IProgress> BeginProgress() override;
  // Report dialogs (QtReportDialogs.cpp): QInputDialog, QPrintDialog, QPageSetupDialog,
  // QPrintPreviewDialog with a "Salvar como PDF" action, and the designer: the definition
  // text with "Verificar", "Salvar" and "Cancelar", the check's answer below it and the
  // first page drawn beside it shortly after each change.
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  bool PrintDialog(QPrinter& printer) override;
  bool PageSetupDialog(QPrinter& printer) override;
  void PrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                    const std::function<QString(const QString& file)>& savePdf) override;
  // The designer asks before a changed text is left unsaved (Cancelar, Esc, the window's
  // close), and puts the cursor where the check says the text is wrong.
  bool DesignReport(const QString& title, QString& text, const TDesignChecker& check,
                    const std::function<QImage(const QString&)>& preview) override;
  // QFileDialog in the folder last saved to in this session, else the documents folder;
  // Qt's own replace question is off (the caller asks it).
  QString SaveFileName(const QString& caption, const QString& suggestedName,
                       const QStringList& filters, int& filterIndex) override;

  // QtEntryDialogs.cpp. ShowTable: the rows in a read-only table (objectName "tblTabela")
  // with "Fechar"; AskCopyMonth: "Mês de destino" (MM/AAAA, objectName "medMesDestino"),
  // "Todos os fornecedores" or "Somente o fornecedor ..." (rbtTodos, rbtFornecedor), "OK"
  // and "Cancelar".
  void ShowTable(const TTableView& table) override;
  bool AskCopyMonth(TCopyMonthQuery& query) override;

  // OpenFileName (beside SaveFileName): QFileDialog for an existing file, in the folder last
  // opened from in this session, else the documents folder. QtImportDialog.cpp: AskImport
  // (objectName
  // "dlgImportaPlanilha"): the summary, the lines with their outcomes (tblLinhas, refused
  // lines marked), "Incluir só as linhas novas" or "Incluir as novas e substituir os valores
  // diferentes" (rbtSoNovas, rbtSubstituir), "Gravar" (enabled only when storing is offered)
  // and "Cancelar".
  QString OpenFileName(const QString& caption, const QStringList& filters,
                       int& filterIndex) override;
  bool AskImport(TImportQuery& query) override;

  // The busy panel while it is shown (for tests and screenshots), and its Cancelar.
  QFrame* Avi() const { return avi_.data(); }
  QPushButton* CancelButton() const;

 private:
  // The busy panel on host (made there when it is elsewhere or not made yet), centred.
  QFrame* AviOn(QWidget* host);
  void PlaceAvi();
  friend class TQtServerWait;
  friend class TQtProgress;
  // The step's text under "Aguarde..."; empty hides it.
  void SetProgressText(const QString& text);
  // Shows Cancelar on the busy panel, put up for it (ownPanel) when none is shown.
  QPushButton* OfferCancel(bool& ownPanel);
  void WithdrawCancel(bool ownPanel);
  // The dataset to pick from; nullptr after showing the empty-list text.
  TClientDataSet* PickSource(TDataSource& source, const QString& title, QString& caption);
  QPointer<QFrame> avi_;
  QPointer<QWidget> aviHost_;  // where the panel was last put up
  int aviDepth_ = 0;
};

}  // namespace ps
