// The base report screen: commands bound by name, definition look-up, the engine seam.

#include "common/Exceptions.h"
#include "screens/IReportEngine.h"
#include "screens/ReportEngineInstance.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TReportParams.h"
#include "screens/TfrmDadosGerRel.h"

#include "Accessibility.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the base report screen without a real report engine: this derived screen supplies a
// report code and message texts, and a recording engine notes what reaches it. A print click runs
// the screen's own handler first, which may refuse, and then the base class, which looks up the
// chosen definition and hands it to the engine. The fixture installs scripted dialogs and points
// the user's report directory at a temporary one, so that errors and files can be checked.
// Separate tests cover the cursor of a modal screen and the filling of message placeholders.
class TfrmRelTeste : public ps::TfrmDadosGerRel {
 public:
  TfrmRelTeste() {
    SetReportCode(QStringLiteral("TST001"));
    // Each line holds a key, a bar and the text. The two %s of the first are filled in order with
    // the report code and the place searched.
    msgPadrao.Lines = {
        QStringLiteral("Arq_Rel_Err|Definição '%s' não está em '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
    };
  }
  QStringList calls;
  bool refuse = false;  // the screen's own check fails
  void sbtPrintClick(QObject* s) override {
    calls << "sbtPrintClick";
    // The refusal has to leave this method as an exception; if it returned, the base call below
    // would go on to the engine.
    if (refuse) ps::MensErro(QStringLiteral("Data inicial deve ser informada."));
    ps::TfrmDadosGerRel::sbtPrintClick(s);
  }
};

// Records what the report screen hands over; the engine itself is not part of these screens.
class TRecordingEngine : public ps::IReportEngine {
 public:
  QStringList calls;
  void Edit(ps::TReportDesignerDialog& d) override { calls << "Edit " + d.DefinitionFile; }
  void Print(ps::TReportDesignerDialog& d) override {
    calls << "Print " + d.DefinitionFile;
    ps::TReportParams params({QStringLiteral("P_DATAINI"), QStringLiteral("P_X")});
    // This call runs the screen's BeforeGetQueryParams handler on the two parameters offered here.
    // The value is logged afterwards to show that what the handler wrote came back to the engine.
    d.GetQueryParams(params);
    calls << "P_DATAINI=" + params.Value(QStringLiteral("P_DATAINI")).toString();
  }
  void Preview(ps::TReportDesignerDialog& d) override { calls << "Preview " + d.DefinitionFile; }
  void SaveAs(ps::TReportDesignerDialog&, const QString& caption, const QString& prompt) override {
    calls << "SaveAs " + caption + " / " + prompt;
  }
  void PrinterSetup(ps::TReportDesignerDialog&) override { calls << "PrinterSetup"; }
  // The server's definition (when it holds one) and the clerk's files.
  std::vector<ps::TDefinitionChoice> Definitions(const QString& code) override {
    std::vector<ps::TDefinitionChoice> out;
    // The server's definition has an empty file name, which is how it is told from the clerk's
    // files that the base class adds after it.
    if (serverHolds) out.push_back({QStringLiteral("Teste (padrão)"), QString()});
    for (const ps::TDefinitionChoice& own : ps::IReportEngine::Definitions(code))
      out.push_back(own);
    return out;
  }
  QString DefinitionsPlace() override { return QStringLiteral("servidor de teste"); }
  bool serverHolds = true;
};

class DadosGerRel : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs_ = ps::ScriptedDialogs::Install();
    ps::Application().UserReportsDir = dir_.path();
    form_ = ps::Application().CreateForm<TfrmRelTeste>();
  }
  void TearDown() override {
    // The engine is set for the whole process, so it is cleared here and the next test starts with
    // none.
    ps::SetReportEngine(nullptr);
    ps::Application().DestroyForms();
  }
  // One of the clerk's own definitions of the report.
  QString WriteDefinition() {
    // The name begins with the report code, and the list shows it without its extension, as
    // TST001-diretoria.
    const QString file = QDir(dir_.path()).filePath(QStringLiteral("TST001-diretoria.json"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    return file;
  }

  QTemporaryDir dir_;
  std::shared_ptr<ps::ScriptedDialogs> dialogs_;
  TfrmRelTeste* form_ = nullptr;
};

TEST_F(DadosGerRel, NamedMembersAndReportCode) {
  for (const char* name :
       {"lblCodTela", "grbDadosRel", "panMenu", "lblCodRel", "rpddPadrao", "sbtReportEdit",
        "sbtPrint", "sbtPreview", "sbtSalvarComo", "sbtConfigImpr"})
    EXPECT_NE(form_->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  EXPECT_EQ(form_->lblCodRel->Caption(), QStringLiteral("TST001"));
  EXPECT_EQ(form_->rpddPadrao->ReportCode, QStringLiteral("TST001"));
  EXPECT_EQ(form_->sbtPrint->focusPolicy(), Qt::NoFocus);
}

// Nothing to choose (the server holds no definition of the code, the clerk has none), or a
// file of the clerk's gone since the list was read: the code and where it was looked for.
TEST_F(DadosGerRel, MissingDefinitionIsReportedWithCodeAndDirectory) {
  auto engine = std::make_shared<TRecordingEngine>();
  engine->serverHolds = false;
  ps::SetReportEngine(engine);
  // The form was created in SetUp, before this engine was installed, so its list has to be read
  // again.
  form_->RefreshDefinitions();
  form_->sbtPrint->Click();
  EXPECT_EQ(form_->calls, QStringList{"sbtPrintClick"});
  EXPECT_EQ(dialogs_->LastError(),
            QStringLiteral("Definição 'TST001' não está em 'servidor de teste'."));

  const QString file = WriteDefinition();
  form_->RefreshDefinitions(file);
  ASSERT_EQ(form_->DefinitionFile(), file);
  // The file goes after it was chosen, so the list still names it and the click has to find out
  // that it is gone. The message then names the clerk's directory instead of the engine's place.
  QFile::remove(file);
  form_->sbtPrint->Click();
  EXPECT_EQ(dialogs_->LastError(), QStringLiteral("Definição 'TST001' não está em '%1'.")
                                       .arg(QDir::toNativeSeparators(dir_.path())));
  // Neither click may reach the engine, since there was nothing to print.
  EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(DadosGerRel, WithoutAnEngineTheCommandsSaySoInsteadOfPretending) {
  form_->RefreshDefinitions();
  form_->sbtPreview->Click();
  EXPECT_TRUE(dialogs_->LastError().contains(QStringLiteral("não está disponível")));
}

// The server's definition is handed over as no file; one of the clerk's as its file.
TEST_F(DadosGerRel, FoundDefinitionGoesToTheEngineAfterTheScreensChecks) {
  const QString file = WriteDefinition();
  auto engine = std::make_shared<TRecordingEngine>();
  ps::SetReportEngine(engine);
  form_->RefreshDefinitions();
  ASSERT_EQ(form_->cbxDefinicao->count(), 2);
  EXPECT_EQ(form_->cbxDefinicao->itemText(0), QStringLiteral("Teste (padrão)"));
  EXPECT_EQ(form_->cbxDefinicao->itemText(1), QStringLiteral("TST001-diretoria"));
  // The handler runs inside the engine's Print. Of the two names asked for, the engine offered
  // P_DATAINI and not P_DATAFIN, and ParamByName throws for a name that isn't there, so a screen
  // should ask ExistParam first.
  form_->rpddPadrao->BeforeGetQueryParams = [this](ps::TReportParams& params, bool&) {
    if (form_->rpddPadrao->ExistParam(params, QStringLiteral("P_DATAINI")))
      params.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/03/2024");
    EXPECT_FALSE(form_->rpddPadrao->ExistParam(params, QStringLiteral("P_DATAFIN")));
    EXPECT_THROW(params.ParamByName(QStringLiteral("P_TCDFORNECED")), ps::EPsError);
  };

  form_->refuse = true;
  form_->sbtPrint->Click();
  EXPECT_TRUE(engine->calls.isEmpty());
  form_->refuse = false;

  form_->sbtPrint->Click();
  form_->sbtReportEdit->Click();
  form_->sbtPreview->Click();
  form_->sbtSalvarComo->Click();
  form_->sbtConfigImpr->Click();
  // Up to here the first entry was current, so the log shows Print, Edit and Preview with an empty
  // file name. After the switch Preview carries the clerk's file.
  form_->cbxDefinicao->setCurrentIndex(1);
  form_->sbtPreview->Click();
  EXPECT_EQ(engine->calls,
            (QStringList{"Print ", "P_DATAINI=01/03/2024", "Edit ", "Preview ",
                         "SaveAs Título do relatório / Informe o título do relatório:",
                         "PrinterSetup", "Preview " + file}));
  // One error in the whole run: the refused click left its message and the later commands added
  // none.
  EXPECT_EQ(dialogs_->Errors(), QStringList{"Data inicial deve ser informada."});
}

TEST_F(DadosGerRel, ModalScreenShowsTheOrdinaryCursorOverTheCallersBusyOne) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  QPointer<TfrmRelTeste> form(form_);
  Qt::CursorShape seen = Qt::WaitCursor;
  // ShowModal blocks, so the timer is set before it and fires inside its event loop. There it
  // reads the cursor and closes the form, which lets ShowModal return.
  QTimer::singleShot(0, [&] {
    seen = QApplication::overrideCursor()->shape();
    form_->close();
  });
  form_->ShowModal();
  EXPECT_EQ(seen, Qt::ArrowCursor);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  // Override cursors form a stack. The wait cursor must be back on top, and one restore must empty
  // the stack, which shows that the screen took off just what it had put on.
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Deferred deletion needs an event loop or this call; after it the QPointer must have turned
  // null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

TEST(FormatMsg, PlaceholdersAreFilledInOrder) {
  struct {
    const char* text;
    QStringList args;
    const char* expected;
  } cases[] = {
      {"'%s' em '%s'.", {"A", "B"}, "'A' em 'B'."},
      {"sem marcas", {"A"}, "sem marcas"},
      {"%s e %s", {"A"}, "A e %s"},
      {"%s%s", {"%s", "x"}, "%sx"},
  };
  // A mark without an argument stays and a spare argument is dropped. Inserted text isn't searched
  // again: with "%s" and "x", "%s%s" becomes "%sx", not "xs" or "x%s".
  for (const auto& c : cases)
    EXPECT_EQ(ps::FormatMsg(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected))
        << c.text;
}

}  // namespace

TEST_F(DadosGerRel, EveryControlHasAnObjectNameAndAnAccessibleName) {
  const QStringList unnamed = pstest::UnnamedControls(form_);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
}
