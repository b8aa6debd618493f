// The host's settings, its login and the screenshot run of the real program.

#include "Accessibility.h"
#include "DemoServer.h"
#include "HostProgram.h"
#include "SheetReader.h"
#include "TestCertificate.h"

#include "db/DbRows.h"
#include "host/THostApplication.h"
#include "host/THostSettings.h"
#include "host/TModuleLoader.h"
#include "host/TQtTranslations.h"
#include "host/TfrmLogin.h"
#include "host/TfrmPrincipal.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using ps::host::ResolveSettings;

// The environment starts empty instead of copying the one of the test run, so a PREVSAIDA_
// variable set on the machine cannot change a result. HOME goes in first, so a HOME among vars
// would replace it. Names and values are copied, which lets a caller pass pointers into
// temporaries that live until the end of its statement.
QProcessEnvironment Env(std::initializer_list<std::pair<const char*, const char*>> vars,
                        const QString& home) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), home);
  for (const auto& [k, v] : vars) env.insert(QLatin1String(k), QString::fromUtf8(v));
  return env;
}

// Each setting is given by a different set of sources, so each step of the order shows. The host
// is in all three and the command line's "linha" wins; the port is 7001 in the file and 7002 in
// the environment, so 7002 wins; the database address and the operator come from the file alone.
TEST(HostSettings, CommandLineBeatsEnvironmentBeatsFileBeatsDefault) {
  QTemporaryDir home;
  const QString ini = home.filePath(QStringLiteral("host.ini"));
  {
    // The braces matter: QSettings writes its values out at the latest when it is destroyed, so
    // the file is complete before ResolveSettings reads it.
    QSettings file(ini, QSettings::IniFormat);
    file.setValue(QStringLiteral("server/host"), QStringLiteral("arquivo"));
    file.setValue(QStringLiteral("server/port"), 7001);
    file.setValue(QStringLiteral("database/url"), QStringLiteral("sqlite:/arquivo.db"));
    file.setValue(QStringLiteral("login/operator"), QStringLiteral("ana"));
  }
  const auto env = Env({{"PREVSAIDA_SETTINGS", ini.toUtf8().constData()},
                        {"PREVSAIDA_SERVER", "ambiente"},
                        {"PREVSAIDA_PORT", "7002"}},
                       home.path());
  QString error;
  auto s = ResolveSettings({QStringLiteral("--server"), QStringLiteral("linha")}, env,
                           QStringLiteral("/opt/ps/bin"), &error);
  ASSERT_TRUE(s) << error.toStdString();
  EXPECT_EQ(s->serverHost, QStringLiteral("linha"));
  EXPECT_EQ(s->serverPort, 7002);
  EXPECT_EQ(s->databaseUrl, QStringLiteral("sqlite:/arquivo.db"));
  EXPECT_EQ(s->operatorName, QStringLiteral("ana"));
  // The module path is built from the program's folder and a relative path fixed at build time.
  // cleanPath folds any ".." in it, so the expected text has the same form as the resolved one.
  EXPECT_EQ(s->modulePath, QDir::cleanPath(QStringLiteral("/opt/ps/bin/" PS_MODULE_DIR_FROM_BINDIR
                                                          "/libtsr01300.so")));

  // Nothing but HOME is given, and host.ini in that folder is not named by PREVSAIDA_SETTINGS, so
  // none of its values may show up. What remains are the built-in defaults, with the database
  // placed under HOME.
  auto d = ResolveSettings({}, Env({}, home.path()), QStringLiteral("/opt/ps/bin"), &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->serverHost, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(d->serverPort, 8213);
  EXPECT_EQ(d->databaseUrl, QStringLiteral("sqlite:") + home.path() +
                                QStringLiteral("/.local/share/prevsaida/prevsaida.db"));
  EXPECT_EQ(d->operatorName, QString());
}

// The database address of the settings file carries no password (it goes in ~/.pgpass);
// on the command line or in the environment it may. An address libpq would not read as
// written is refused wherever it comes from.
TEST(HostSettings, NoDatabasePasswordInTheSettingsFile) {
  QTemporaryDir home;
  const QString ini = home.filePath(QStringLiteral("host.ini"));
  // Writes the address into the one shared host.ini and returns an environment that names it. sync
  // puts the value on disk before the caller resolves anything. Since the file is shared, a later
  // call also changes what an environment returned earlier leads to.
  const auto withFile = [&](const QString& url) {
    QSettings file(ini, QSettings::IniFormat);
    file.setValue(QStringLiteral("database/url"), url);
    file.sync();
    return Env({{"PREVSAIDA_SETTINGS", ini.toUtf8().constData()}}, home.path());
  };
  QString error;
  // A PostgreSQL address can carry a password in two places, before the @ and as a query
  // parameter. Both forms have to be recognised.
  for (const char* url : {"postgresql://posto:segredo@h/prevsaida",
                          "postgresql://posto@h/prevsaida?password=segredo"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(
        ResolveSettings({}, withFile(QLatin1String(url)), QStringLiteral("/x/bin"), &error));
    // The message has to help the clerk put it right: it names the place where the password
    // belongs and the settings file that holds it now. It must not repeat the password, which
    // would otherwise reach the terminal or a log.
    EXPECT_TRUE(error.contains(QStringLiteral("~/.pgpass"))) << error.toStdString();
    EXPECT_TRUE(error.contains(ini)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("segredo")));
  }
  const auto env = withFile(QStringLiteral("postgresql://posto@h/prevsaida?sslmode=verify-full"));
  const auto fine = ResolveSettings({}, env, QStringLiteral("/x/bin"), &error);
  ASSERT_TRUE(fine) << error.toStdString();
  // The file still holds the accepted address without a password, and env still points to it. The
  // address with a password comes from the command line, so the rule for the settings file does
  // not apply to it.
  EXPECT_TRUE(ResolveSettings(
      {QStringLiteral("--database"), QStringLiteral("postgresql://posto:segredo@h/prevsaida")}, env,
      QStringLiteral("/x/bin"), &error))
      << error.toStdString();
  // "sslmod" is a misspelt sslmode, a parameter libpq does not know. Accepting the address would
  // hide that the wanted encryption setting never took effect, so the message must name the
  // unknown word.
  EXPECT_FALSE(
      ResolveSettings({}, withFile(QStringLiteral("postgresql://posto@h/prevsaida?sslmod=require")),
                      QStringLiteral("/x/bin"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("sslmod"))) << error.toStdString();
}

// Each row is one command line that must give no settings at all, with a fragment of the message
// it must produce. A fragment is enough where the full message goes on to list choices or quote
// the input. Many rows are options that are fine alone but need another one, or exclude each
// other, such as --pdf with --xlsx.
TEST(HostSettings, BadInputIsRefusedWithAMessage) {
  QTemporaryDir home;
  struct {
    QStringList args;
    // An empty text means the variable is left out of the environment, not that it is set to
    // nothing.
    const char* env_port;
    const char* message;
  } cases[] = {
      {{"--port", "0"}, "", "Porta do servidor inválida"},
      {{}, "80a", "Porta do servidor inválida: \"80a\""},
      {{"--port"}, "", "--port espera um valor"},
      {{"--open", "outra"}, "", "--open espera o nome da tela"},
      {{"--senha", "x"}, "", "Opção desconhecida: --senha"},
      {{"--screenshot"}, "", "--screenshot espera"},
      {{"--open", "prevsaida", "--company", "abc", "--month", "03/2024"}, "", "--company espera"},
      {{"--open", "prevsaida", "--company", "01", "--month", "13/2024"}, "", "--month espera"},
      {{"--open", "prevsaida", "--company", "01", "--month", "3/2024"}, "", "--month espera"},
      {{"--open", "prevsaida", "--company", "01"}, "", "devem ser informados juntos"},
      {{"--company", "01", "--month", "03/2024"}, "", "pedem --open prevsaida"},
      {{"--open", "prevsaida", "--view", "mes"}, "", "--view espera a visão: fornecedor ou data"},
      {{"--open", "prevsaida", "--view"}, "", "--view espera"},
      {{"--view", "data"}, "", "--view pede --open prevsaida"},
      {{"--chart"}, "", "--chart pede --open prevsaida"},
      {{"--report", "TSR013", "--password-stdin"},
       "",
       "--report e --pdf (ou --xlsx ou --csv) devem ser informados juntos"},
      {{"--report", "TSR013", "--pdf", "a.pdf", "--xlsx", "a.xlsx", "--password-stdin"},
       "",
       "Informe só um de --pdf, --xlsx e --csv."},
      {{"--csv", "a.csv"}, "", "devem ser informados juntos"},
      {{"--report", "TSR013", "--xlsx"}, "", "--xlsx espera"},
      {{"--from", "01/12/2026"}, "", "pedem --report"},
      {{"--report", "TSR099", "--pdf", "a.pdf", "--password-stdin"},
       "",
       "Relatório desconhecido: TSR099"},
      {{"--report", "TSR013", "--pdf", "a.pdf"}, "", "pede --password-stdin"},
      {{"--report", "TSR013", "--pdf"}, "", "--pdf espera"},
      {{"--import"}, "", "--import espera o nome da planilha"},
      {{"--export", "mes.pdf"},
       "",
       "--export espera o nome do arquivo, terminado em .xlsx ou .csv"},
      {{"--import", "a.csv", "--export", "b.csv", "--company", "01", "--month", "03/2024",
        "--password-stdin"},
       "",
       "Informe só um de --import e --export."},
      {{"--replace"}, "", "--replace pede --import."},
      {{"--import", "a.csv", "--password-stdin"},
       "",
       "--import e --export pedem --company e --month"},
      {{"--export", "a.csv", "--company", "01", "--month", "03/2024", "--open", "prevsaida",
        "--password-stdin"},
       "",
       "sem --open"},
      {{"--import", "a.csv", "--company", "01", "--month", "03/2024"},
       "",
       "pedem --password-stdin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // The message and the environment are made anew for each row, so a text left by the row before
    // cannot satisfy the check.
    QString error;
    auto env = Env({}, home.path());
    if (*c.env_port) env.insert(QStringLiteral("PREVSAIDA_PORT"), QLatin1String(c.env_port));
    EXPECT_FALSE(ResolveSettings(c.args, env, QStringLiteral("/x/bin"), &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
  }
}

// The accepted rows fix how an address is taken apart: the scheme decides serverTls in upper or
// lower case, a lone final slash is dropped, and the brackets of an IPv6 address are removed from
// the host.
TEST(HostSettings, AnHttpsServerAddressAndItsCaFile) {
  QTemporaryDir home;
  const QString ca = home.filePath(QStringLiteral("ca.pem"));
  const QString otherCa = home.filePath(QStringLiteral("outra-ca.pem"));
  // The two files are created empty and still accepted below, so resolving the settings asks that
  // a CA file exists and does not judge its content.
  for (const QString& f : {ca, otherCa}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString ini = home.filePath(QStringLiteral("host.ini"));
  {
    QSettings file(ini, QSettings::IniFormat);
    file.setValue(QStringLiteral("server/ca-file"), otherCa);
  }
  const struct {
    QStringList args;
    std::vector<std::pair<const char*, QString>> env;
    QString host;
    int port;
    bool tls;
    QString caFile;
  } cases[] = {
      {{"--server", "https://servidor.exemplo:8443"}, {}, "servidor.exemplo", 8443, true, {}},
      {{"--server", "HTTPS://servidor.exemplo/", "--port", "7002"},
       {},
       "servidor.exemplo",
       7002,
       true,
       {}},
      {{"--server", "https://[::1]:9000", "--port", "7002"}, {}, "::1", 9000, true, {}},
      {{"--server", "http://10.0.0.5"}, {}, "10.0.0.5", 8213, false, {}},
      {{"--server", "https://servidor.exemplo"},
       {{"PREVSAIDA_SETTINGS", ini}},
       "servidor.exemplo",
       8213,
       true,
       otherCa},
      {{"--server", "https://servidor.exemplo"},
       {{"PREVSAIDA_SETTINGS", ini}, {"PREVSAIDA_CA_FILE", ca}},
       "servidor.exemplo",
       8213,
       true,
       ca},
      {{"--ca-file", ca},
       {{"PREVSAIDA_SERVER", QStringLiteral("https://servidor.exemplo")},
        {"PREVSAIDA_CA_FILE", otherCa}},
       "servidor.exemplo",
       8213,
       true,
       ca},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    auto env = Env({}, home.path());
    for (const auto& [k, v] : c.env) env.insert(QLatin1String(k), v);
    QString error;
    const auto s = ResolveSettings(c.args, env, QStringLiteral("/x/bin"), &error);
    // A failed ASSERT leaves the whole test, not just this row, which is needed because s is
    // dereferenced in the lines that follow.
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->serverHost, c.host);
    EXPECT_EQ(s->serverPort, c.port);
    EXPECT_EQ(s->serverTls, c.tls);
    EXPECT_EQ(s->caFile, c.caFile);
  }

  // An address may hold a scheme, a host and a port, and nothing else: a path, a user name, an
  // empty host or a port above 65535 is refused. A CA file is refused for a server without https,
  // where it would have no effect, and when the file does not exist.
  const struct {
    QStringList args;
    const char* message;
  } refused[] = {
      {{"--server", "ftp://servidor.exemplo"},
       "Endereço do servidor inválido: \"ftp://servidor.exemplo\""},
      {{"--server", "https://servidor.exemplo/rpc"}, "Endereço do servidor inválido"},
      {{"--server", "https://ana@servidor.exemplo"}, "Endereço do servidor inválido"},
      {{"--server", "https://"}, "Endereço do servidor inválido"},
      {{"--server", "https://servidor.exemplo:99999"}, "Endereço do servidor inválido"},
      {{"--server", "servidor.exemplo", "--ca-file", ca}, "vale só para um servidor https://"},
      {{"--server", "https://servidor.exemplo", "--ca-file",
        home.filePath(QStringLiteral("nenhum.pem"))},
       "Arquivo de certificados confiáveis não encontrado"},
      {{"--ca-file"}, "--ca-file espera um valor"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QString error;
    EXPECT_FALSE(ResolveSettings(c.args, Env({}, home.path()), QStringLiteral("/x/bin"), &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
  }
}

// With these three variables gone, the program can find neither an X11 nor a Wayland display and
// is not told to use another platform. Help and version therefore have to be answered without
// opening a window, as on a server console.
TEST(HostProgram, HelpAndVersionArePrintedWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QLatin1String(name));
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PS_HOST_EXE), {QLatin1String(flag)});
    ASSERT_TRUE(host.waitForFinished(30000));
    // The exit code of a QProcess means something only after a normal exit, so a crash is told
    // apart first.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Uso: prevsaida-host"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--report TSR013")));
  }
  QProcess host;
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(PS_HOST_EXE), {QStringLiteral("--version")});
  ASSERT_TRUE(host.waitForFinished(30000));
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
  // The whole output is compared, final line break included, so any extra line printed on the way
  // makes this fail.
  EXPECT_EQ(QString::fromLocal8Bit(host.readAllStandardOutput()),
            QStringLiteral("prevsaida-host " PS_VERSION "\n"));
}

// Only the path is worked out, so neither folder has to exist. XDG_STATE_HOME is used when set;
// otherwise .local/state under HOME, which is the default of the XDG base directory rules.
TEST(HostProgram, TheLogFileFollowsTheStateFolder) {
  EXPECT_EQ(ps::host::HostLogFile(Env({{"XDG_STATE_HOME", "/estado"}}, QStringLiteral("/casa"))),
            QStringLiteral("/estado/prevsaida/prevsaida-host.log"));
  EXPECT_EQ(ps::host::HostLogFile(Env({}, QStringLiteral("/casa"))),
            QStringLiteral("/casa/.local/state/prevsaida/prevsaida-host.log"));
}

// The clerk's terminal gets the program's own Portuguese lines; Qt's warnings and the
// database driver's text go to the log file, or stay on the error output when there is no
// log to write.
TEST(HostProgram, QtMessagesAndDriverTextsGoToTheLogFile) {
  QTemporaryDir home;
  const QString log = home.filePath(QStringLiteral(".local/state/prevsaida/prevsaida-host.log"));
  // Runs the program once, drawing a picture without a login, and gives its exit code with all it
  // wrote to the error output. The runs share one HOME, so they share one log file unless
  // stateHome leads elsewhere.
  const auto run = [&](const QString& stateHome, const QString& database) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // The first two runs set this variable to an empty text instead of leaving it out. An empty
    // value has to count as unset, or the log would not land under HOME, where the test looks for
    // it.
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());  // Qt warns of it
    // Qt's offscreen platform lets the window be drawn on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PS_HOST_EXE),
               {QStringLiteral("--database"), database, QStringLiteral("--screenshot"),
                home.filePath(QStringLiteral("tela.png"))});
    // An ASSERT cannot be used inside this lambda: it returns without a value, and the lambda has
    // to return a pair.
    EXPECT_TRUE(host.waitForFinished(60000));
    return std::make_pair(host.exitCode(), QString::fromUtf8(host.readAllStandardError()));
  };
  const QString good = QStringLiteral("sqlite:") + home.filePath(QStringLiteral("p.db"));
  const auto [drawn, drawnErrors] = run(QString(), good);
  EXPECT_EQ(drawn, 0);
  // Qt did warn in this run, as the log shows next, so an empty error output proves that the
  // warning was diverted and not that there was none.
  EXPECT_EQ(drawnErrors, QString());
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("XDG_RUNTIME_DIR"));
  // The mask keeps the read bits of the group and of others; an empty result means neither can
  // read the log, which may hold database details.
  EXPECT_EQ(QFileInfo(log).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());

  // No folder can be made under /proc, whoever runs the test, so opening a database there fails on
  // any Linux machine.
  const QString unreadable = QStringLiteral("sqlite:/proc/nenhum/p.db");
  const auto [refused, refusedErrors] = run(QString(), unreadable);
  EXPECT_EQ(refused, 1);
  // The comparison is exact, so the driver's own words must be missing from the terminal. They are
  // looked for in the log below, after "Detalhe:".
  EXPECT_EQ(
      refusedErrors,
      QStringLiteral("[erro] Não foi possível abrir o banco de dados sqlite:/proc/nenhum/p.db.\n"));
  // The handle opened after the first run is at its end. Rewinding it makes readAll give the log
  // from its start, now with the lines of the second run.
  file.seek(0);
  const QString logged = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(
      logged.contains(QStringLiteral("prevsaida.detail: Não foi possível abrir o banco de "
                                     "dados sqlite:/proc/nenhum/p.db. Detalhe: "
                                     "unable to open database file")))
      << logged.toStdString();

  // A state folder that cannot be made: Qt's message stays on the error output.
  const auto [noLog, noLogErrors] = run(QStringLiteral("/proc/nenhum"), good);
  // Having no place for a log is no reason to fail: the picture is still drawn and the exit code
  // stays 0.
  EXPECT_EQ(noLog, 0);
  EXPECT_TRUE(noLogErrors.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << noLogErrors.toStdString();
}

