#include "report/TReportEngine.h"

#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "export/ExportFile.h"
#include "net/Session.h"
#include "screens/TApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace ps::report {

namespace {

QString ReadText(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw EPsError(QStringLiteral("Não foi possível ler a definição do relatório \"%1\": %2")
                       .arg(QDir::toNativeSeparators(file), f.errorString()));
  return QString::fromUtf8(f.readAll());
}

// Plain lower-case letters, digits and hyphens of a title ("Previsão - Março" ->
// "previsao-marco"), so a typed title never names another folder or a hidden file.
QString Slug(const QString& title) {
  QString out;
  for (QChar c : title.normalized(QString::NormalizationForm_D)) {
    if (c.unicode() < 128 && c.isLetterOrNumber())
      out += c.toLower();
    else if ((c.isSpace() || c == u'-' || c == u'_') && !out.endsWith(u'-') && !out.isEmpty())
      out += u'-';
  }
  while (out.endsWith(u'-')) out.chop(1);
  return out.left(60).isEmpty() ? QStringLiteral("relatorio") : out.left(60);
}

std::unique_ptr<QSettings> Settings(const QString& file) {
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
          .filePath(QStringLiteral("prevsaida/relatorios.ini")),
      QSettings::IniFormat);
}

}  // namespace

QString UserDefinitionFile(const QString& code, const QString& title) {
  return QDir(Application().UserReportsDir)
      .filePath(code + u'-' + Slug(title) + QStringLiteral(".json"));
}

TReportEngine::TReportEngine() : OperatorName([] { return Operador(); }) {}

QString TReportEngine::DefinitionTitle(const QString& file) {
  try {
    const TReportDefinition d = TReportDefinition::Load(file);
    return QFileInfo(file).absolutePath() == QFileInfo(ShippedDefinitionFile(d.code)).absolutePath()
               ? d.title + QStringLiteral(" (padrão)")
               : d.title;
  } catch (const EPsError&) {
    return QFileInfo(file).fileName() + QStringLiteral(" (com erro)");
  }
}

TReportDocument TReportEngine::Document(TReportDesignerDialog& dialog) const {
  return Document(dialog, TReportDefinition::Load(dialog.DefinitionFile));
}

TReportDocument TReportEngine::Document(TReportDesignerDialog& dialog,
                                        TReportDefinition definition) const {
  TReportParams params(definition.ParamNames());
  dialog.GetQueryParams(params);
  const QString op = OperatorName ? OperatorName() : QString();
  TReportData data = RunQuery(definition, params, op, ConnectionName);
  SortRows(data, definition.sort);
  QMap<QString, QString> texts;
  for (const TParamDef& p : definition.params) {
    const QVariant v = params.Value(p.name);
    const bool number = v.metaType().id() == QMetaType::Double;
    texts.insert(p.name,
                 p.type == TParamType::Date && number ? FormatDateBR(v.toDouble()) : v.toString());
  }
  return TReportDocument(std::move(definition), std::move(data), texts, op);
}

QPageLayout TReportEngine::PageLayoutOf(const TReportDocument& document) const {
  QPageLayout layout = document.DefaultPageLayout();
  auto s = Settings(SettingsFile);
  s->beginGroup(QStringLiteral("pagina/") + document.Definition().code);
  if (!s->contains(QStringLiteral("tamanho"))) return layout;
  const QPageSize size(QPageSize::PageSizeId(s->value(QStringLiteral("tamanho")).toInt()));
  if (size.isValid()) layout.setPageSize(size);
  layout.setOrientation(s->value(QStringLiteral("paisagem")).toBool() ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  const QStringList m = s->value(QStringLiteral("margens")).toString().split(u' ');
  if (m.size() == 4) {
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(
        QMarginsF(m[0].toDouble(), m[1].toDouble(), m[2].toDouble(), m[3].toDouble()));
  }
  return layout;
}

void TReportEngine::RememberPageLayout(const QString& code, const QPageLayout& layout) const {
  auto s = Settings(SettingsFile);
  s->beginGroup(QStringLiteral("pagina/") + code);
  s->setValue(QStringLiteral("tamanho"), int(layout.pageSize().id()));
  s->setValue(QStringLiteral("paisagem"), layout.orientation() == QPageLayout::Landscape);
  const QMarginsF m = layout.margins(QPageLayout::Millimeter);
  s->setValue(
      QStringLiteral("margens"),
      QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()));
  s->sync();
  if (s->status() != QSettings::NoError)
    throw EPsError(QStringLiteral("Não foi possível guardar a configuração da página."));
}

QString TReportEngine::Check(const QString& text) const {
  try {
    return CheckAgainstDatabase(TReportDefinition::FromJson(text.toUtf8()), ConnectionName);
  } catch (const EPsError& e) {
    return e.message();
  }
}

