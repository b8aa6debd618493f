// The report engine: the server's definitions and rows to print, preview, export.

#include "report/TReportEngine.h"

#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "export/ExportFile.h"
#include "net/Session.h"
#include "net/TNetConnection.h"
#include "report/TReportBinding.h"
#include "screens/IReportEngine.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TReportParams.h"
#include "screens/UserDefinitions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPrinter>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace ps::report {

namespace {

// Plain lower-case letters, digits and hyphens of a title ("Previsão - Março" ->
// "previsao-marco"), so a typed title never names another folder or a hidden file.
QString Slug(const QString& title) {
  // Form D splits an accented letter into its base and a combining mark: "ç" becomes "c" and a
  // cedilla. The mark is above 127 and no space, so neither branch takes it and the bare letter
  // remains. A run of spaces, hyphens and underscores gives one hyphen, and none at the start.
  QString out;
  for (QChar c : title.normalized(QString::NormalizationForm_D)) {
    if (c.unicode() < 128 && c.isLetterOrNumber())
      out += c.toLower();
    else if ((c.isSpace() || c == u'-' || c == u'_') && !out.endsWith(u'-') && !out.isEmpty())
      out += u'-';
  }
  while (out.endsWith(u'-')) out.chop(1);
  // A title without a usable letter or digit gives "relatorio", so the file name is never left
  // without a title part. Two titles can share a slug, by this or by the cut at 60 characters.
  return out.left(60).isEmpty() ? QStringLiteral("relatorio") : out.left(60);
}

// What a variant's query says when it is not the server's.
const char* const kServersQuery =
    "A consulta e os parâmetros do relatório são os do servidor de aplicação: uma definição "
    "salva aqui muda só a apresentação (título, página, colunas, grupos, totais, ordem). Volte "
    "a consulta ao texto do servidor; uma consulta nova é instalada pelo administrador "
    "(prevsaida-server report install).";

// Order counts: the same parameters in another sequence are a difference. The sizes are compared
// first, so the index is in range for both lists.
bool SameParams(const TReportDefinition& a, const TReportDefinition& b) {
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i)
    if (a.params[i].name != b.params[i].name || a.params[i].type != b.params[i].type) return false;
  return true;
}

// The fields of definition that the server's query does not return.
QStringList MissingFields(const TReportDefinition& definition, const TServerDefinition& server) {
  // Names are compared exactly, case included. The result keeps the order of FieldsUsed, ready to
  // be joined into a message.
  QStringList missing;
  for (const QString& f : definition.FieldsUsed())
    if (!server.fields.contains(f)) missing << f;
  return missing;
}

// The pages drawn on printer one by one, told on the busy panel with Cancelar; stopped, the
// printer's run is aborted and a file it was writing removed, and the command stops.
void PrintPages(const TReportDocument& document, QPrinter& printer) {
  // The panel may be null; the pages are then printed without a way to stop them.
  const std::unique_ptr<IProgress> progress = Dialogs().BeginProgress();
  bool stopped = false;
  // The callback answers whether to go on. Print returns false for a stop as well as for a
  // failure, so stopped is kept apart to tell the two afterwards.
  const bool printed = document.Print(printer, [&](int page, int count) {
    stopped = progress && progress->Step(QStringLiteral("Página %1 de %2").arg(page).arg(count));
    if (stopped) printer.abort();
    return !stopped;
  });
  // Tested before printed, or a clerk's own Cancelar would be reported as a printing error.
  if (stopped) {
    // Removed once Print has returned and its painter is done with the file. A run to a real
    // printer has no file to remove.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
      QFile::remove(printer.outputFileName());
    throw EAbort();
  }
  if (!printed) MensErro(QStringLiteral("Não foi possível imprimir o relatório."));
}

// Each call makes a new object, so a group begun by one caller never carries over to the next.
std::unique_ptr<QSettings> Settings(const QString& file) {
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
          .filePath(QStringLiteral("prevsaida/relatorios.ini")),
      QSettings::IniFormat);
}

}  // namespace

// Builds the path without touching the disk; callers make the folder and decide about an existing
// file. The same code and title give the same path, which is how SaveAs finds a report to replace.
QString UserDefinitionFile(const QString& code, const QString& title) {
  return QDir(Application().UserReportsDir)
      .filePath(code + u'-' + Slug(title) + QStringLiteral(".json"));
}

// The name is asked for at each use, not fixed here, so an engine made before a login still shows
// the right operator. A caller may put in another function or an empty one, which gives an empty
// name.
TReportEngine::TReportEngine() : OperatorName([] { return Operador(); }) {}