// The window icon is the program's own (its SVG drawn through Qt's SVG icon engine), and the
// desktop file name ties the windows to the installed desktop entry.
TEST(HostProgram, TheApplicationCarriesItsNameVersionIconAndDesktopEntry) {
  // The application object is shared by the tests of this process, so the name and the icon are
  // kept here and put back at the end. The version and the desktop file name go back to empty.
  const QString name = QCoreApplication::applicationName();
  const QIcon icon = QGuiApplication::windowIcon();
  ps::host::SetUpHostApplication(QStringLiteral("1.2.3"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("prevsaida-host"));
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.2.3"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("prevsaida-host"));
  // The icon is drawn at 64 by 64 and two points of its middle column are compared with the
  // expected colours. A null picture means that Qt had no engine to draw the SVG, which is
  // reported apart from a wrong colour.
  const QImage drawn = QGuiApplication::windowIcon().pixmap(64, 64).toImage();
  ASSERT_FALSE(drawn.isNull()) << "no SVG icon engine (libqt6svg6)";
  EXPECT_EQ(drawn.pixelColor(32, 12).name(), QStringLiteral("#2e5d87"));  // the title band
  EXPECT_EQ(drawn.pixelColor(32, 40).name(), QStringLiteral("#4f86b5"));  // the middle bar
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(QString());
  QGuiApplication::setDesktopFileName(QString());
  QGuiApplication::setWindowIcon(icon);
}

TEST(HostProgram, QtTextsAreInPortugueseWhenTheTranslationIsInstalled) {
  const QString english = QStringLiteral("Look in:");
  // tr looks the text up through the translators installed at the moment of the call. A function
  // asks again each time, where a stored string would keep the language it was first read in.
  const auto lookIn = [] { return QFileDialog::tr("Look in:"); };
  // No file there: nothing installed, nothing changes, no complaint.
  QTemporaryDir empty;
  EXPECT_EQ(ps::host::InstallQtTranslations(*QCoreApplication::instance(), empty.path()), nullptr);
  EXPECT_EQ(lookIn(), english);

  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Qt's translations come in a package of their own, so a machine without them skips the rest
  // instead of failing.
  if (!QDir(dir).exists(QStringLiteral("qtbase_pt_BR.qm")))
    GTEST_SKIP() << "qtbase_pt_BR.qm is not installed (qt6-translations-l10n)";
  QTranslator* translator = ps::host::InstallQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr);
  const QString translated = lookIn();
  // The translated text is already copied, so the translator can go before the checks. Removing it
  // first keeps Qt's texts in English for later tests even if a check fails, and the last line
  // confirms that they are English again.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_NE(translated, english);
  EXPECT_FALSE(translated.isEmpty());
  EXPECT_EQ(lookIn(), english);
}

