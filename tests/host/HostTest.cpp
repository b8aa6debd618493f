// The host's settings, its login and the screenshot run of the real program.

#include "Accessibility.h"
#include "DemoServer.h"

#include "host/THostSettings.h"
#include "host/TModuleLoader.h"
#include "host/TQtTranslations.h"
#include "host/TfrmLogin.h"
#include "host/TfrmPrincipal.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using ps::host::ResolveSettings;

QProcessEnvironment Env(std::initializer_list<std::pair<const char*, const char*>> vars,
                        const QString& home) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), home);
  for (const auto& [k, v] : vars) env.insert(QLatin1String(k), QString::fromUtf8(v));
  return env;
}

TEST(HostSettings, CommandLineBeatsEnvironmentBeatsFileBeatsDefault) {
  QTemporaryDir home;
  const QString ini = home.filePath(QStringLiteral("host.ini"));
  {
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
  EXPECT_EQ(s->modulePath, QStringLiteral("/opt/ps/lib/prevsaida/libtsr01300.so"));

  auto d = ResolveSettings({}, Env({}, home.path()), QStringLiteral("/opt/ps/bin"), &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->serverHost, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(d->serverPort, 8213);
  EXPECT_EQ(d->databaseUrl, QStringLiteral("sqlite:") + home.path() +
                                QStringLiteral("/.local/share/prevsaida/prevsaida.db"));
  EXPECT_EQ(d->operatorName, QString());
}

TEST(HostSettings, BadInputIsRefusedWithAMessage) {
  QTemporaryDir home;
  struct {
    QStringList args;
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
      {{"--report", "TSR013", "--password-stdin"},
       "",
       "--report e --pdf devem ser informados juntos"},
      {{"--from", "01/12/2026"}, "", "pedem --report"},
      {{"--report", "TSR099", "--pdf", "a.pdf", "--password-stdin"},
       "",
       "Relatório desconhecido: TSR099"},
      {{"--report", "TSR013", "--pdf", "a.pdf"}, "", "pede --password-stdin"},
      {{"--report", "TSR013", "--pdf"}, "", "--pdf espera"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QString error;
    auto env = Env({}, home.path());
    if (*c.env_port) env.insert(QStringLiteral("PREVSAIDA_PORT"), QLatin1String(c.env_port));
    EXPECT_FALSE(ResolveSettings(c.args, env, QStringLiteral("/x/bin"), &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
  }
}

TEST(HostProgram, HelpIsPrintedWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QLatin1String(name));
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PS_HOST_EXE), {QLatin1String(flag)});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Uso: prevsaida-host"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("--report TSR013")));
  }
}

TEST(HostProgram, QtTextsAreInPortugueseWhenTheTranslationIsInstalled) {
  const QString english = QStringLiteral("Look in:");
  const auto lookIn = [] { return QFileDialog::tr("Look in:"); };
  // No file there: nothing installed, nothing changes, no complaint.
  QTemporaryDir empty;
  EXPECT_EQ(ps::host::InstallQtTranslations(*QCoreApplication::instance(), empty.path()), nullptr);
  EXPECT_EQ(lookIn(), english);

  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QDir(dir).exists(QStringLiteral("qtbase_pt_BR.qm")))
    GTEST_SKIP() << "qtbase_pt_BR.qm is not installed (qt6-translations-l10n)";
  QTranslator* translator = ps::host::InstallQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr);
  const QString translated = lookIn();
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_NE(translated, english);
  EXPECT_FALSE(translated.isEmpty());
  EXPECT_EQ(lookIn(), english);
}

class HostWithServer : public ::testing::Test {
 protected:
  pstest::TDemoServer server_;
};