// Defined here because the header only declares TNetConnection, and destroying the unique_ptr
// needs the whole type.
TReportEngine::~TReportEngine() = default;

// Made at the first call to the server and kept for the engine's life, so all its calls share one
// connection and its settings.
TNetConnection& TReportEngine::Net() {
  if (!net_) {
    net_ = std::make_unique<TNetConnection>(QStringLiteral("netRelatorio"));
    net_->ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
    // The address is read inside the callback, not when the object is made, so a server set up
    // later is still picked up.
    net_->BeforeConnect = [](TNetConnection& c) {
      c.Host = WebURL();
      c.Port = WebPort();
    };
  }
  return *net_;
}

// An empty file name in a choice stands for the server's definition; Definition makes the same
// test on the dialog's DefinitionFile.
std::vector<TDefinitionChoice> TReportEngine::Definitions(const QString& code) {
  std::vector<TDefinitionChoice> out;
  // Asked when the screen comes up: a server out of reach leaves the server's out of the
  // list, and the command that needs it says so.
  const QJsonObject reply = Net().AppServer().Call(QStringLiteral("GetRelatorios"), {});
  if (CheckReply(reply).ok)
    for (const QJsonValue& row :
         reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")].toArray())
      if (row[0].toString() == code)
        out.push_back({row[1].toString() + QStringLiteral(" (padrão)"), QString()});
  for (const QString& file : UserDefinitionFiles(code)) {
    // Each file is tried alone: one that cannot be loaded stays in the list under its file name,
    // and the rest are still offered.
    try {
      out.push_back({TReportDefinition::Load(file).title, file});
    } catch (const EPsError&) {
      out.push_back({QFileInfo(file).fileName() + QStringLiteral(" (com erro)"), file});
    }
  }
  return out;
}

QString TReportEngine::DefinitionsPlace() {
  return QStringLiteral("servidor de aplicação %1:%2").arg(WebURL()).arg(WebPort());
}

TServerDefinition TReportEngine::ServerDefinition(const QString& code) {
  const QJsonObject payload =
      CheckResultServ(Net().AppServer().Call(QStringLiteral("GetDefRelatorio"), {code}), true)
          .toObject();
  // The definition arrives as a JSON object within the reply. It is turned back into text so that
  // it passes the same reading and checks as a file.
  TServerDefinition out;
  out.definition = TReportDefinition::FromJson(
      QJsonDocument(payload[QStringLiteral("definition")].toObject()).toJson());
  for (const QJsonValue& f : payload[QStringLiteral("fields")].toArray())
    out.fields << f.toString();
  // A reply without a whole number here counts as 30 seconds; Rows derives its waiting time from
  // this value.
  out.timeLimitSeconds = payload[QStringLiteral("timeLimit")].toInt(30);
  return out;
}

TReportDefinition TReportEngine::Definition(TReportDesignerDialog& dialog,
                                            const TServerDefinition& server) {
  // No file chosen: the server's definition is used as it came, without the checks a variant
  // needs.
  if (dialog.DefinitionFile.isEmpty()) return server.definition;
  TReportDefinition d = TReportDefinition::Load(dialog.DefinitionFile);
  // A variant of another report would be paired with a query it was not made for, so it is refused
  // before anything is replaced.
  if (d.code != server.definition.code)
    throw EPsError(QStringLiteral("A definição \"%1\" é do relatório %2, não do %3.")
                       .arg(d.title, d.code, server.definition.code));
  // A variant lays out the rows the server reads: its own query, if any, is never used.
  d.query = server.definition.query;
  // Replaced in memory; the variant's file is not touched here. SaveAs starts from this result, so
  // the file it writes carries the server's query and parameters.
  d.params = server.definition.params;
  // Tested at each use, not just when the variant is saved, because the server's query may have
  // changed since then.
  const QStringList missing = MissingFields(d, server);
  if (!missing.isEmpty())
    throw EPsError(QStringLiteral("A definição \"%1\" usa o(s) campo(s) %2, que a consulta do "
                                  "relatório no servidor de aplicação não retorna.")
                       .arg(d.title, missing.join(QStringLiteral(", "))));
  return d;
}

TReportData TReportEngine::Rows(TReportDesignerDialog& dialog, const TReportDefinition& definition,
                                const TServerDefinition& server,
                                QMap<QString, QString>* paramTexts) {
  // The screen fills in values for exactly the names the definition declares; they are then sent
  // as one JSON object keyed by those names.
  TReportParams params(definition.ParamNames());
  dialog.GetQueryParams(params);
  QJsonObject values;
  for (const TParamDef& p : definition.params) {
    const QVariant v = params.Value(p.name);
    // A date goes through BindValue's ISO form and travels as an OLE day count: 2024-03-01 is sent
    // as 45352. A null value is sent as JSON null, so the server still sees the parameter.
    if (p.type == TParamType::Date) {
      const QVariant iso = BindValue(TParamType::Date, v);
      values[p.name] = iso.isNull()
                           ? QJsonValue()
                           : QJsonValue(DateToOle(QDate::fromString(iso.toString(), Qt::ISODate)));
    } else {
      values[p.name] = v.isNull() ? QJsonValue() : QJsonValue(v.toString());
    }
    // A screen may hold a date as a day count. Without this test the subtitle would print 45352
    // instead of the date.
    const bool number = v.metaType().id() == QMetaType::Double;
    if (paramTexts)
      paramTexts->insert(
          p.name, p.type == TParamType::Date && number ? FormatDateBR(v.toDouble()) : v.toString());
  }
  // The limit belongs to the report, so the timeout is set before each reading: a limit of 30
  // seconds gives (30 + 30) * 1000 = 60000 ms. With no margin, the connection could give up just
  // before the server's own message arrives.
  TNetConnection& net = Net();
  // The server stops a reading at its time limit and says so: the reply is awaited past it.
  net.CallTimeoutMs = (server.timeLimitSeconds + 30) * 1000;
  const TReplyText reply =
      net.AppServer().CallText(QStringLiteral("GetRelatorio"), {definition.code, values});
  TReportData data = TReportData::FromPacket(CheckResultServ(reply, true));
  // Sorted here because the order belongs to the layout: a variant may sort differently while the
  // server's query stays the same.
  SortRows(data, definition.sort);
  return data;
}

TReportDocument TReportEngine::Document(TReportDesignerDialog& dialog) {
  // "Aguarde..." at once; past a moment of the server's reading, Cancelar on it too.
  const TShowAviScope busy(nullptr, 6);
  const TServerDefinition server = ServerDefinition(dialog.ReportCode);
  TReportDefinition definition = Definition(dialog, server);
  QMap<QString, QString> texts;
  // Also fills texts, which the document needs for {P_NAME} in the subtitle. It must come before
  // the definition is moved away below.
  TReportData data = Rows(dialog, definition, server, &texts);
  return TReportDocument(std::move(definition), std::move(data), texts,
                         OperatorName ? OperatorName() : QString());
}

QPageLayout TReportEngine::PageLayoutOf(const TReportDocument& document) const {
  // Starts from the definition's own set-up, so whatever is not stored or cannot be used keeps
  // that value.
  QPageLayout layout = document.DefaultPageLayout();
  auto s = Settings(SettingsFile);
  s->beginGroup(QStringLiteral("pagina/") + document.Definition().code);
  // RememberPageLayout writes the size with the other keys, so its absence means nothing was
  // remembered for this code.
  if (!s->contains(QStringLiteral("tamanho"))) return layout;
  // An id that names no standard size, such as a custom one, gives an invalid QPageSize. The
  // definition's size then stays, while the stored orientation and margins still apply.
  const QPageSize size(QPageSize::PageSizeId(s->value(QStringLiteral("tamanho")).toInt()));
  if (size.isValid()) layout.setPageSize(size);
  layout.setOrientation(s->value(QStringLiteral("paisagem")).toBool() ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  // Four numbers parted by spaces in the order left, top, right, bottom, such as "12 10 12 10".
  // Any other count leaves the margins alone.
  const QStringList m = s->value(QStringLiteral("margens")).toString().split(u' ');
  if (m.size() == 4) {
    // setMargins reads its numbers in the layout's current unit, so millimetres are set first.
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(
        QMarginsF(m[0].toDouble(), m[1].toDouble(), m[2].toDouble(), m[3].toDouble()));
  }
  return layout;
}

void TReportEngine::RememberPageLayout(const QString& code, const QPageLayout& layout) const {
  auto s = Settings(SettingsFile);
  // Keyed by report code alone: the server's definition and all variants of it share one page
  // set-up.
  s->beginGroup(QStringLiteral("pagina/") + code);
  s->setValue(QStringLiteral("tamanho"), int(layout.pageSize().id()));
  s->setValue(QStringLiteral("paisagem"), layout.orientation() == QPageLayout::Landscape);
  // Asked for in millimetres whatever unit the dialog left in the layout, as PageLayoutOf reads
  // them back that way.
  const QMarginsF m = layout.margins(QPageLayout::Millimeter);
  s->setValue(
      QStringLiteral("margens"),
      QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()));
  // Written out now, so that a failure shows in status. Left to the destructor, it would pass
  // unnoticed.
  s->sync();
  if (s->status() != QSettings::NoError)
    throw EPsError(QStringLiteral("Não foi possível guardar a configuração da página."));
}

// Reports the first problem found; an empty result means the text is sound. It needs no
// connection, just the server's definition already read, so the editing dialog can call it
// repeatedly.
TDesignCheck TReportEngine::Check(const QString& text, const TServerDefinition& server) {
  TReportDefinition d;
  try {
    // The catch for EDefinitionError must stay ahead of the one for its base EPsError, or the line
    // and column of the fault would be lost.
    d = TReportDefinition::FromJson(text.toUtf8());
  } catch (const EDefinitionError& e) {
    return {e.message(), e.line, e.column};
  } catch (const EPsError& e) {
    return {e.message()};
  }
  // The code ties a variant to its report: Definition would refuse the file later, and the file
  // name is built from it.
  if (d.code != server.definition.code)
    return {QStringLiteral("O código do relatório não pode ser mudado (esperado: %1).")
                .arg(server.definition.code)};
  // Laid out alike, a query is the same query: only a change of its words counts.
  if (d.query.simplified() != server.definition.query.simplified() ||
      !SameParams(d, server.definition))
    return {QString::fromUtf8(kServersQuery)};
  const QStringList missing = MissingFields(d, server);
  if (!missing.isEmpty())
    return {QStringLiteral("A consulta do relatório no servidor de aplicação não retorna o(s) "
                           "campo(s) %1 usado(s) na definição.")
                .arg(missing.join(QStringLiteral(", ")))};
  return {};
}

void TReportEngine::Print(TReportDesignerDialog& dialog) {
  // The rows are read before the dialog opens, so a failed reading ends the command without asking
  // for a printer.
  const TReportDocument document = Document(dialog);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(document.Definition().title);
  // Set before the dialog, which thus opens with the remembered page. A change made there applies
  // to this run and is not stored here.
  printer.setPageLayout(PageLayoutOf(document));
  if (!Dialogs().PrintDialog(printer)) return;
  PrintPages(document, printer);
}

void TReportEngine::Preview(TReportDesignerDialog& dialog) {
  // Read once: redrawing and saving as PDF both work from this document, without another call to
  // the server. The callbacks below hold it and the printer by reference, so they must not outlive
  // this method.
  const TReportDocument document = Document(dialog);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(document.Definition().title);
  printer.setPageLayout(PageLayoutOf(document));
  // The preview draws every page when it opens and again on each change of its own.
  const auto paint = [&document](QPrinter* p) {
    const std::unique_ptr<IProgress> progress = Dialogs().BeginProgress();
    // True means go on; without a panel the drawing always runs to its end.
    document.Print(*p, [&progress](int page, int count) {
      return !progress || !progress->Step(QStringLiteral("Página %1 de %2").arg(page).arg(count));
    });
  };
  // The last argument saves the PDF and answers with an error text, empty when there is none, so
  // an EPsError does not escape into the preview window. It takes the printer's layout at that
  // moment, including a change made during the preview.
  Dialogs().PrintPreview(printer, paint, [&document, &printer](const QString& file) -> QString {
    try {
      const std::unique_ptr<IProgress> progress = Dialogs().BeginProgress();
      document.WritePdf(file, printer.pageLayout(), [&progress](int page, int count) {
        return !progress || !progress->Step(QStringLiteral("Página %1 de %2").arg(page).arg(count));
      });
    } catch (const EPsError& e) {
      return e.message();
    }
    return {};
  });
}

void TReportEngine::PrinterSetup(TReportDesignerDialog& dialog) {
  const TReportDefinition definition = Definition(dialog, ServerDefinition(dialog.ReportCode));
  // Made without rows: the page set-up needs nothing but the definition, so the clerk does not
  // wait for a reading.
  const TReportDocument document(definition, {}, {}, {});
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(definition.title);
  printer.setPageLayout(PageLayoutOf(document));
  // Stored when the dialog is accepted; a cancelled one leaves the remembered set-up as it was.
  if (Dialogs().PageSetupDialog(printer)) RememberPageLayout(definition.code, printer.pageLayout());
}

void TReportEngine::Export(TReportDesignerDialog& dialog) {
  const TReportDocument document = Document(dialog);
  exporting::TBook book;
  // The book gets a single sheet, built by the document from the same definition and sorted rows
  // that Print draws.
  book.sheets.push_back(document.Sheet());
  exporting::SaveBook(book, {exporting::TFormat::Xlsx, exporting::TFormat::Csv},
                      document.ExportName(), QStringLiteral("Exportar relatório"));
}

void TReportEngine::Edit(TReportDesignerDialog& dialog) {
  // Declared outside the block below, which ends the "Aguarde..." panel before the dialog opens
  // while these values stay alive for its callbacks.
  TServerDefinition server;
  TReportDefinition start;
  TReportData rows;
  QMap<QString, QString> texts;
  {
    // The rows of the screen's values are read once: a layout changes nothing of them.
    const TShowAviScope busy(nullptr, 6);
    server = ServerDefinition(dialog.ReportCode);
    start = Definition(dialog, server);
    rows = Rows(dialog, start, server, &texts);
  }
  // Shown as written now, whatever form its file had: the query line by line.
  QString text = QString::fromUtf8(start.ToJson());
  const QString op = OperatorName ? OperatorName() : QString();
  const auto check = [&server](const QString& t) { return Check(t, server); };
  const auto preview = [&](const QString& t) -> QImage {
    try {
      TReportDefinition d = TReportDefinition::FromJson(t.toUtf8());
      // SortRows reorders in place, so each preview sorts its own copy and rows keeps the order in
      // which it was read.
      TReportData sorted = rows;
      SortRows(sorted, d.sort);
      return TReportDocument(std::move(d), std::move(sorted), texts, op).FirstPage(800);
    } catch (const EPsError&) {
      // A half-typed text is normal while editing: it gives an empty image, and check tells what
      // is wrong.
      return {};
    }
  };
  // The dialog edits text in place; when it is cancelled, no file is touched.
  if (!Dialogs().DesignReport(start.title, text, check, preview)) return;
  // The dialog saves only a sound text; a double or a changed server may not.
  const TDesignCheck problem = Check(text, server);
  // The code below is written for a text that passed, so it counts on MensErro leaving the method.
  if (!problem.problem.isEmpty())
    MensErro(QStringLiteral("A definição não foi gravada; o arquivo ficou como estava.\n") +
             problem.problem);
  const TReportDefinition after = TReportDefinition::FromJson(text.toUtf8());
  // The server's definition is never written: its edit becomes the clerk's own.
  const bool own = !dialog.DefinitionFile.isEmpty();
  if (!own && Application().UserReportsDir.isEmpty())
    MensErro(QStringLiteral("A pasta de relatórios do usuário não está configurada."));
  // A variant keeps its file even when its title was edited. An edit of the server's definition
  // gets a name from the new title.
  const QString target = own ? dialog.DefinitionFile : UserDefinitionFile(after.code, after.title);
  QDir().mkpath(QFileInfo(target).absolutePath());
  // QSaveFile writes to a temporary file and puts it in place at commit, so a failure at any of
  // the three steps leaves the old file whole. The text is written as typed, not rebuilt from the
  // parsed definition.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
    MensErro(QStringLiteral("Não foi possível gravar a definição do relatório \"%1\": %2")
                 .arg(QDir::toNativeSeparators(target), out.errorString()));
  // Set after a successful write. Following commands of this dialog then use the saved variant,
  // even if the editing began from the server's definition.
  dialog.DefinitionFile = target;
}

void TReportEngine::SaveAs(TReportDesignerDialog& dialog, const QString& caption,
                           const QString& prompt) {
  // Taken from what the dialog names now, so a variant can itself be the start of another one.
  TReportDefinition definition = Definition(dialog, ServerDefinition(dialog.ReportCode));
  QString title = definition.title;
  if (!Dialogs().InputQuery(caption, prompt, title)) return;
  // Trimmed and with inner runs of spaces made one, so a title of blanks counts as empty below.
  title = title.simplified();
  if (title.isEmpty()) MensErro(QStringLiteral("O título do relatório deve ser informado."));
  if (Application().UserReportsDir.isEmpty())
    MensErro(QStringLiteral("A pasta de relatórios do usuário não está configurada."));
  const QString target = UserDefinitionFile(definition.code, title);
  // The question depends on the file name, so it also comes up for a different title with the same
  // slug. Any answer but yes leaves both the file and the dialog unchanged.
  if (QFileInfo::exists(target) &&
      Dialogs().MessageDlg(
          QStringLiteral("Já existe um relatório com o título \"%1\". Substituí-lo?").arg(title),
          TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
    return;
  definition.title = title;
  QDir().mkpath(QFileInfo(target).absolutePath());
  // Save raises on failure, so the dialog is not pointed at a file that was not written.
  definition.Save(target);
  dialog.DefinitionFile = target;
}

}  // namespace ps::report