// The window manager draws the title in a bold face between the window's icon and its three
// buttons; the dialog leaves room for all of them, so "Entrar no sistema" is never cut.
TEST(HostLogin, TheDialogIsWideEnoughForItsTitle) {
  ps::host::TfrmLogin login(QStringLiteral("demo"));
  login.show();
  // The width is measured once the window is really shown, when its layout has settled the size.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
  QFont bold = login.font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance(login.windowTitle());
  // One icon and three buttons, each taken as 24 pixels wide, make 96. With the further 48 in the
  // check, a title of 150 pixels asks for a dialog at least 294 wide.
  const int iconAndButtons = 4 * 24;
  EXPECT_GE(login.width(), title + iconAndButtons + 2 * 24) << login.width();
}

// The exit code stays -1 when the program did not start or did not end in time, so such a run
// passes neither for a success (0) nor for a refusal (1).
struct TRun {
  int exitCode = -1;
  QString errors;
};

// The real program logged in as the demo operator of server with the password typed on its
// standard input (password: the right one when empty), HOME in home, the variables of env
// added to its environment, the given options after.
TRun RunHost(const pstest::TDemoServer& server, const QString& home, const QStringList& options,
             const QString& password = {}, const QProcessEnvironment& extra = {}) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  // The caller's variables go in last, so they win over those of the test run and even over HOME.
  env.insert(extra);
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(PS_HOST_EXE),
             QStringList{QStringLiteral("--database"), server.url(), QStringLiteral("--port"),
                         QString::number(server.port()), QStringLiteral("--operator"),
                         QStringLiteral("demo"), QStringLiteral("--password-stdin")} +
                 options);
  TRun run;
  if (!host.waitForStarted()) return run;
  // The program reads the password as one line, so the line break is part of what it needs.
  // Closing the channel afterwards gives it the end of its input, so it cannot hang waiting for
  // more.
  host.write(((password.isEmpty() ? server.password() : password) + QLatin1Char('\n')).toUtf8());
  host.closeWriteChannel();
  // After a minute the run is given up; destroying the QProcess on return kills a program that is
  // still running.
  if (!host.waitForFinished(60000)) return run;
  run.exitCode = host.exitCode();
  run.errors = QString::fromUtf8(host.readAllStandardError());
  return run;
}

