#pragma once
// The forecast maintenance screen "Previsão de Saída" (TSR01300): one company and one month
// at a time, the forecast entries shown supplier by supplier (tshFolhaDados) and date by
// date (tshFormulario). Every read and write of the entries goes through netPrevSaida; the
// company and supplier registers are read through the shared database connection.
//
// One class, one file per job (the declarations below are grouped the same way):
//   TfrmPrevSaida.cpp            the components, laid out and bound (constructor)
//   TfrmPrevSaidaVida.cpp        FormCreate, FormActivate, FormClose, netPrevSaidaBeforeConnect
//   TfrmPrevSaidaCabecalho.cpp   panEmpresa*, medCdEmpresa*, btpEmpresa*, depMes*, vd_Empresa
//   TfrmPrevSaidaFornecedor.cpp  dbgPadrao* (but the keys), dbgFornData*, dtsPadrao/
//                                dtsFornDataStateChange, cdsFornForn*/cdsFornData* before/
//                                after handlers, Vd_Forn, Vd_FornData, Vd_Valor, their texts
//   TfrmPrevSaidaData.cpp        the same of dbgDataData, dbgDataForn, cdsDataData,
//                                cdsDataForn; Vd_DataData, Vd_DataForn, Vd_ValorData
//   TfrmPrevSaidaTeclado.cpp     dbgPadraoKeyDown, dbgPadraoKeyPress (all four grids)
//   TfrmPrevSaidaEnvio.cpp       cdsFornFornAfterPost, cdsFornDataAfterDelete,
//                                cdsDataDataAfterPost, cdsDataFornAfterPost; the rule after
//                                every server step
//   TfrmPrevSaidaLeitura.cpp     Atualiza_Grid and the reads behind every list
//   TfrmPrevSaidaTravas.cpp      DisableColumnGrid and the page locks
//   TfrmPrevSaidaComandos.cpp    sbtIncluirClick ... sbtVerificarClick, Controla_Botoes
//   TfrmPrevSaidaPaginas.cpp     pgcPadraoChange, mnuFolhaDadosClick, mnuFormularioClick
//   TfrmPrevSaidaValidacao.cpp   the checks both views share (supplier, amount, keys)
//   TfrmPrevSaidaTotais.cpp      the totals panel, mnuGraficoClick
//   TfrmPrevSaidaExporta.cpp     mnuExportarCsvClick, mnuExportarXlsxClick
//   TfrmPrevSaidaImporta.cpp     mnuImportarPlanilhaClick
//   TfrmPrevSaidaHistorico.cpp   mnuHistoricoClick
//   TfrmPrevSaidaCopia.cpp       mnuCopiaMesClick
//   TfrmPrevSaidaAlteracoes.cpp  the colleagues' changes of the month open, as they come
// Each menu item is made in the file of its feature (ps::AddCommand, with its key).

#include "Cli_tsr01300/TTotaisMes.h"
#include "data/TClientDataSet.h"
#include "db/TADOIBQuery.h"
#include "export/ExportTable.h"
#include "net/TNetConnection.h"
#include "screens/TfrmPadrao.h"
#include "ui/Buttons.h"
#include "ui/Commands.h"
#include "ui/StdCtrls.h"
#include "ui/TDBGrid.h"
#include "ui/TDateEditPlus.h"
#include "ui/UiUtils.h"

#include <QJsonArray>
#include <QPointer>

#include <memory>
#include <optional>

class QStatusBar;

namespace ps::importing {
enum class TCsvForm;
}

namespace Cli_tsr01300 {

// Column names of the entries and their suppliers, as the datasets declare them.
inline const QString kCdEmpresa = QStringLiteral("CDEMPRESA");
inline const QString kCdForneced = QStringLiteral("CDFORNECED");
inline const QString kDtPrevSaida = QStringLiteral("DTPREVSAIDA");
inline const QString kVrPrevSaida = QStringLiteral("VRPREVSAIDA");
inline const QString kNrInsJurForn = QStringLiteral("NRINSJURFORN");
inline const QString kNmRazSocForn = QStringLiteral("NMRAZSOCFORN");
inline const QString kIdTpIJurForn = QStringLiteral("IDTPIJURFORN");

class TfrmPrevSaidaGrafico;

class TfrmPrevSaida : public ps::TfrmPadrao {
  Q_OBJECT