TEST_F(HostWithServer, LoginDialogChecksThePasswordWithTheServerAndNeverKeepsIt) {
  ps::host::TfrmLogin login(QStringLiteral("demo"));
  login.edtSenha->setText(QStringLiteral("errada"));
  EXPECT_FALSE(login.TryLogin());
  EXPECT_FALSE(login.lblMensagem->text().isEmpty());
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
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), out.path());
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(PS_HOST_EXE),
             {QStringLiteral("--database"), server_.url(), QStringLiteral("--port"),
              QString::number(server_.port()), QStringLiteral("--operator"), QStringLiteral("demo"),
              QStringLiteral("--password-stdin"), QStringLiteral("--screenshot"), png,
              QStringLiteral("--open"), QStringLiteral("prevsaida")});
  ASSERT_TRUE(host.waitForStarted());
  host.write((server_.password() + QLatin1Char('\n')).toUtf8());
  host.closeWriteChannel();
  ASSERT_TRUE(host.waitForFinished(60000));
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1180, 760));
  // The MDI area's backdrop is one colour; an open screen breaks it up near the corner.
  EXPECT_NE(image.pixel(40, 60), image.pixel(1100, 600));

  // A scope typed into the screen's header goes through the screen's own checks: a company
  // the operator has is loaded without a word, an unknown one is refused with its message.
  const QString month = QDate::currentDate().toString(QStringLiteral("MM/yyyy"));
  for (const char* company : {"01", "09"}) {
    SCOPED_TRACE(company);
    QFile::remove(png);
    host.start(
        QStringLiteral(PS_HOST_EXE),
        {QStringLiteral("--database"), server_.url(), QStringLiteral("--port"),
         QString::number(server_.port()), QStringLiteral("--operator"), QStringLiteral("demo"),
         QStringLiteral("--password-stdin"), QStringLiteral("--screenshot"), png,
         QStringLiteral("--open"), QStringLiteral("prevsaida"), QStringLiteral("--company"),
         QLatin1String(company), QStringLiteral("--month"), month});
    ASSERT_TRUE(host.waitForStarted());
    host.write((server_.password() + QLatin1Char('\n')).toUtf8());
    host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(png));
    const QString messages = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(messages.contains(QStringLiteral("Empresa não cadastrada.")),
              QLatin1String(company) == QLatin1String("09"))
        << messages.toStdString();
  }

  // A wrong password ends the run with the server's refusal and no picture.
  QFile::remove(png);
  host.start(QStringLiteral(PS_HOST_EXE),
             {QStringLiteral("--database"), server_.url(), QStringLiteral("--port"),
              QString::number(server_.port()), QStringLiteral("--operator"), QStringLiteral("demo"),
              QStringLiteral("--password-stdin"), QStringLiteral("--screenshot"), png});
  ASSERT_TRUE(host.waitForStarted());
  host.write("errada\n");
  host.closeWriteChannel();
  ASSERT_TRUE(host.waitForFinished(60000));
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_FALSE(QFile::exists(png));
  EXPECT_FALSE(host.readAllStandardError().contains("errada"));
}

TEST_F(HostWithServer, ReportToPdfGoesThroughTheScreenChecks) {
  QTemporaryDir out;
  const QDate today = QDate::currentDate();
  const QString first =
      QDate(today.year(), today.month(), 1).toString(QStringLiteral("dd/MM/yyyy"));
  const QString last = QDate(today.year(), today.month(), today.daysInMonth())
                           .toString(QStringLiteral("dd/MM/yyyy"));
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
    if (!c.from.isEmpty()) args << QStringLiteral("--from") << c.from;
    args << QStringLiteral("--to") << c.to;
    if (!c.suppliers.isEmpty()) args << QStringLiteral("--suppliers") << c.suppliers;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), out.path());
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
    EXPECT_EQ(QFile::exists(pdf), c.rc == 0);
    if (c.rc != 0) continue;
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(content.contains(c.printed)) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("Operador: demo")));
  }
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
    if (label->buddy()) {
      EXPECT_TRUE(label->text().contains(QLatin1Char('&'))) << label->text().toStdString();
    }
  }
  EXPECT_TRUE(login.btnEntrar->isDefault());

  ps::host::TModuleLoader noModule;
  ps::host::TfrmPrincipal main(noModule);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  unnamed = pstest::UnnamedControls(&main);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
  for (QAction* menu : main.menuBar()->actions()) {
    EXPECT_TRUE(menu->text().contains(QLatin1Char('&'))) << menu->text().toStdString();
    for (QAction* item : menu->menu()->actions()) {
      if (!item->isSeparator()) {
        EXPECT_TRUE(item->text().contains(QLatin1Char('&'))) << item->text().toStdString();
      }
    }
  }
}