// googletest makes a new fixture object for each TEST_F, so each test talks to a demo server
// object of its own, which goes away when the test ends.
class HostWithServer : public ::testing::Test {
 protected:
  TRun RunHost(const QString& home, const QStringList& options, const QString& password = {}) {
    // The method hides the free function of the same name inside the class; the leading :: is what
    // reaches the free one instead of looking for it among the members.
    return ::RunHost(server_, home, options, password);
  }

  // This month's first and last day, as the report screen takes them.
  static QString FirstOfMonth() {
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).toString(QStringLiteral("dd/MM/yyyy"));
  }
  static QString LastOfMonth() {
    const QDate today = QDate::currentDate();
    // daysInMonth gives 28 to 31, so the period ends on the real last day, in leap years too.
    return QDate(today.year(), today.month(), today.daysInMonth())
        .toString(QStringLiteral("dd/MM/yyyy"));
  }

  pstest::TDemoServer server_;
};

// The dialog runs inside the test process, unlike the runs of the real program below, so its
// fields and the process-wide TSession can be looked at directly.
TEST_F(HostWithServer, LoginDialogChecksThePasswordWithTheServerAndNeverKeepsIt) {
  ps::host::TfrmLogin login(QStringLiteral("demo"));
  login.edtSenha->setText(QStringLiteral("errada"));
  EXPECT_FALSE(login.TryLogin());
  EXPECT_FALSE(login.lblMensagem->text().isEmpty());
  // The field is emptied after a refusal as well as after a success, so the password has to be
  // typed again for the second try.
  EXPECT_TRUE(login.edtSenha->text().isEmpty());
  EXPECT_FALSE(ps::TSession::Instance().loggedIn());

  login.edtSenha->setText(server_.password());
  EXPECT_TRUE(login.TryLogin());
  EXPECT_TRUE(login.edtSenha->text().isEmpty());
  EXPECT_EQ(ps::Operador(), QStringLiteral("demo"));
  EXPECT_TRUE(ps::AcessoOperEmpresa(QStringLiteral("demo"), QStringLiteral("01")));
}