 public:
  explicit TfrmPrevSaida(QWidget* parent = nullptr);
  ~TfrmPrevSaida() override;

  // ---- TfrmPrevSaida.cpp: the components ----
  // Header: the company-month scope.
  ps::TPanel* panEmpresa;
  ps::TLabel* lblEmpresa;
  ps::TMaskEdit* medCdEmpresa;
  ps::TBtnPesquisa* btpEmpresa;
  ps::TEdit* edtNmEmpresa;
  ps::TLabel* lblMes;
  ps::TDateEditPlus* depMes;

  // Supplier-first view (dbgPadrao of the base screen is its master grid).
  ps::TSplitter* Splitter1;
  ps::TDBGrid* dbgFornData;
  // Date-first view.
  ps::TScrollBox* ScrollBox1;
  ps::TDBGrid* dbgDataData;
  ps::TSplitter* Splitter2;
  ps::TDBGrid* dbgDataForn;

  ps::TClientDataSet cdsFornForn{QStringLiteral("cdsFornForn")};
  ps::TClientDataSet cdsFornData{QStringLiteral("cdsFornData")};
  ps::TClientDataSet cdsDataData{QStringLiteral("cdsDataData")};
  ps::TClientDataSet cdsDataForn{QStringLiteral("cdsDataForn")};
  ps::TClientDataSet cdsDataAux{QStringLiteral("cdsDataAux")};
  ps::TClientDataSet cdsDataMes{QStringLiteral("cdsDataMes")};
  ps::TClientDataSet cdsFornMes{QStringLiteral("cdsFornMes")};

  ps::TDataSource dtsFornData{QStringLiteral("dtsFornData")};
  ps::TDataSource dtsDataData{QStringLiteral("dtsDataData")};
  ps::TDataSource dtsDataForn{QStringLiteral("dtsDataForn")};

  ps::TADOIBQuery qryEmpresa{QStringLiteral("qryEmpresa")};
  ps::TDataSource dtsEmpresa{QStringLiteral("dtsEmpresa")};
  ps::TADOIBQuery qryFornecedor{QStringLiteral("qryFornecedor")};
  ps::TDataSource dtsFornecedor{QStringLiteral("dtsFornecedor")};

  ps::TNetConnection netPrevSaida{QStringLiteral("netPrevSaida")};

  // ---- TfrmPrevSaidaVida.cpp: life of the screen ----
  void FormCreate(QObject* Sender) override;
  void FormActivate(QObject* Sender) override;
  void FormClose(QObject* Sender, ps::TCloseAction& Action) override;
  void netPrevSaidaBeforeConnect(ps::TNetConnection& Sender);

  // ---- TfrmPrevSaidaCabecalho.cpp: the header ----
  void panEmpresaEnter(QObject* Sender);
  void panEmpresaExit(QObject* Sender);
  void medCdEmpresaChange(QObject* Sender);
  // A new month while the views show another one drops the views.
  void depMesChange(QObject* Sender);
  void medCdEmpresaExit(QObject* Sender);
  void btpEmpresaBeforePesq(QObject* Sender, bool& Veto);
  void btpEmpresaAfterPesq(QObject* Sender);
  void depMesExit(QObject* Sender);
  void vd_Empresa(bool required);
  // The scope as the header holds it now.
  QString CdEmpresa() const;
  double PrimDia() const;
  double UltDia() const;

