/*
 * Runs one in-process server over a test database for the whole test program and gives each test a
 * fresh maintenance screen on top of it. The environment seeds the database, starts the server,
 * logs a clerk in over the loopback address and shows the main window; the per-test set-up then
 * puts rows and rights back and opens the screen. Tests drive that screen through focus, key and
 * mouse helpers and check the outcome on the widgets, in the server's call log or straight in the
 * database. Since server, session and main window are shared, whatever a test changes there has to
 * be put back.
 */
#include "ScreenFixture.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "common/DateUtils.h"
#include "db/Database.h"
#include "db/DbUrl.h"
#include "net/Session.h"
#include "screens/TApplication.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTest>

#include <cmath>

namespace pstest {

double Ole(int y, int m, int d) {
  return ps::DateToOle(QDate(y, m, d));
}

// Checks the button and its menu item separately, so a command whose two faces disagree is
// reported under its own name; the checks go on after a mismatch.
void ExpectToolbar(Cli_tsr01300::TfrmPrevSaida& f, const TToolbar& want, const std::string& where) {
  const struct {
    ps::TSpeedButton* button;
    ps::TMenuItem* item;
    bool enabled;
    const char* name;
  } rows[] = {{f.sbtIncluir, f.mnuIncluir, want.incluir, "Incluir"},
              {f.sbtAlterar, f.mnuAlterar, want.alterar, "Alterar"},
              {f.sbtExcluir, f.mnuExcluir, want.excluir, "Excluir"},
              {f.sbtProcurar, f.mnuProcurar, want.procurar, "Procurar"},
              {f.sbtVerificar, f.mnuVerificar, want.verificar, "Verificar"},
              {f.sbtConfirmar, f.mnuConfirmar, want.confirmar, "Confirmar"},
              {f.sbtCancelar, f.mnuCancelar, want.cancelar, "Cancelar"}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.button->Enabled(), r.enabled) << where << ": " << r.name;
    EXPECT_EQ(r.item->Enabled(), r.enabled) << where << ": menu " << r.name;
  }
}

// Flattens the visible state into one string, so two pictures compared with == tell whether
// anything moved. A closed data set adds only its name and a colon. The toolbar is seven digits in
// the order listed, so 1001000 means Incluir and Procurar are enabled.
QString ViewPicture(Cli_tsr01300::TfrmPrevSaida& f) {
  QString out = f.pgcPadrao->ActivePage()->objectName();
  for (ps::TClientDataSet* d : {&f.cdsFornForn, &f.cdsFornData, &f.cdsDataData, &f.cdsDataForn}) {
    out += QLatin1Char('|') + d->Name + QLatin1Char(':');
    if (!d->Active()) continue;
    out += QString::number(d->RecNo()) + QLatin1Char(':');
    for (int row = 0; row < d->RecordCount(); ++row) {
      ps::TClientDataSet::DisplayRecordScope scope(*d, row);
      for (const char* field : {"CDFORNECED", "DTPREVSAIDA", "VRPREVSAIDA"})
        if (const ps::TField* fld = d->FindField(QString::fromLatin1(field)))
          out += fld->DisplayText() + QLatin1Char(',');
    }
  }
  for (const ps::TSpeedButton* b : {f.sbtIncluir, f.sbtAlterar, f.sbtExcluir, f.sbtProcurar,
                                    f.sbtVerificar, f.sbtConfirmar, f.sbtCancelar})
    out += b->Enabled() ? QLatin1Char('1') : QLatin1Char('0');
  return out + QLatin1Char('|') + f.edtTotalMes->text();
}

// Set by SetUp and dereferenced by Get without a check, so Get may be called only once the
// environment's set-up has begun.
TScreenEnvironment* g_environment = nullptr;

TScreenEnvironment& TScreenEnvironment::Get() {
  return *g_environment;
}

void TScreenEnvironment::SetUp() {
  g_environment = this;
  const QString backend = qEnvironmentVariable("PS_SCREEN_BACKEND", QStringLiteral("sqlite"));
  db_ = std::make_unique<TTestDatabase>(backend.toStdString());
  // Nothing else is built without a database; ScreenTest::SetUp asks available() first and skips
  // its test.
  if (!db_->available()) return;
  try {
    Prepare();
  } catch (...) {
    // No TearDown follows a failed set-up: what was made goes now, while Qt is still there
    // (at exit the test database's clean-up crashed in Qt's torn-down SQL layer).
    TearDown();
    throw;
  }
}