TEST_F(HostWithServer, ScreenshotRunDrawsTheMainWindowWithTheOpenScreen) {
  QTemporaryDir out;
  const QString png = out.filePath(QStringLiteral("tela.png"));
  const TRun first = RunHost(out.path(), {QStringLiteral("--screenshot"), png,
                                          QStringLiteral("--open"), QStringLiteral("prevsaida")});
  EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  // The window has a fixed size in a screenshot run, which is what lets the next check compare two
  // fixed points of the picture.
  EXPECT_EQ(image.size(), QSize(1180, 760));
  // The MDI area's backdrop is one colour; an open screen breaks it up near the corner.
  EXPECT_NE(image.pixel(40, 60), image.pixel(1100, 600));

  // A scope typed into the screen's header goes through the screen's own checks: a company
  // the operator has is loaded without a word, an unknown one is refused with its message.
  const QString month = QDate::currentDate().toString(QStringLiteral("MM/yyyy"));
  for (const char* company : {"01", "09"}) {
    SCOPED_TRACE(company);
    // The picture of the previous run is removed first; otherwise its presence below would say
    // nothing about this run.
    QFile::remove(png);
    const TRun run =
        RunHost(out.path(), {QStringLiteral("--screenshot"), png, QStringLiteral("--open"),
                             QStringLiteral("prevsaida"), QStringLiteral("--company"),
                             QLatin1String(company), QStringLiteral("--month"), month});
    // A company the screen refuses does not fail the run: the message goes to the error output,
    // the picture is still taken and the exit code is 0.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(QFile::exists(png));
    // One comparison covers both directions: the message must be there for "09" and must be absent
    // for "01".
    EXPECT_EQ(run.errors.contains(QStringLiteral("Empresa não cadastrada.")),
              QLatin1String(company) == QLatin1String("09"))
        << run.errors.toStdString();
  }

  // A wrong password ends the run with the server's refusal and no picture.
  QFile::remove(png);
  const TRun refused =
      RunHost(out.path(), {QStringLiteral("--screenshot"), png}, QStringLiteral("errada"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_FALSE(QFile::exists(png));
  // The password that was typed must not be echoed with the refusal.
  EXPECT_FALSE(refused.errors.contains(QStringLiteral("errada")));
}

// --view picks the view after the month is typed in: each view's picture holds its own list,
// so the two differ, and neither run shows a message.
TEST_F(HostWithServer, ScreenshotRunShowsTheViewAsked) {
  QTemporaryDir out;
  const QString month = QDate::currentDate().toString(QStringLiteral("MM/yyyy"));
  QList<QImage> pictures;
  for (const char* view : {"fornecedor", "data"}) {
    SCOPED_TRACE(view);
    const QString png = out.filePath(QLatin1String(view) + QStringLiteral(".png"));
    const TRun run =
        RunHost(out.path(),
                {QStringLiteral("--screenshot"), png, QStringLiteral("--open"),
                 QStringLiteral("prevsaida"), QStringLiteral("--company"), QStringLiteral("01"),
                 QStringLiteral("--month"), month, QStringLiteral("--view"), QLatin1String(view)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.errors.contains(QStringLiteral("[erro]"))) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("[mensagem]"))) << run.errors.toStdString();
    pictures << QImage(png);
    // A picture that could not be read is null and would differ from a good one, so the comparison
    // below would pass for the wrong reason without this check.
    ASSERT_FALSE(pictures.last().isNull());
  }
  EXPECT_NE(pictures[0], pictures[1]);

  // --chart opens the outflow chart last, drawn over the screen.
  const QString png = out.filePath(QStringLiteral("grafico.png"));
  const TRun run = RunHost(
      out.path(),
      {QStringLiteral("--screenshot"), png, QStringLiteral("--open"), QStringLiteral("prevsaida"),
       QStringLiteral("--company"), QStringLiteral("01"), QStringLiteral("--month"), month,
       QStringLiteral("--view"), QStringLiteral("data"), QStringLiteral("--chart")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.errors.contains(QStringLiteral("[erro]"))) << run.errors.toStdString();
  const QImage chart(png);
  ASSERT_FALSE(chart.isNull());
  // pictures[1] is the "data" view of the same month, taken without the chart. Everything else
  // being equal, the difference has to come from --chart.
  EXPECT_NE(chart, pictures[1]);
}

// The host program reaches an HTTPS server through its address and CA file settings; a CA
// file that does not vouch for the server's certificate ends the run before the password
// goes out.
TEST(HostOverTls, TheLoginGoesOverHttpsWithTheCaFileSetting) {
  QTemporaryDir dir;
  // Both certificates are made for the same names, localhost and 127.0.0.1. The second run can
  // therefore fail only because the certificate is not vouched for, not because of a name that
  // does not match.
  pstest::TTestCertificate server, stranger;
  QString why;
  ASSERT_TRUE(
      pstest::MakeTestCertificate(dir.path(), QStringLiteral("server"), QStringLiteral("localhost"),
                                  QStringLiteral("DNS:localhost,IP:127.0.0.1"), &server, &why))
      << why.toStdString();
  ASSERT_TRUE(pstest::MakeTestCertificate(
      dir.path(), QStringLiteral("stranger"), QStringLiteral("localhost"),
      QStringLiteral("DNS:localhost,IP:127.0.0.1"), &stranger, &why))
      << why.toStdString();
  // Given a certificate and its key, the demo server is reached over https.
  pstest::TDemoServer demo(server.cert, server.key);
  const QString png = dir.filePath(QStringLiteral("tela.png"));
  // The address holds the port as well, the same number that RunHost passes with --port, so the
  // two cannot disagree. The argument is the file the program is to trust.
  auto settings = [&](const QString& caFile) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PREVSAIDA_SERVER"),
               QStringLiteral("https://localhost:%1").arg(demo.port()));
    env.insert(QStringLiteral("PREVSAIDA_CA_FILE"), caFile);
    return env;
  };
  // The server's own certificate serves as the CA file, so it vouches for itself. The empty
  // password makes RunHost send the right one.
  const TRun trusted =
      RunHost(demo, dir.path(), {QStringLiteral("--screenshot"), png}, {}, settings(server.cert));
  EXPECT_EQ(trusted.exitCode, 0) << trusted.errors.toStdString();
  EXPECT_FALSE(QImage(png).isNull());

  QFile::remove(png);
  const TRun refused =
      RunHost(demo, dir.path(), {QStringLiteral("--screenshot"), png}, {}, settings(stranger.cert));
  EXPECT_EQ(refused.exitCode, 1);
  // The message names the host and port whose certificate could not be verified, so it cannot be
  // taken for a refused password.
  EXPECT_TRUE(refused.errors.contains(
      QStringLiteral(
          "Não foi possível verificar o certificado do servidor de aplicação localhost:%1")
          .arg(demo.port())))
      << refused.errors.toStdString();
  EXPECT_FALSE(QFile::exists(png));
  EXPECT_FALSE(refused.errors.contains(demo.password()));
}