  // ---- TfrmPrevSaidaFornecedor.cpp: the supplier-first view ----
  void cdsFornFornAfterScroll(ps::TClientDataSet& DataSet);  // the detail follows its master
  void dtsPadraoStateChange(ps::TDataSource& Sender) override;
  void dtsFornDataStateChange(ps::TDataSource& Sender);
  void dbgPadraoEditButtonClick(QObject* Sender);
  void dbgPadraoColExit(QObject* Sender);
  void dbgFornDataColExit(QObject* Sender);
  void dbgFornDataEnter(QObject* Sender);
  // cdsFornFornBeforeEdit refuses edits of both masters.
  void cdsFornFornBeforeInsert(ps::TClientDataSet& DataSet);
  void cdsFornFornBeforeEdit(ps::TClientDataSet& DataSet);
  void cdsFornFornBeforePost(ps::TClientDataSet& DataSet);
  void cdsFornFornAfterCancel(ps::TClientDataSet& DataSet);
  void cdsFornDataBeforeInsert(ps::TClientDataSet& DataSet);
  void cdsFornDataAfterEdit(ps::TClientDataSet& DataSet);
  void cdsFornDataBeforePost(ps::TClientDataSet& DataSet);
  void cdsFornDataAfterCancel(ps::TClientDataSet& DataSet);
  // Checks; required false on a column exit, true before a post.
  void Vd_Forn(bool required);
  void Vd_FornData(bool required);
  void Vd_Valor(bool required);
  void cdsFornFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool DisplayText);
  void qryFornecedorNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool DisplayText);
  void cdsFornDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text);

  // ---- TfrmPrevSaidaData.cpp: the date-first view ----
  void cdsDataDataAfterScroll(ps::TClientDataSet& DataSet);  // the detail follows its master
  void dtsDataDataStateChange(ps::TDataSource& Sender);
  void dtsDataFornStateChange(ps::TDataSource& Sender);
  void dbgDataDataColExit(QObject* Sender);
  void dbgDataFornColExit(QObject* Sender);
  void dbgDataFornEditButtonClick(QObject* Sender);
  void dbgDataFornEnter(QObject* Sender);
  void cdsDataDataBeforePost(ps::TClientDataSet& DataSet);
  void cdsDataDataAfterCancel(ps::TClientDataSet& DataSet);
  void cdsDataFornBeforeInsert(ps::TClientDataSet& DataSet);
  void cdsDataFornAfterEdit(ps::TClientDataSet& DataSet);
  void cdsDataFornBeforePost(ps::TClientDataSet& DataSet);
  void cdsDataFornAfterCancel(ps::TClientDataSet& DataSet);
  // Checks; required as in the supplier-first view.
  void Vd_DataData(bool required);
  void Vd_DataForn(bool required);
  void Vd_ValorData(bool required);
  void cdsDataFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool DisplayText);
  void cdsDataDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text);

  // ---- TfrmPrevSaidaTeclado.cpp: keyboard rules of all four grids ----
  void dbgPadraoKeyDown(QObject* Sender, int& Key, ps::TShiftState Shift) override;
  void dbgPadraoKeyPress(QObject* Sender, QChar& Key);

  // ---- TfrmPrevSaidaEnvio.cpp: change-set senders, each bound to the after-post and
  // after-delete of its dataset ----
  void cdsFornFornAfterPost(ps::TClientDataSet& DataSet);
  void cdsFornDataAfterDelete(ps::TClientDataSet& DataSet);
  void cdsDataDataAfterPost(ps::TClientDataSet& DataSet);
  void cdsDataFornAfterPost(ps::TClientDataSet& DataSet);

  // ---- TfrmPrevSaidaLeitura.cpp: reads ----
  // Reads the active page's list again, back on the row the st* fields remember.
  void Atualiza_Grid();

  // ---- TfrmPrevSaidaTravas.cpp: locks ----
  void DisableColumnGrid();

  // ---- TfrmPrevSaidaComandos.cpp: toolbar commands and their states ----
  void sbtIncluirClick(QObject* Sender) override;
  void sbtAlterarClick(QObject* Sender) override;
  void sbtConfirmarClick(QObject* Sender) override;
  void sbtCancelarClick(QObject* Sender) override;
  void sbtProcurarClick(QObject* Sender) override;
  void sbtImprimirClick(QObject* Sender) override;
  void sbtExcluirClick(QObject* Sender) override;
  void sbtVerificarClick(QObject* Sender) override;
  // Deletes the current record of Source's dataset; its after-delete sends it.
  void DeleteQuery(ps::TDataSource& Source);
  void Controla_Botoes(ps::TClientDataSet& DataSet, bool Active);

  // ---- TfrmPrevSaidaPaginas.cpp: switching the views ----
  void pgcPadraoChange(QObject* Sender) override;
  void mnuFolhaDadosClick(QObject* Sender) override;
  void mnuFormularioClick(QObject* Sender) override;

  // ---- TfrmPrevSaidaTotais.cpp: totals and chart ----
  // The month's, the current supplier's (supplier-first page) and the current date's
  // (date-first page), as the server holds them, read again after every change the screen
  // sends and every read of a list.
  ps::TPanel* panTotais;
  ps::TLabel* lblTotalMes;
  ps::TEdit* edtTotalMes;
  ps::TLabel* lblTotalForn;
  ps::TEdit* edtTotalForn;
  ps::TLabel* lblTotalData;
  ps::TEdit* edtTotalData;
  ps::TMenuItem* mnuGrafico;  // opens the outflow chart of the month
  ps::TClientDataSet cdsTotais{QStringLiteral("cdsTotais")};
  const TTotaisMes& Totais() const { return totais_; }
  // Reads the scope's sums from the server and shows them; on a failure the totals go
  // blank, never stale.
  void LeTotais();
  // The same from a reply already read (the header's batch).
  void CarregaTotais(const ps::TReplyText& reply);
  // Shows the loaded sums for the current rows and the active page.
  void MostraTotais();
  void LimpaTotais();
  void mnuGraficoClick(QObject* Sender);
  // The open chart window, or nullptr.
  TfrmPrevSaidaGrafico* Grafico() const;

  // ---- TfrmPrevSaidaExporta.cpp: the month to a spreadsheet file; CSV holds the active
  // view, XLSX both views ----
  ps::TMenuItem* mnuExportarCsv = nullptr;
  ps::TMenuItem* mnuExportarXlsx = nullptr;
  void mnuExportarCsvClick(QObject* Sender);
  void mnuExportarXlsxClick(QObject* Sender);
  // An entry of the month as the server stores it, with its supplier's columns (the tax id
  // as shown).
  struct TEntradaMes {
    QString company, supplier, taxId, name;
    QDate date;
    double amount = 0;
  };

  // ---- TfrmPrevSaidaImporta.cpp: "Importar planilha...", a month's entries from a CSV or
  // XLSX file, previewed line by line, then stored in one change set ----
  ps::TMenuItem* mnuImportarPlanilha = nullptr;
  void mnuImportarPlanilhaClick(QObject* Sender);

  // ---- TfrmPrevSaidaHistorico.cpp: the recorded changes of the current entry ----
  ps::TMenuItem* mnuHistorico;
  void mnuHistoricoClick(QObject* Sender);

  // ---- TfrmPrevSaidaCopia.cpp: the month shown copied to another month ----
  ps::TMenuItem* mnuCopiaMes;
  void mnuCopiaMesClick(QObject* Sender);

  // ---- TfrmPrevSaidaAlteracoes.cpp: the colleagues' changes of the month open ----
  // A call waits on a connection of its own, netAlteracoes, for the server to tell what
  // others stored; rows not in edit take it in both views, the totals and the chart follow,
  // and stbPrevSaida says how many came and when. A line in edit whose entry a colleague
  // changed is marked, and Confirmar asks whose value stays (ResolveConflito).
  ps::TNetConnection netAlteracoes{QStringLiteral("netAlteracoes")};
  QStatusBar* stbPrevSaida = nullptr;
  // The version read first in the batch that reads the scope's lists, when no wait runs
  // for that scope yet; IniciaAlteracoes then takes its reply and starts the wait.
  std::optional<ps::TServerObject::TBatchCall> VersaoAlteracoes() const;
  void IniciaAlteracoes(const ps::TReplyText& version);
  void ParaAlteracoes();
  // This screen's own changes, noted as they are sent, so that the colleagues' count leaves
  // them out: a change set, or a removal of a supplier's month or of a date's entries.
  void AnotaProprias(const QJsonObject& changeSet);
  void AnotaRemocao(const QString& supplier, double date);
  // At Confirmar, for a line whose entry a colleague changed or removed meanwhile: tells the
  // clerk the colleague's value, who and when, and asks whose stays. False when the line is
  // not to be posted (the colleague's kept, or back to typing).
  bool ResolveConflito(ps::TClientDataSet& detail);

 private:
  // ---- TfrmPrevSaida.cpp ----
  void CriaMensagens();
  void CriaDados();
  void CriaConsultas();
  void CriaCabecalho();
  void CriaVisoes();
  // Layout sizes are design pixels of the original font; shown scaled to ours.
  int Px(int designPixels) const { return ps::DesignToPixels(font(), designPixels); }

  // ---- TfrmPrevSaidaVida.cpp ----
  QWidget* MainForm() const;

  // ---- TfrmPrevSaidaCabecalho.cpp ----
  // Enables the header's controls; the name display stays disabled.
  void HabilitaCabecalho(bool enabled);
  // Drops the views when the header's company or month no longer is the one they show.
  void ConfereEscopo();
  // The scope the views were last read for.
  QString escopoEmpresa_;
  double escopoPrimDia_ = 0;

  // ---- TfrmPrevSaidaFornecedor.cpp ----
  // Binds the handlers of the view.
  void LigaFornecedor();
  // The tax-id display rule.
  static QString TextoInscricao(const ps::TField& taxId);

  // ---- TfrmPrevSaidaData.cpp ----
  void LigaData();
  // The date of the current row of the date list.
  double DataAtual() const;

  // ---- TfrmPrevSaidaValidacao.cpp: checks shared by both views ----
  // Gives grid the focus with the column of fieldName selected.
  void FocaColuna(ps::TDBGrid* grid, const QString& fieldName);
  // Looks the typed tax id up in qryFornecedor, by its stored form (punctuation dropped);
  // true when a supplier has it, qryFornecedor then on that supplier.
  bool LocalizaFornecedor(const QString& typedTaxId);
  // Opens qryFornecedor on every supplier and lets the user pick one; true when picked.
  bool PesquisaFornecedor();
  // Copies the supplier columns of qryFornecedor's current row into row, in this order.
  void CopiaFornecedor(ps::TClientDataSet& row, const QStringList& fields);
  // The amount check of both views: rounds VRPREVSAIDA of data to two decimals and
  // refuses it when empty (required) or not above zero; the focus then goes to grid.
  void ConfereValor(ps::TClientDataSet& data, ps::TDBGrid* grid, bool required);
  // Reads a count method into its one-row dataset; true when the count is above zero.
  bool Conta(ps::TClientDataSet& answer, const QString& field, const QString& method,
             const QJsonArray& args);
  // An entry is never moved by a change: GuardaChaves keeps the keys of a line put in edit,
  // ConfereChaves refuses a post whose keys differ from them, from the scope or from the
  // master row's masterKey.
  void GuardaChaves(ps::TClientDataSet& detail);
  void ConfereChaves(ps::TClientDataSet& detail, const QString& masterKey, const QVariant& value);
  // Company, supplier and date of the line in edit, as loaded.
  QVariantList chavesEditadas_;

  // ---- TfrmPrevSaidaLeitura.cpp ----
  // Reads master's list and the month's sums for the scope in one round trip, behind the
  // busy indicator of reads, then AcertaVisao; closeFirst closes the list once its reply is
  // in, so it reopens on the first row. A read the clerk cancels changes nothing.
  void LeLista(ps::TClientDataSet& master, bool closeFirst = false);
  // A list read again while open sends no state change, and an empty one no scroll: sets the
  // detail and the toolbar as a fresh open of that list leaves them.
  void AcertaVisao(ps::TClientDataSet& master);
  // Calls a read method and loads its payload into dataSet (no busy indicator).
  void LeDados(ps::TClientDataSet& dataSet, const QString& method, const QJsonArray& args);
  // A read's reply loaded into dataSet. A failure empties dataSet and is told (Falha); a read
  // the clerk cancelled leaves it as it was and raises ps::ECallCancelled.
  void CarregaDados(ps::TClientDataSet& dataSet, const ps::TReplyText& reply);
  // Leaves dataSet without rows of a read that failed: a master closes with its detail, a
  // detail stays open, empty.
  void Esvazia(ps::TClientDataSet& dataSet);
  // Reads detail's lines for its master's current row, the master's refill marker up
  // meanwhile; on a read the clerk cancels, VoltaLinhas.
  void LeLinhas(ps::TClientDataSet& detail);
  // The master back on the row whose lines its detail still holds, nothing read; the lines
  // go when that row is gone or a new row is pending.
  void VoltaLinhas(ps::TClientDataSet& master);
  // Reads detail's lines again for its master row and puts the cursor on the current one.
  void OrdenaLinhas(ps::TClientDataSet& detail);
  // The master row each detail's lines were read for (invalid when they are none's), and
  // set while a master goes back to it without reading.
  QVariant linhasForn_, linhasData_;
  bool voltando_ = false;

  // ---- TfrmPrevSaidaEnvio.cpp ----
  // Sends dataSet's change log with method, then re-reads a master with a pending insert,
  // the lines of a detail that got a new one, or the list of a master whose detail lost its
  // last one: the rule of every server step is beside it.
  void EnviaAlteracoes(ps::TClientDataSet& dataSet, const QString& method);
  // A write that may or may not be stored (cancelled once sent, or left without a reply):
  // the active page's list read back on its current row, and the clerk told why and that
  // the screen shows what the server holds.
  void ReleIncerto(const QString& why);
  // A failure the clerk must read: shown, or noted by the follow-up of a stored change; then
  // EAbort.
  [[noreturn]] void Falha(const QString& why);
  // The steps that follow a stored change (see the rule beside EnviaAlteracoes): while one
  // is in course, a failed read is noted instead of shown.
  class TSeguimento {
   public:
    // head: what the clerk is told first (the change stored, a write of unknown outcome);
    // empty when nothing was stored, a failure then being told as the server's own. always:
    // head is told even when every read comes back.
    TSeguimento(TfrmPrevSaida& form, QString head, bool always = false);
    ~TSeguimento();
    TSeguimento(const TSeguimento&) = delete;
    TSeguimento& operator=(const TSeguimento&) = delete;
    // Runs one step even when one before it failed; on its failure, onFailure clears what
    // the step leaves wrong.
    void Passo(const std::function<void()>& step, const std::function<void()>& onFailure = {});
    void Falhou(const QString& why);
    // Tells the clerk once; one inside another leaves it to the outer one. True when told.
    bool Conclui();

   private:
    TfrmPrevSaida& form_;
    TSeguimento* const outer_;
    const QString head_;
    const bool always_;
    QString why_;
  };
  TSeguimento* seguimento_ = nullptr;

  // ---- TfrmPrevSaidaTravas.cpp ----
  // The locks of the active page: the other page, the header and the navigator wait while
  // its master or its detail has a row pending, wherever the focus is.
  void AplicaTravas();

  // ---- TfrmPrevSaidaPaginas.cpp ----
  // True while the supplier-first view is the active page.
  bool FolhaDadosAtiva() const;
  // Binds the navigator, the name display and the menu checks to the page shown.
  void LigaPagina(bool supplierFirst);

  // ---- TfrmPrevSaidaTotais.cpp ----
  void CriaTotais();
  TTotaisMes totais_;
  QPointer<TfrmPrevSaidaGrafico> grafico_;

  // ---- TfrmPrevSaidaExporta.cpp ----
  void CriaExportacao();
  // Reads the month of the scope the views show and saves it in format.
  void ExportaMes(ps::exporting::TFormat format);
  // The entries of the scope the views show, date by date (no busy indicator).
  std::vector<TEntradaMes> LeEntradasMes();

  // ---- TfrmPrevSaidaImporta.cpp ----
  void CriaImportacao();
  // Reads file, shows its preview and stores what the clerk confirms (see mnuImportarPlanilha).
  void ImportaPlanilha(const QString& file, ps::importing::TCsvForm form);

  // ---- TfrmPrevSaidaHistorico.cpp ----
  void CriaHistorico();
  // The entry of the current line of the active page's detail; false when it has none.
  struct TPrevisaoAtual {
    QString supplier, name;
    double date = 0;
  };
  bool PrevisaoAtual(TPrevisaoAtual& entry) const;

  // ---- TfrmPrevSaidaCopia.cpp ----
  void CriaCopia();

  // ---- TfrmPrevSaidaAlteracoes.cpp ----
  struct TAlteracoes;
  std::unique_ptr<TAlteracoes> alteracoes_;
  void CriaAlteracoes();
  void EsperaAlteracoes();
  void ChegaramAlteracoes(const ps::TPendingCall* call);
  // Takes in what is held when nothing else runs on the screen; else tries again shortly.
  void AplicaAlteracoes();
  bool OcupadoParaAlteracoes() const;
  void MarcaConflito();
};

}  // namespace Cli_tsr01300