void TReportEngine::Print(TReportDesignerDialog& dialog) {
  const TReportDocument document = Document(dialog);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(document.Definition().title);
  printer.setPageLayout(PageLayoutOf(document));
  if (!Dialogs().PrintDialog(printer)) return;
  if (!document.Print(printer)) MensErro(QStringLiteral("Não foi possível imprimir o relatório."));
}

void TReportEngine::Preview(TReportDesignerDialog& dialog) {
  const TReportDocument document = Document(dialog);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(document.Definition().title);
  printer.setPageLayout(PageLayoutOf(document));
  Dialogs().PrintPreview(
      printer, [&document](QPrinter* p) { document.Print(*p); },
      [&document, &printer](const QString& file) -> QString {
        try {
          document.WritePdf(file, printer.pageLayout());
        } catch (const EPsError& e) {
          return e.message();
        }
        return {};
      });
}

void TReportEngine::PrinterSetup(TReportDesignerDialog& dialog) {
  const TReportDefinition definition = TReportDefinition::Load(dialog.DefinitionFile);
  const TReportDocument document(definition, {}, {}, {});
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(definition.title);
  printer.setPageLayout(PageLayoutOf(document));
  if (Dialogs().PageSetupDialog(printer)) RememberPageLayout(definition.code, printer.pageLayout());
}

void TReportEngine::Export(TReportDesignerDialog& dialog) {
  const TReportDocument document = Document(dialog);
  exporting::TBook book;
  book.sheets.push_back(document.Sheet());
  exporting::SaveBook(book, {exporting::TFormat::Xlsx, exporting::TFormat::Csv},
                      document.ExportName(), QStringLiteral("Exportar relatório"));
}

void TReportEngine::Edit(TReportDesignerDialog& dialog) {
  const QString file = dialog.DefinitionFile;
  QString text = ReadText(file);
  const TReportDefinition before = TReportDefinition::FromJson(text.toUtf8());
  const auto check = [this](const QString& t) { return Check(t); };
  const auto preview = [this, &dialog](const QString& t) -> QImage {
    try {
      return Document(dialog, TReportDefinition::FromJson(t.toUtf8())).FirstPage(800);
    } catch (const EPsError&) {
      return {};
    }
  };
  if (!Dialogs().DesignReport(before.title, text, check, preview)) return;
  // The dialog saves only a sound text; a double or a changed database may not.
  const QString problem = Check(text);
  if (!problem.isEmpty())
    MensErro(QStringLiteral("A definição não foi gravada; o arquivo ficou como estava.\n") +
             problem);
  const TReportDefinition after = TReportDefinition::FromJson(text.toUtf8());
  // The shipped definition is never overwritten: its edit goes to the user's folder.
  const bool shipped = QFileInfo(file).absoluteFilePath() ==
                       QFileInfo(ShippedDefinitionFile(before.code)).absoluteFilePath();
  QString target = shipped ? UserDefinitionFile(after.code, after.title) : file;
  if (after.code != before.code)
    MensErro(QStringLiteral("O código do relatório não pode ser mudado (esperado: %1).")
                 .arg(before.code));
  if (shipped) QDir().mkpath(QFileInfo(target).absolutePath());
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
    MensErro(QStringLiteral("Não foi possível gravar a definição do relatório \"%1\": %2")
                 .arg(QDir::toNativeSeparators(target), out.errorString()));
  dialog.DefinitionFile = target;
}

void TReportEngine::SaveAs(TReportDesignerDialog& dialog, const QString& caption,
                           const QString& prompt) {
  TReportDefinition definition = TReportDefinition::Load(dialog.DefinitionFile);
  QString title = definition.title;
  if (!Dialogs().InputQuery(caption, prompt, title)) return;
  title = title.simplified();
  if (title.isEmpty()) MensErro(QStringLiteral("O título do relatório deve ser informado."));
  if (Application().UserReportsDir.isEmpty())
    MensErro(QStringLiteral("A pasta de relatórios do usuário não está configurada."));
  const QString target = UserDefinitionFile(definition.code, title);
  if (QFileInfo(target).absoluteFilePath() ==
      QFileInfo(ShippedDefinitionFile(definition.code)).absoluteFilePath())
    MensErro(QStringLiteral("A definição padrão do relatório não pode ser substituída."));
  if (QFileInfo::exists(target) &&
      Dialogs().MessageDlg(
          QStringLiteral("Já existe um relatório com o título \"%1\". Substituí-lo?").arg(title),
          TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
    return;
  definition.title = title;
  QDir().mkpath(QFileInfo(target).absolutePath());
  definition.Save(target);
  dialog.DefinitionFile = target;
}

}  // namespace ps::report