// The order matters: the schema before the rows, the operator before the login, and the server
// before the session settings, because its port is known only once it runs.
void TScreenEnvironment::Prepare() {
  url_ = db_->url();
  const ps::TDbUrl parsed = *ps::ParseDbUrl(url_);
  ps::server::InitSecrets();
  ctx_ = std::make_unique<ps::server::TDbContext>(parsed);
  ps::server::MigrateSchema(*ctx_);
  // Company 03 exists in the register but is left out of the operator's list below, which names
  // only 01 and 02.
  ctx_->Exec(
          QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES"
                         " ('01', 'Empresa Um'), ('02', 'Empresa Dois'), ('03', 'Empresa Três')"),
          {})
      .Finish();
  // S4 has no entry in SeedEntries, so it is a supplier known to the register but absent from the
  // month.
  ctx_->Exec(
          QStringLiteral(
              "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN) VALUES"
              " ('S1', '11222333000181', 'Alfa Comércio Ltda', 'J'),"
              " ('S2', '12345678909', 'Beatriz Souza', 'F'),"
              " ('S3', '45678901000123', 'Casa do Parafuso', 'J'),"
              " ('S4', '98765432100', 'Dias Transportes', 'F')"),
          {})
      .Finish();
  ps::server::SetOperator(*ctx_, QStringLiteral("ana"),
                          QStringList{QStringLiteral("01"), QStringLiteral("02")},
                          QStringLiteral("senha-ana"));
  SeedEntries();

  config_ = std::make_unique<ps::server::TServerConfig>();
  config_->database = parsed;
  // Port 0 lets the system choose a free one; StartServer writes the chosen port back here.
  config_->listenPort = 0;
  config_->threads = 2;
  config_->service.reportsDir = QStringLiteral(PS_SHIPPED_REPORTS);
  // The call log names each call: "<time> <method> operador=... [lote=K/N]"; the calls of
  // one request are its lone call or the first of its batch and those after it.
  config_->log = [this](const QString& line) {
    // The second word is the method, of which only the part after the last dot is kept. The
    // server's threads may log at the same time as a test reads, hence the lock.
    const QString method = line.section(QLatin1Char(' '), 1, 1);
    QMutexLocker lock(&callsMutex_);
    calls_ << method.section(QLatin1Char('.'), -1);
    // A line without lote, or with lote=1/, opens a new group. Calls A, B lote=1/2 and C lote=2/2
    // give [A] and [B, C]. The slash keeps lote=10/12 from passing for a first call.
    if (!line.contains(QLatin1String(" lote=")) || line.contains(QLatin1String(" lote=1/")))
      requests_.append(QStringList());
    if (!requests_.isEmpty()) requests_.last() << calls_.last();
  };
  StartServer();

  ps::TSession& session = ps::TSession::Instance();
  session.settings.host = QStringLiteral("127.0.0.1");
  session.settings.port = server_->Port();
  ASSERT_EQ(ps::Login(QStringLiteral("ana"), QStringLiteral("senha-ana")), QString());
  // The registers' look-ups with the clerks' role, as a desk's host has it.
  ps::OpenDBGeral(db_->ClerkUrl());

  main_ = std::make_unique<QMainWindow>();
  auto* area = new QMdiArea(main_.get());
  main_->setCentralWidget(area);
  ps::Application().SetMainForm(main_.get(), area);
  main_->resize(1000, 640);
  main_->show();
  QApplication::setActiveWindow(main_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), kWindowWaitMs));
}

// Deletes and reinserts, so it can run before each test. Company 01 in March 2024 adds up to
// 470.50, of which S1 has 350.50, and 5 March has 180.00 over two suppliers. The February row and
// company 02's row lie outside that scope and would show in the totals if a filter failed.
void TScreenEnvironment::SeedEntries() {
  ctx_->Exec(QStringLiteral("DELETE FROM PREVSAIDA"), {}).Finish();
  ctx_->Exec(QStringLiteral("DELETE FROM PREVSAIDAHIST"), {}).Finish();
  const struct {
    const char* company;
    const char* supplier;
    QDate date;
    double amount;
  } entries[] = {
      {"01", "S1", QDate(2024, 3, 5), 100.0},  {"01", "S1", QDate(2024, 3, 20), 250.5},
      {"01", "S2", QDate(2024, 3, 5), 80.0},   {"01", "S3", QDate(2024, 3, 12), 40.0},
      {"01", "S1", QDate(2024, 2, 28), 999.0}, {"02", "S2", QDate(2024, 3, 10), 10.0},
  };
  for (const auto& e : entries)
    ctx_->Exec(
            QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                           " VALUES (?, ?, ?, ?)"),
            {QString::fromLatin1(e.company), QString::fromLatin1(e.supplier),
             e.date.toString(Qt::ISODate), e.amount})
        .Finish();
}