// Each row asks for the report through the command line and says what must come of it: a refused
// period ends with 1, its message and no file. An unknown supplier is no error; the report is made
// and still prints its total line.
TEST_F(HostWithServer, ReportToPdfGoesThroughTheScreenChecks) {
  QTemporaryDir out;
  const QString first = FirstOfMonth();
  const QString last = LastOfMonth();
  const struct {
    const char* name;
    QString from, to, suppliers;
    int rc;
    QString said;     // on the error output
    QString printed;  // in the PDF
  } cases[] = {
      {"the month", first, last, {}, 0, {}, QStringLiteral("Período: %1 a %2").arg(first, last)},
      {"unknown supplier",
       first,
       last,
       QStringLiteral("NINGUEM"),
       0,
       {},
       QStringLiteral("Total geral")},
      {"dates swapped",
       last,
       first,
       {},
       1,
       QStringLiteral("Data inicial deve ser menor ou igual a data final."),
       {}},
      {"no initial date", {}, last, {}, 1, QStringLiteral("Data inicial deve ser informada."), {}},
      {"unreadable date",
       QStringLiteral("31/02/2026"),
       last,
       {},
       1,
       QStringLiteral("'31/02/2026' não é uma data válida."),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pdf = out.filePath(QStringLiteral("tsr013.pdf"));
    QFile::remove(pdf);
    QStringList args{QStringLiteral("--database"),
                     server_.url(),
                     QStringLiteral("--port"),
                     QString::number(server_.port()),
                     QStringLiteral("--operator"),
                     QStringLiteral("demo"),
                     QStringLiteral("--password-stdin"),
                     QStringLiteral("--report"),
                     QStringLiteral("TSR013"),
                     QStringLiteral("--pdf"),
                     pdf};
    // An empty from leaves the option out altogether, which is how the row without an initial date
    // reaches the check for a missing date.
    if (!c.from.isEmpty()) args << QStringLiteral("--from") << c.from;
    args << QStringLiteral("--to") << c.to;
    if (!c.suppliers.isEmpty()) args << QStringLiteral("--suppliers") << c.suppliers;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), out.path());
    // A data folder set on the machine could take the program out of the temporary HOME, so the
    // variable is removed.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PS_HOST_EXE), args);
    ASSERT_TRUE(host.waitForStarted());
    host.write((server_.password() + QLatin1Char('\n')).toUtf8());
    host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), c.rc) << errors.toStdString();
    if (!c.said.isEmpty()) {
      EXPECT_TRUE(errors.contains(c.said)) << errors.toStdString();
    }
    // The file must exist exactly when the run succeeded: a refused report may not leave an empty
    // or half-written PDF behind.
    EXPECT_EQ(QFile::exists(pdf), c.rc == 0);
    if (c.rc != 0) continue;
    QProcess text;
    // pdftotext has to be installed; without it the wait below fails and ends the test. The "-"
    // sends the text to its standard output, and -layout keeps the columns of a line together.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(content.contains(c.printed)) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("Operador: demo")));
  }
}

