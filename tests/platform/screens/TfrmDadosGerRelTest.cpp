// The base report screen: commands bound by name, definition look-up, the engine seam.

#include "common/Exceptions.h"
#include "screens/TApplication.h"
#include "screens/TfrmDadosGerRel.h"

#include "Accessibility.h"
#include "ui/ScriptedDialogs.h"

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

// Stands for a concrete report screen: it supplies a report code and message texts, and puts its
// own check in front of the base print command.
class TfrmRelTeste : public ps::TfrmDadosGerRel {
 public:
  TfrmRelTeste() {
    SetReportCode(QStringLiteral("TST001"));
    // Each line is a key, a bar and the text. The two %s of Arq_Rel_Err take the report code and
    // then the directory.
    msgPadrao.Lines = {
        QStringLiteral("Arq_Rel_Err|Definição '%s' não está em '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
    };
  }
  QStringList calls;
  bool refuse = false;  // the screen's own check fails
  // The click is logged before the check, so a refused click still shows here. With refuse set,
  // MensErro has to leave the handler by an exception; otherwise the base call would go on to the
  // engine.
  void sbtPrintClick(QObject* s) override {
    calls << "sbtPrintClick";
    if (refuse) ps::MensErro(QStringLiteral("Data inicial deve ser informada."));
    ps::TfrmDadosGerRel::sbtPrintClick(s);
  }
};

// Records what the report screen hands over; the engine itself is not part of these screens.
class TRecordingEngine : public ps::IReportEngine {
 public:
  QStringList calls;
  void Edit(ps::TReportDesignerDialog& d) override { calls << "Edit " + d.DefinitionFile; }
  // Plays the engine's part in a parameter round: it offers two names, lets the dialog's handler
  // fill them, then logs one value so that a test can see what came back.
  void Print(ps::TReportDesignerDialog& d) override {
    calls << "Print " + d.DefinitionFile;
    ps::TReportParams params({QStringLiteral("P_DATAINI"), QStringLiteral("P_X")});
    d.GetQueryParams(params);
    calls << "P_DATAINI=" + params.Value(QStringLiteral("P_DATAINI")).toString();
  }
  void Preview(ps::TReportDesignerDialog& d) override { calls << "Preview " + d.DefinitionFile; }
  void SaveAs(ps::TReportDesignerDialog&, const QString& caption, const QString& prompt) override {
    calls << "SaveAs " + caption + " / " + prompt;
  }
  void PrinterSetup(ps::TReportDesignerDialog&) override { calls << "PrinterSetup"; }
};

class DadosGerRel : public ::testing::Test {
 protected:
  // The scripted dialogs come first so that a message raised while the screen is made is recorded.
  // ReportsDir points to an empty temporary directory, so a definition exists only after
  // WriteDefinition.
  void SetUp() override {
    dialogs_ = ps::ScriptedDialogs::Install();
    ps::Application().ReportsDir = dir_.path();
    form_ = ps::Application().CreateForm<TfrmRelTeste>();
  }
  // The engine and the application outlive a test. Without this, the next test would start with
  // this one's engine and screens.
  void TearDown() override {
    ps::SetReportEngine(nullptr);
    ps::Application().DestroyForms();
  }
  void WriteDefinition() {
    QFile f(QDir(dir_.path()).filePath(QStringLiteral("TST001.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content doesn't matter: the recording engine logs the file's path and never opens it.
    f.write("{}");
  }

  QTemporaryDir dir_;
  std::shared_ptr<ps::ScriptedDialogs> dialogs_;
  // Not owned here: DestroyForms releases the screen, or its own close does in the modal test.
  TfrmRelTeste* form_ = nullptr;
};

TEST_F(DadosGerRel, NamedMembersAndReportCode) {
  for (const char* name : {"lblCodTela", "grbDadosRel", "panMenu", "lblCodRel", "rpddPadrao",
                           "sbtReportEdit", "sbtPrint", "sbtPreview", "sbtSalvarComo",
                           "sbtConfigImpr"})
    EXPECT_NE(form_->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  EXPECT_EQ(form_->lblCodRel->Caption(), QStringLiteral("TST001"));
  EXPECT_EQ(form_->rpddPadrao->ReportCode, QStringLiteral("TST001"));
  EXPECT_EQ(form_->sbtPrint->focusPolicy(), Qt::NoFocus);
}

TEST_F(DadosGerRel, MissingDefinitionIsReportedWithCodeAndDirectory) {
  // With an engine present, the missing file is the one thing left to fail.
  ps::SetReportEngine(std::make_shared<TRecordingEngine>());
  form_->sbtPrint->Click();
  EXPECT_EQ(form_->calls, QStringList{"sbtPrintClick"});
  EXPECT_EQ(dialogs_->LastError(), QStringLiteral("Definição 'TST001' não está em '%1'.")
                                       .arg(QDir::toNativeSeparators(dir_.path())));
}

TEST_F(DadosGerRel, WithoutAnEngineTheCommandsSaySoInsteadOfPretending) {
  // The file is there, so the look-up succeeds and the missing engine is what gets reported.
  WriteDefinition();
  form_->sbtPreview->Click();
  EXPECT_TRUE(dialogs_->LastError().contains(QStringLiteral("não está disponível")));
}

TEST_F(DadosGerRel, FoundDefinitionGoesToTheEngineAfterTheScreensChecks) {
  WriteDefinition();
  auto engine = std::make_shared<TRecordingEngine>();
  ps::SetReportEngine(engine);
  // Runs inside GetQueryParams, which the recording Print calls. The set holds just P_DATAINI and
  // P_X, so P_DATAFIN doesn't exist, and asking for an unknown name by ParamByName throws.
  form_->rpddPadrao->BeforeGetQueryParams = [this](ps::TReportParams& params, bool&) {
    if (form_->rpddPadrao->ExistParam(params, QStringLiteral("P_DATAINI")))
      params.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/03/2024");
    EXPECT_FALSE(form_->rpddPadrao->ExistParam(params, QStringLiteral("P_DATAFIN")));
    EXPECT_THROW(params.ParamByName(QStringLiteral("P_TCDFORNECED")), ps::EPsError);
  };
  const QString file = QDir(dir_.path()).filePath(QStringLiteral("TST001.json"));

  // First a refused click: the definition and the engine are both in place, so an empty engine log
  // shows that the screen's check stopped it.
  form_->refuse = true;
  form_->sbtPrint->Click();
  EXPECT_TRUE(engine->calls.isEmpty());
  form_->refuse = false;

  form_->sbtPrint->Click();
  form_->sbtReportEdit->Click();
  form_->sbtPreview->Click();
  form_->sbtSalvarComo->Click();
  form_->sbtConfigImpr->Click();
  // Print leaves two entries, the call and the parameter value. The refused click left none.
  EXPECT_EQ(engine->calls,
            (QStringList{"Print " + file, "P_DATAINI=01/03/2024", "Edit " + file,
                         "Preview " + file,
                         "SaveAs Título do relatório / Informe o título do relatório:",
                         "PrinterSetup"}));
  EXPECT_EQ(dialogs_->Errors(), QStringList{"Data inicial deve ser informada."});
}

TEST_F(DadosGerRel, ModalScreenShowsTheOrdinaryCursorOverTheCallersBusyOne) {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // Turns null when the screen is destroyed, whereas form_ would be left dangling.
  QPointer<TfrmRelTeste> form(form_);
  // Starts with the shape that would be wrong, so a timer that never ran fails the check as well.
  Qt::CursorShape seen = Qt::WaitCursor;
  // Fires once ShowModal runs its event loop, so the cursor is read while the screen is open.
  // Closing the screen is also what lets ShowModal return.
  QTimer::singleShot(0, [&] {
    seen = QApplication::overrideCursor()->shape();
    form_->close();
  });
  form_->ShowModal();
  EXPECT_EQ(seen, Qt::ArrowCursor);
  // The caller's wait cursor must be back on top once the screen is gone.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Takes off the cursor this test set. Nothing may remain after that, or ShowModal left one of
  // its own on the stack.
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Carries out the deletion that closing the screen had only queued. From here on form_ must not
  // be used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

TEST(FormatMsg, PlaceholdersAreFilledInOrder) {
  // Surplus arguments are dropped and a mark without an argument stays. In the last case the
  // inserted "%s" isn't scanned again: the result is "%sx", where a repeated search from the start
  // would give "x%s".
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
  for (const auto& c : cases)
    EXPECT_EQ(ps::FormatMsg(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected))
        << c.text;
}

}  // namespace

TEST_F(DadosGerRel, EveryControlHasAnObjectNameAndAnAccessibleName) {
  // Lists the offending controls, so a failure prints them one to a line.
  const QStringList unnamed = pstest::UnnamedControls(form_);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
}