// Replaces the operator's whole company list, so false restores exactly what Prepare granted.
void TScreenEnvironment::RefuseCompany01(bool refused) {
  ps::server::SetOperator(*ctx_, QStringLiteral("ana"),
                          refused ? QStringList{QStringLiteral("02")}
                                  : QStringList{QStringLiteral("01"), QStringLiteral("02")},
                          std::nullopt);
}

// The configuration outlives the server, so StartServer can bring it back on the same port.
void TScreenEnvironment::StopServer() {
  server_.reset();
}

void TScreenEnvironment::StartServer() {
  server_ = std::make_unique<ps::server::TServer>(*config_);
  server_->Start();
  config_->listenPort = server_->Port();  // the next start comes back where clients look
}

// Read from the configuration rather than the server, so it also answers while the server is
// stopped.
int TScreenEnvironment::ServerPort() const {
  return config_->listenPort;
}

int TScreenEnvironment::CallCount(const QString& method) const {
  QMutexLocker lock(&callsMutex_);
  return int(calls_.count(method));
}

QList<QStringList> TScreenEnvironment::Requests() const {
  QMutexLocker lock(&callsMutex_);
  return requests_;
}

// Takes things down users first: forms before the main window that hosts them, the server and the
// context before the database. After a failed Prepare some pointers are still null, and resetting
// those does nothing.
void TScreenEnvironment::TearDown() {
  if (!available()) return;
  ps::Application().DestroyForms();
  main_.reset();
  ps::CloseDBGeral();
  server_.reset();
  ctx_.reset();
  ps::TSession::Instance().clear();
  db_.reset();
}

// Notes the company name and the focus before the base class handles the message, one entry in
// each list per error, so equal indexes belong to the same error.
void TScreenDialogs::ShowError(const QString& text) {
  namesAtError << (form ? form->edtNmEmpresa->text() : QString());
  focusAtError << QApplication::focusWidget();
  ps::ScriptedDialogs::ShowError(text);
}

// A skip returns before dialogs is made, and TearDown relies on that null pointer to know there is
// nothing to undo.
void ScreenTest::SetUp() {
  if (!TScreenEnvironment::Get().available())
    GTEST_SKIP() << "PostgreSQL not started (PREVSAIDA_TEST_PG_URL)";
  TScreenEnvironment::Get().SeedEntries();
  TScreenEnvironment::Get().RefuseCompany01(false);
  dialogs = std::make_shared<TScreenDialogs>();
  ps::SetDialogs(dialogs);
  // These are globals of the screen's module and outlive a form, so the values left by the
  // previous test are cleared before the new one is created.
  Cli_tsr01300::stCdEmpresa.clear();
  Cli_tsr01300::stCdForneced.clear();
  Cli_tsr01300::stDtPrevSaida.clear();
  // A modal screen closed by an earlier test may have left no window active.
  QMainWindow& main = TScreenEnvironment::Get().mainWindow();
  if (!main.isActiveWindow()) {
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, kWindowWaitMs));
  }
  Cli_tsr01300::CriaPrevSaida();
  form = Cli_tsr01300::frmPrevSaida;
  ASSERT_NE(form, nullptr);
  dialogs->form = form;
  QApplication::processEvents();
  ASSERT_TRUE(form->netPrevSaida.Connected());
}

// The open connection is dropped because it would go on talking straight to the server; the next
// one uses the relay's port. Further calls return the same relay.
TStallingRelay& ScreenTest::ThroughRelay() {
  if (!relay) {
    relay = std::make_unique<TStallingRelay>(TScreenEnvironment::Get().ServerPort());
    form->netPrevSaida.SetConnected(false);
    ps::TSession::Instance().settings.port = relay->port();
  }
  return *relay;
}

void ScreenTest::StraightToServer() {
  relay.reset();
  ps::TSession::Instance().settings.port = TScreenEnvironment::Get().ServerPort();
}

void ScreenTest::TearDown() {
  if (!dialogs) return;
  ps::TSession::Instance().settings.port = TScreenEnvironment::Get().ServerPort();
  // A test may have closed the screen itself; the module's flag tells whether form still points to
  // a live one.
  if (form && Cli_tsr01300::boIdCriado) {
    if (QWidget* frame = form->MdiSubWindow())
      frame->close();
    else
      form->close();
  }
  // Forms deleted with deleteLater are destroyed here explicitly, since processEvents alone does
  // not deliver deferred deletions.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_FALSE(Cli_tsr01300::boIdCriado);
  relay.reset();
  dialogs->form = nullptr;
  ps::SetDialogs(nullptr);
}