// The desk's database holds the two registers alone (a copy with every other table dropped):
// the report's rows come from the server all the same, with the right totals and none of a
// company the operator may not use.
TEST_F(HostWithServer, ReportToPdfWithADatabaseOfTheTwoRegistersAlone) {
  QTemporaryDir out;
  const QString registers = out.filePath(QStringLiteral("cadastros.db"));
  const QDate today = QDate::currentDate();
  const QString first = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
  const QString last =
      QDate(today.year(), today.month(), today.daysInMonth()).toString(Qt::ISODate);
  // The expected total is summed in whole cents, 12.34 counting as 1234, so adding many fractions
  // cannot leave a rounding error in it.
  qint64 cents = 0;
  QString notDemos;
  {
    ps::server::TDbContext db(*ps::ParseDbUrl(server_.url()));
    cents = db.ScalarInt(QStringLiteral("SELECT SUM(CAST(ROUND(VRPREVSAIDA * 100) AS INTEGER)) "
                                        "FROM PREVSAIDA WHERE CDEMPRESA IN ('01', '02', '03') "
                                        "AND DTPREVSAIDA BETWEEN ? AND ?"),
                         {first, last});
    // Company 04 must have entries this month. If it had none, its absence from the report would
    // prove nothing about what the operator may see.
    ASSERT_GT(db.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = '04' "
                                          "AND DTPREVSAIDA BETWEEN ? AND ?"),
                           {first, last}),
              0);
    ps::TDbRows& q =
        db.Exec(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = '04'"), {});
    ASSERT_TRUE(q.Next());
    notDemos = q.Value(0).toString();
    // SQLite refuses VACUUM while another statement of the same connection is still active, so the
    // query is finished first, after its value has been copied.
    q.Finish();
    db.ExecDirect(QStringLiteral("VACUUM INTO '%1'").arg(registers));
  }
  {
    // The copy is opened by a connection of its own, after the first one is closed at the end of
    // its block. The server's database keeps its tables.
    ps::server::TDbContext copy(*ps::ParseDbUrl(QStringLiteral("sqlite:") + registers));
    ps::TDbRows& q = copy.Exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                       "('EMPRESA', 'FORNECEDOR') AND name NOT LIKE 'sqlite_%'"),
        {});
    // The names are collected before any table is dropped, because SQLite will not drop a table
    // while a SELECT on the same connection is still being read.
    QStringList others;
    while (q.Next()) others << q.Value(0).toString();
    q.Finish();
    ASSERT_TRUE(others.contains(QStringLiteral("PREVSAIDA")));
    // With foreign keys on, dropping a table first deletes its rows and can be refused because
    // another table refers to them. Switched off, the tables can go in any order.
    copy.ExecDirect(QStringLiteral("PRAGMA foreign_keys = OFF"));
    for (const QString& table : others) copy.ExecDirect(QStringLiteral("DROP TABLE ") + table);
  }
  const QString pdf = out.filePath(QStringLiteral("tsr013.pdf"));
  // The program gets the reduced copy as its database, while the server on the given port still
  // works on the full one. The report's rows can come from nowhere but the server.
  const pstest::THostRun run = pstest::RunHostProgram(
      QStringLiteral(PS_HOST_EXE),
      {QStringLiteral("--database"), QStringLiteral("sqlite:") + registers,
       QStringLiteral("--port"), QString::number(server_.port()), QStringLiteral("--operator"),
       QStringLiteral("demo"), QStringLiteral("--password-stdin"), QStringLiteral("--report"),
       QStringLiteral("TSR013"), QStringLiteral("--from"), FirstOfMonth(), QStringLiteral("--to"),
       LastOfMonth(), QStringLiteral("--pdf"), pdf},
      server_.password().toUtf8(), out.path());
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const QString content = pstest::PdfTextOf(pdf);
  // The amount is written as the report prints it: 1234567 cents become "12.345,67".
  const QString total =
      QLocale(QLocale::Portuguese, QLocale::Brazil).toString(cents / 100.0, 'f', 2);
  // The total holds dots, which in a pattern match any character, so it is escaped. The \s+ takes
  // up the gap between the label and the amount, whatever its width.
  const QRegularExpression totalLine(QStringLiteral("Total geral\\s+") +
                                     QRegularExpression::escape(total));
  EXPECT_TRUE(content.contains(totalLine)) << total.toStdString() << "\n" << content.toStdString();
  EXPECT_FALSE(content.contains(notDemos)) << notDemos.toStdString();
}

TEST_F(HostWithServer, ReportToXlsxAndCsvFromTheCommandLine) {
  QTemporaryDir out;
  const QString first = FirstOfMonth();
  const QString last = LastOfMonth();
  const QStringList period{QStringLiteral("--report"), QStringLiteral("TSR013"),
                           QStringLiteral("--from"),   first,
                           QStringLiteral("--to"),     last};
  // Named without its extension, and asked twice: the second run replaces the first file.
  const QString xlsx = out.filePath(QStringLiteral("tsr013"));
  // The second run meets the file of the first, so this also shows that an existing file does not
  // stop the export.
  for (int run = 0; run < 2; ++run) {
    const TRun r = RunHost(out.path(), period + QStringList{QStringLiteral("--xlsx"), xlsx});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  }
  // The name was given without an extension, and the file is read back with ".xlsx" added, so the
  // program has to add it.
  const QJsonObject sheet =
      pstest::SheetNamed(pstest::ReadSheet(QStringLiteral("xlsx"), xlsx + QStringLiteral(".xlsx")),
                         QStringLiteral("Previsão de Saída"));
  ASSERT_FALSE(sheet.isEmpty());
  EXPECT_EQ(pstest::CellAt(sheet, QStringLiteral("A2")).value("value").toString(),
            QStringLiteral("Período: %1 a %2").arg(first, last));
  // The overall total's formula covers every row above it and holds their sum.
  int total = 0;
  // Looks down column A from row 5, where the summed range starts, and stops at the first match.
  // total stays 0 when there is none, so the check below fails both for a missing total line and
  // for one with no rows above it.
  for (int r = 5; r < 2000 && !total; ++r)
    if (pstest::CellAt(sheet, QStringLiteral("A%1").arg(r)).value("value").toString() ==
        QLatin1String("Total geral"))
      total = r;
  ASSERT_GT(total, 5);
  const QJsonObject sum = pstest::CellAt(sheet, QStringLiteral("C%1").arg(total));
  // With the total in row 42 the formula must be =SUBTOTAL(9,C5:C41). Function 9 is a sum that
  // leaves out other SUBTOTAL cells in its range, so subtotals further up are not counted twice.
  EXPECT_EQ(sum.value("value").toString(), QStringLiteral("=SUBTOTAL(9,C5:C%1)").arg(total - 1));
  // The cached number is the result stored beside the formula, which a reader that does not
  // calculate depends on.
  EXPECT_GT(sum.value("cached").toDouble(), 0);

  const QString csv = out.filePath(QStringLiteral("tsr013.csv"));
  const TRun r = RunHost(out.path(), period + QStringList{QStringLiteral("--csv"), csv});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  const QJsonObject rows = pstest::ReadSheet(QStringLiteral("csv"), csv);
  // The byte order mark lets spreadsheet programs recognise the file as UTF-8, without which
  // accented names could come out wrong.
  EXPECT_TRUE(rows.value("bom").toBool());
  const QJsonArray lastRow = rows.value("rows").toArray().last().toArray();
  ASSERT_EQ(lastRow.size(), 3);
  EXPECT_EQ(lastRow.at(0).toString(), "Total geral");
  // The CSV holds the number itself, with a decimal comma and no thousands separator: 1234.5
  // becomes "1234,50". Comparing it with the XLSX result ties the two exports together.
  EXPECT_EQ(lastRow.at(2).toString(),
            QString::number(sum.value("cached").toDouble(), 'f', 2).replace(u'.', u','));
}

