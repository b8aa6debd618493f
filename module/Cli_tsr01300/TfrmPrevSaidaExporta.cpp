// Export of the month the views show: the entries as stored on the server, read through
// the same methods as the views, supplier by supplier and date by date.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/TPlanilhaMes.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/MaskUtils.h"
#include "export/ExportFile.h"

#include <QKeySequence>

#include <algorithm>
#include <tuple>

namespace Cli_tsr01300 {

namespace {

using ps::exporting::TCellType;
using ps::exporting::TRow;
using ps::exporting::TRowKind;
using ps::exporting::TSheet;

// Reads the month in scope again from the server and writes it to a CSV or XLSX file.
// LeEntradasMes gathers the entries date by date, and ExportaMes gives each its supplier's place
// in the supplier list, which is what this type adds. A stable sort on that place yields the
// second order, and MonthSheet turns either order into a sheet with a total. The views' datasets
// only tell whether a month is open, so unsaved edits do not reach the file.
struct TEntry : TfrmPrevSaida::TEntradaMes {
  int supplierOrder = 0;  // the supplier's place in the supplier-first list
};

// Keeps the order of the entries it is given, one row each, and closes with the total row.
TSheet MonthSheet(const QString& name, const QStringList& title,
                  const std::vector<TEntry>& entries) {
  TSheet sheet;
  sheet.name = name;
  sheet.title = title;
  sheet.columns = {{kColEmpresa, TCellType::Text, 9},    {kColFornecedor, TCellType::Text, 14},
                   {kColInscricao, TCellType::Text, 21}, {kColRazaoSocial, TCellType::Text, 42},
                   {kColData, TCellType::Date, 12},      {kColValor, TCellType::Amount, 16}};
  qint64 cents = 0;  // summed in cents: the total is exactly what the rows add up to
  for (const TEntry& e : entries) {
    sheet.rows.push_back(
        {TRowKind::Detail, {e.company, e.supplier, e.taxId, e.name, e.date, e.amount}});
    // Rounding matters: 19.99 * 100 comes out just below 1999 in binary, and plain truncation
    // would lose a cent.
    cents += qRound64(e.amount * 100);
  }
  // The cells match the six columns by position: label, four blanks, sum. A new column needs a
  // cell here and in the detail row as well.
  sheet.rows.push_back(
      {TRowKind::Total,
       {kLinhaTotal, QVariant(), QVariant(), QVariant(), QVariant(), double(cents) / 100}});
  return sheet;
}

}  // namespace

void TfrmPrevSaida::CriaExportacao() {
  mnuOperacao->addSeparator();
  const struct {
    // A reference to the form's own pointer, so the loop below stores each created item in its
    // member.
    ps::TMenuItem*& item;
    const char* caption;
    const char* name;
    QKeySequence key;
    void (TfrmPrevSaida::*handler)(QObject*);
  } items[] = {
      {mnuExportarCsv, "Exportar para C&SV...", "mnuExportarCsv",
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &TfrmPrevSaida::mnuExportarCsvClick},
      {mnuExportarXlsx, "Exportar para E&xcel (XLSX)...", "mnuExportarXlsx",
       QKeySequence(Qt::CTRL | Qt::Key_E), &TfrmPrevSaida::mnuExportarXlsxClick},
  };
  for (const auto& i : items) {
    i.item = ps::AddCommand(
                 *this, mnuOperacao, nullptr,
                 {QString::fromUtf8(i.caption), QString::fromLatin1(i.name), QString(), i.key},
                 ps::Method(this, i.handler))
                 .item;
    // Off until Controla_Botoes finds a dataset in browse state.
    i.item->SetEnabled(false);
  }
}

void TfrmPrevSaida::mnuExportarCsvClick(QObject*) {
  ExportaMes(ps::exporting::TFormat::Csv);
}

void TfrmPrevSaida::mnuExportarXlsxClick(QObject*) {
  ExportaMes(ps::exporting::TFormat::Xlsx);
}

// Works from the scope last read, not from what the edit fields may hold now. Reads everything
// first, then builds the sheets and saves.
void TfrmPrevSaida::ExportaMes(ps::exporting::TFormat format) {
  if (!cdsFornForn.Active() && !cdsDataData.Active())
    ps::MensErro(QStringLiteral("Informe a empresa e o mês antes de exportar."));
  const QString company = escopoEmpresa_;
  const QDate first = ps::OleToDate(escopoPrimDia_);
  // The first of the next month less one day: 01/02/2024 gives 01/03/2024, then 29/02/2024.
  const QDate last = first.addMonths(1).addDays(-1);
  const QString month = first.toString(QStringLiteral("MM/yyyy"));

  // Date by date, as the date-first view lists them; the supplier-first order from its list.
  std::vector<TEntry> byDate;
  QStringList suppliers;
  {
    // Covers both reads and ends with this block, before any message or the saving.
    ps::TShowAviScope avi(MainForm(), 6);
    ps::TClientDataSet supplierList;
    supplierList.AddField(kCdForneced, ps::TFieldType::ftString, 21);
    LeDados(supplierList, QStringLiteral("GetFornForn"),
            {company, ps::DateToOle(first), ps::DateToOle(last)});
    for (supplierList.First(); !supplierList.Eof(); supplierList.Next())
      suppliers << supplierList.FieldByName(kCdForneced).AsString();
    for (const TEntradaMes& stored : LeEntradasMes()) {
      TEntry e;
      // Assigns the base part alone; supplierOrder is set just below.
      static_cast<TEntradaMes&>(e) = stored;
      // An entry stored between the two reads goes after the suppliers listed.
      const qsizetype at = suppliers.indexOf(e.supplier);
      // With three suppliers listed, at 0 to 2, an unlisted one gets 3.
      e.supplierOrder = at < 0 ? int(suppliers.size()) : int(at);
      byDate.push_back(e);
    }
  }
  if (byDate.empty())
    ps::MensErro(
        QStringLiteral("Não há previsões da empresa %1 em %2 para exportar.").arg(company, month));
  std::vector<TEntry> bySupplier = byDate;
  // Stability keeps each supplier's entries in date order. Unlisted suppliers share one place, so
  // their entries stay date by date among themselves.
  std::stable_sort(bySupplier.begin(), bySupplier.end(), [](const TEntry& a, const TEntry& b) {
    return a.supplierOrder < b.supplierOrder;
  });

  const QStringList title{
      QStringLiteral("Previsão de Saída"),
      QStringLiteral("Empresa %1 - %2").arg(company, edtNmEmpresa->text()),
      QStringLiteral("Mês: ") + month,
  };
  TSheet supplierSheet = MonthSheet(kFolhaFornecedor, title, bySupplier);
  TSheet dateSheet = MonthSheet(kFolhaData, title, byDate);
  ps::exporting::TBook book;
  // The workbook takes both orders; a CSV holds a single table, so it gets the order of the active
  // page.
  if (format == ps::exporting::TFormat::Xlsx)
    book.sheets = {std::move(supplierSheet), std::move(dateSheet)};
  else
    book.sheets = {FolhaDadosAtiva() ? std::move(supplierSheet) : std::move(dateSheet)};
  // For company 01 in March 2024 the suggested name is previsao-01-2024-03; year before month
  // makes the names sort by time.
  ps::exporting::SaveBook(
      book, {format},
      QStringLiteral("previsao-%1-%2").arg(company, first.toString(QStringLiteral("yyyy-MM"))),
      format == ps::exporting::TFormat::Xlsx ? QStringLiteral("Exportar para Excel (XLSX)")
                                             : QStringLiteral("Exportar para CSV"));
}

// Returns the entries in the order of the date list and, within a day, in the order of the
// server's reply. A month without dates gives an empty vector, which ExportaMes reports as nothing
// to export.
std::vector<TfrmPrevSaida::TEntradaMes> TfrmPrevSaida::LeEntradasMes() {
  const QDate first = ps::OleToDate(escopoPrimDia_);
  const QJsonArray scope{escopoEmpresa_, escopoPrimDia_,
                         ps::DateToOle(first.addMonths(1).addDays(-1))};
  ps::TClientDataSet dateList, day;
  dateList.AddField(kDtPrevSaida, ps::TFieldType::ftDateTime);
  using T = ps::TFieldType;
  // The fields are declared once, because the same dataset takes the reply of each day in turn.
  for (const auto& [name, type, size] :
       {std::tuple{kCdEmpresa, T::ftString, 2}, std::tuple{kCdForneced, T::ftString, 21},
        std::tuple{kNrInsJurForn, T::ftString, 20}, std::tuple{kNmRazSocForn, T::ftString, 40},
        std::tuple{kIdTpIJurForn, T::ftString, 1}, std::tuple{kDtPrevSaida, T::ftDateTime, 0},
        std::tuple{kVrPrevSaida, T::ftFloat, 0}})
    day.AddField(name, type, size);
  LeDados(dateList, QStringLiteral("GetDataData"), scope);
  // Every day's entries in one round trip (a month has at most 31 days, within a batch's
  // bounds); each reply checked as a lone read's would be.
  std::vector<ps::TServerObject::TBatchCall> days;
  // One call per listed date, in list order, which is what later gives the entries their date
  // order.
  for (dateList.First(); !dateList.Eof(); dateList.Next())
    days.push_back({QStringLiteral("GetDataForn"),
                    {escopoEmpresa_, dateList.FieldByName(kDtPrevSaida).AsDateTime()}});
  std::vector<TEntradaMes> out;
  // Nothing to ask for, so no batch is sent.
  if (days.empty()) return out;
  // Rows are copied out before the next reply is loaded. Each takes its date from its own field,
  // not from the call it answers.
  for (const ps::TReplyText& reply : netPrevSaida.AppServer().CallBatch(days)) {
    CarregaDados(day, reply);
    for (day.First(); !day.Eof(); day.Next())
      out.push_back({day.FieldByName(kCdEmpresa).AsString(),
                     day.FieldByName(kCdForneced).AsString(),
                     TextoInscricao(day.FieldByName(kNrInsJurForn)),
                     day.FieldByName(kNmRazSocForn).AsString(),
                     ps::OleToDate(day.FieldByName(kDtPrevSaida).AsDateTime()),
                     day.FieldByName(kVrPrevSaida).AsFloat()});
  }
  return out;
}

}  // namespace Cli_tsr01300