void ScreenTest::Focus(QWidget* w) {
  w->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

// Needs a focused widget, as the Alt+O that opens the menu is sent there; the letter then goes to
// the popup itself.
void ScreenTest::PickFromMenu(Qt::Key mnemonic) {
  Key(Qt::Key_O, Qt::AltModifier);
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_EQ(menu, form->mnuOperacao);
  QTest::keyClick(menu, mnemonic);
  QApplication::processEvents();
}

void ScreenTest::BackToTheScreen() {
  QMainWindow& main = TScreenEnvironment::Get().mainWindow();
  main.activateWindow();
  QApplication::setActiveWindow(&main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main, kWindowWaitMs));
}

// Each move of the focus makes the screen see the previous field being left, as when a clerk tabs
// on. The last one leaves the month, so it must stay after both texts are set.
void ScreenTest::LoadScope(const QString& company, const QString& month) {
  Focus(form->medCdEmpresa);
  form->medCdEmpresa->SetText(company);
  Focus(form->depMes);
  form->depMes->SetText(month);
  Focus(form->dbgPadrao);
}

void ScreenTest::Exec(const QString& sql, std::initializer_list<QVariant> values) {
  TScreenEnvironment::Get().ctx().Exec(sql, values).Finish();
}

// Returns -1 when there is no such row, which keeps a missing entry apart from one of zero. The
// date is turned into the ISO text that SeedEntries stores.
double ScreenTest::Amount(const QString& company, const QString& supplier, double date) {
  ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
      QStringLiteral("SELECT VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ? AND "
                     "DTPREVSAIDA = ?"),
      {company, supplier, ps::OleToDate(date).toString(Qt::ISODate)});
  const double v = q.Next() ? q.Value(0).toDouble() : -1;
  q.Finish();
  return v;
}

int ScreenTest::Entries(const QString& company) {
  ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
      QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ?"), {company});
  const int n = q.Next() ? q.Value(0).toInt() : -1;
  q.Finish();
  return n;
}

// The condition goes in parentheses, so an OR inside it cannot reach beyond company 01 and March;
// it must not be empty. Each amount is rounded to cents before adding, because 0.29 * 100 falls
// just under 29 in a double. With the seeded rows, S1 gives 10000 + 25050 = 35050.
qint64 ScreenTest::StoredCents(const QString& where) {
  ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
      QStringLiteral("SELECT VRPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = '01' AND "
                     "DTPREVSAIDA BETWEEN '2024-03-01' AND '2024-03-31' AND (") +
          where + QLatin1Char(')'),
      {});
  qint64 cents = 0;
  while (q.Next()) cents += std::llround(q.Value(0).toDouble() * 100);
  q.Finish();
  return cents;
}

// Gives the texts as displayed, not the raw values; a closed data set gives an empty list.
QStringList ScreenTest::Column(ps::TClientDataSet& data, const QString& field) {
  QStringList out;
  if (!data.Active()) return out;
  for (int row = 0; row < data.RecordCount(); ++row) {
    ps::TClientDataSet::DisplayRecordScope scope(data, row);
    out << data.FieldByName(field).DisplayText();
  }
  return out;
}

bool ScreenTest::HasFocus(QWidget* w) const {
  return HasFocusOf(QApplication::focusWidget(), w);
}

// A focused child counts as its parent's focus, as with a grid whose cell editor is open. Null
// focus is false.
bool ScreenTest::HasFocusOf(QWidget* focus, QWidget* w) {
  return focus && (focus == w || w->isAncestorOf(focus));
}

void ScreenTest::Keys(const QString& text) {
  // One by one: the first character typed into a grid opens its cell editor, which takes
  // the focus for the rest.
  for (const QChar c : text) {
    // Looked up again for each character, since the one before may have moved the focus or closed
    // its window.
    if (!QApplication::focusWidget()) {
      ADD_FAILURE() << "no focus for " << text.toStdString();
      return;
    }
    QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QApplication::processEvents();
  }
}

void ScreenTest::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (!QApplication::focusWidget()) {
    ADD_FAILURE() << "no focus for key " << key;
    return;
  }
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  QApplication::processEvents();
}

// Clicks the button directly, so unlike Key it works without a focused widget.
void ScreenTest::Press(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
}

bool ScreenTest::AtColumn(ps::TDBGrid* grid, const QString& field) const {
  return HasFocus(grid) && grid->SelectedField() && grid->SelectedField()->FieldName() == field;
}

}  // namespace pstest