// A month exported from the command line to XLSX and to CSV, emptied, and imported back from
// the command line: the same entries again; imported once more: nothing added. A file with a
// refused line stores nothing and says which line; --replace replaces an amount that differs.
TEST_F(HostWithServer, AMonthExportedEmptiedAndImportedComesBackTheSame) {
  QTemporaryDir out;
  const QDate today = QDate::currentDate();
  const QString month = today.toString(QStringLiteral("MM/yyyy"));
  const QString first = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
  const QString last =
      QDate(today.year(), today.month(), today.daysInMonth()).toString(Qt::ISODate);
  ps::server::TDbContext db(*ps::ParseDbUrl(server_.url()));
  // Reads the month afresh on each call as one text per entry. The fixed order, the date cut to
  // its ten characters and the amount with two decimals make two such lists comparable with a
  // plain ==.
  const auto entries = [&] {
    QStringList rows;
    ps::TDbRows& q = db.Exec(QStringLiteral("SELECT CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM "
                                            "PREVSAIDA WHERE CDEMPRESA = '01' AND DTPREVSAIDA "
                                            "BETWEEN ? AND ? ORDER BY CDFORNECED, DTPREVSAIDA"),
                             {first, last});
    while (q.Next())
      rows << QStringLiteral("%1 %2 %3")
                  .arg(q.Value(0).toString(), q.Value(1).toString().left(10))
                  .arg(q.Value(2).toDouble(), 0, 'f', 2);
    // An unfinished SELECT can keep SQLite's read lock, which would stand in the way of the
    // program's own writes in the runs that follow.
    q.Finish();
    return rows;
  };
  const QStringList month01 = entries();
  ASSERT_GT(month01.size(), 10) << "the demo data has the month's entries";
  // The company is given as "1" while the database holds "01", so the runs also show that the code
  // is filled up with a zero.
  const QStringList scope{QStringLiteral("--company"), QStringLiteral("1"),
                          QStringLiteral("--month"), month};
  for (const char* name : {"mes.xlsx", "mes.csv"}) {
    SCOPED_TRACE(name);
    const QString file = out.filePath(QLatin1String(name));
    const TRun exported =
        RunHost(out.path(), QStringList{QStringLiteral("--export"), file} + scope);
    ASSERT_EQ(exported.exitCode, 0) << exported.errors.toStdString();
    ASSERT_TRUE(QFile::exists(file));
    db.Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = '01' AND DTPREVSAIDA "
                           "BETWEEN ? AND ?"),
            {first, last})
        .Finish();
    // The month must really be empty here; otherwise the comparison after the import could succeed
    // on entries that had never gone away.
    ASSERT_TRUE(entries().isEmpty());
    const TRun imported =
        RunHost(out.path(), QStringList{QStringLiteral("--import"), file} + scope);
    ASSERT_EQ(imported.exitCode, 0) << imported.errors.toStdString();
    EXPECT_EQ(entries(), month01);
    EXPECT_TRUE(imported.errors.contains(
        QStringLiteral("importada: %1 previsões incluídas").arg(month01.size())))
        << imported.errors.toStdString();
    const TRun again = RunHost(out.path(), QStringList{QStringLiteral("--import"), file} + scope);
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    // The same file again finds each entry already stored with the same amount, so there is
    // nothing to write, and that counts as success.
    EXPECT_TRUE(again.errors.contains(QStringLiteral("Nada a gravar")))
        << again.errors.toStdString();
    EXPECT_EQ(entries(), month01);
  }

  // The first entry's supplier and day, with another amount, beside a line that is refused.
  const QStringList firstEntry = month01.first().split(u' ');
  const QString day =
      QDate::fromString(firstEntry[1], Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
  const QString changed = out.filePath(QStringLiteral("alterada.csv"));
  QFile f(changed);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("Fornecedor;Data;Valor\n%1;%2;0,01\n").arg(firstEntry[0], day).toUtf8());
  f.write(QStringLiteral("%1;01/01/1990;5,00\n").arg(firstEntry[0]).toUtf8());
  f.close();
  const TRun refused = RunHost(
      out.path(),
      QStringList{QStringLiteral("--import"), changed, QStringLiteral("--replace")} + scope);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.errors.contains(
      QStringLiteral("linha 3: Recusada: Data deve estar dentro do mês informado.")))
      << refused.errors.toStdString();
  EXPECT_EQ(entries(), month01);
  // Opens the same file again and cuts it to nothing, so what follows leaves the acceptable line
  // alone.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QStringLiteral("Fornecedor;Data;Valor\n%1;%2;0,01\n").arg(firstEntry[0], day).toUtf8());
  f.close();
  // Without --replace a differing amount is not an error: the run ends with 0 and the stored
  // amount stays.
  const TRun kept = RunHost(out.path(), QStringList{QStringLiteral("--import"), changed} + scope);
  EXPECT_EQ(kept.exitCode, 0) << kept.errors.toStdString();
  EXPECT_EQ(entries(), month01);
  const TRun replaced = RunHost(
      out.path(),
      QStringList{QStringLiteral("--import"), changed, QStringLiteral("--replace")} + scope);
  EXPECT_EQ(replaced.exitCode, 0) << replaced.errors.toStdString();
  // The list is ordered by supplier and day, not by amount, so the changed entry stays in the
  // first place and the others must be untouched. The file's "0,01" reads back as 0.01.
  QStringList expected = month01;
  expected[0] = QStringLiteral("%1 %2 0.01").arg(firstEntry[0], firstEntry[1]);
  EXPECT_EQ(entries(), expected);
}

}  // namespace

// Every control of the login and of the main window can be named by a keyboard or screen
// reader user, and the keyboard reaches them: the edits through their labels' keys, the
// main window's commands through its menu bar.
TEST(HostAccessibility, LoginAndMainWindowControlsAreNamedAndReachable) {
  ps::host::TfrmLogin login(QStringLiteral("demo"));
  QStringList unnamed = pstest::UnnamedControls(&login);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
  for (QLabel* label : login.findChildren<QLabel*>()) {
    // A label with a buddy passes the focus to its field when its Alt key is pressed, and the & in
    // the text is what defines that key. Labels without a buddy are plain texts and need none.
    if (label->buddy()) {
      EXPECT_TRUE(label->text().contains(QLatin1Char('&'))) << label->text().toStdString();
    }
  }
  // The default button is the one Enter presses, so a login needs no mouse.
  EXPECT_TRUE(login.btnEntrar->isDefault());

  // A loader that has loaded no module is enough for the main window to be built. It is declared
  // first, so it is destroyed after the window that was given it.
  ps::host::TModuleLoader noModule;
  ps::host::TfrmPrincipal main(noModule);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  unnamed = pstest::UnnamedControls(&main);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
  for (QAction* menu : main.menuBar()->actions()) {
    EXPECT_TRUE(menu->text().contains(QLatin1Char('&'))) << menu->text().toStdString();
    for (QAction* item : menu->menu()->actions()) {
      // A separator has no text, so a key cannot be asked of it.
      if (!item->isSeparator()) {
        EXPECT_TRUE(item->text().contains(QLatin1Char('&'))) << item->text().toStdString();
      }
    }
  }
}
