/*
 * Checks message lookup by key and the replaceable dialog layer through which messages, errors and
 * the wait animation reach the user. Tests install a recorder in place of the real dialogs, call
 * the code, then compare the log it kept. The installed object is global state, so a guard puts it
 * in place and removes it again around each test that records. With nothing installed, a default
 * implementation answers without opening a window.
 */
#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "common/TMessages.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace ps;

namespace {

// Logs errors, messages and animation calls as text in the order they arrive, so one list
// comparison checks content and sequence. The search dialogs log nothing and report that nothing
// was chosen.
class RecordingDialogs : public IDialogs {
 public:
  QStringList log;
  // A test may change this between calls to play another reply of the user.
  int answer = mrYes;
  void ShowError(const QString& text) override { log << "error:" + text; }
  int MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, int) override {
    log << QStringLiteral("msg:%1:%2").arg(text).arg(buttons);
    return answer;
  }
  bool Pesquisar(TDataSource&, const QString&, bool, bool) override { return false; }
  bool PesquisaLista(TDataSource&, const QString&, const QString&, bool, QString&) override {
    return false;
  }
  bool Procura(TClientDataSet&) override { return false; }
  void ActiveShowAvi(QWidget*, int kind) override { log << QStringLiteral("avi:%1").arg(kind); }
  void DeactiveShowAvi() override { log << "avi:off"; }
};

// The destructor also runs when a failed ASSERT leaves the test early, so the recorder never stays
// installed for the next test. The guard holds its own share of the recorder, which lets the test
// read the log.
struct DialogsGuard {
  std::shared_ptr<RecordingDialogs> d = std::make_shared<RecordingDialogs>();
  DialogsGuard() { SetDialogs(d); }
  ~DialogsGuard() { SetDialogs(nullptr); }
};

}  // namespace

TEST(TMessages, KeysIgnoreLetterCase) {
  // Only the first bar separates key from text, so "Texto|a|b" gives "a|b". An entry without a bar
  // yields its own text, the same result as an unknown key.
  TMessages m("msgPadrao",
              {"EMP_deve|Empresa deve ser informada.", "Data_Inv|não é uma data válida.",
               "FORN_N_CAD|Fornecedor não cadastrado.", "Texto|a|b", "semBarra"});
  EXPECT_EQ(m.Msg("EMP_deve"), "Empresa deve ser informada.");
  EXPECT_EQ(m.Msg("emp_DEVE"), "Empresa deve ser informada.");
  EXPECT_EQ(m.Msg("data_inv"), "não é uma data válida.");
  EXPECT_EQ(m.Msg("Forn_N_Cad"), "Fornecedor não cadastrado.");
  EXPECT_EQ(m.Msg("Texto"), "a|b");
  EXPECT_EQ(m.Msg("Desconhecida"), "Desconhecida");  // unknown key: the key itself
  EXPECT_EQ(m.Msg("semBarra"), "semBarra");
  EXPECT_TRUE(m.HasKey("EMP_DEVE"));
  EXPECT_FALSE(m.HasKey("nada"));
}

TEST(TMessages, ShowMsgGoesThroughDialogs) {
  DialogsGuard g;
  TMessages m("msg", {"Confirma|Confirma a exclusão?"});
  // The 6 is the numeric value of mrYes, the recorder's initial answer.
  EXPECT_EQ(m.ShowMsg("CONFIRMA", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), 6);
  // The log must have its entry before it is indexed below.
  ASSERT_EQ(g.d->log.size(), 1);
  EXPECT_EQ(g.d->log[0], QStringLiteral("msg:Confirma a exclusão?:%1").arg(mbYes | mbNo));
  g.d->answer = mrNo;
  EXPECT_EQ(m.ShowMsg("Confirma", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrNo);
}

// The answer depends on the buttons offered: No for Yes/No, Cancel for OK/Cancel, and OK only when
// it stands alone. Unattended code therefore never confirms a question by default.
TEST(Dialogs, DefaultAnswersNegativelyWithoutBlocking) {
  SetDialogs(nullptr);
  EXPECT_EQ(Dialogs().MessageDlg("x", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrNo);
  EXPECT_EQ(Dialogs().MessageDlg("x", TMsgDlgType::mtInformation, mbOK, 0), mrOk);
  EXPECT_EQ(Dialogs().MessageDlg("x", TMsgDlgType::mtWarning, mbOK | mbCancel, 0), mrCancel);
  EXPECT_THROW(MensErro("erro"), EAbort);
  // The second argument turns the abort off, leaving only the message.
  EXPECT_NO_THROW(MensErro("aviso", false));
}

TEST(Dialogs, MensErroShowsThenAborts) {
  DialogsGuard g;
  EXPECT_THROW(MensErro("Empresa deve ser informada."), EAbort);
  // The text must be shown once, before the exception leaves the call.
  EXPECT_EQ(g.d->log, QStringList{"error:Empresa deve ser informada."});
}

// The scope starts the animation when built and stops it when destroyed, so the "avi:off" entry
// must appear both after an exception unwinds the block and after a normal exit.
TEST(Dialogs, ShowAviScopeReleasedOnEveryOutcome) {
  DialogsGuard g;
  try {
    TShowAviScope s(nullptr, 1);
    throw EPsError("falhou");
  } catch (const EPsError&) {
  }
  { TShowAviScope s(nullptr, 6); }
  EXPECT_EQ(g.d->log, (QStringList{"avi:1", "avi:off", "avi:6", "avi:off"}));
}
