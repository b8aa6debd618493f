// prevsaida-host: the desktop host of the Previsão de Saída module.

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "db/Database.h"
#include "host/THostApplication.h"
#include "host/THostSettings.h"
#include "host/TModuleLoader.h"
#include "host/TQtTranslations.h"
#include "host/TReportCommand.h"
#include "host/TSheetCommand.h"
#include "host/TfrmLogin.h"
#include "host/TfrmPrincipal.h"
#include "net/Session.h"
#include "report/TReportEngine.h"
#include "screens/ReportEngineInstance.h"
#include "screens/TApplication.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

using namespace ps;
using namespace ps::host;

namespace {

void Print(FILE* to, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  std::fputc('\n', to);
}

// One line from standard input, without its line break; the buffer is wiped.
QString ReadPassword() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  QString password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
  std::fill(line.begin(), line.end(), '\0');
  return password;
}

QString ExportOf(const QString& screen) {
  return screen == QLatin1String("relatorio") ? QStringLiteral("Cli_tsr01301.CriaRelPrevSaida")
                                              : QStringLiteral("Cli_tsr01300.CriaPrevSaida");
}

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The main window with the window in front of it (a modal screen) drawn where it stands.
bool SaveScreenshot(QMainWindow& main, const QString& file) {
  Settle();
  QPixmap shot = main.grab();
  // The window in front (a modal screen, or a window such as the outflow chart) is drawn
  // over the main window where it opens.
  QWidget* front = QApplication::activeModalWidget();
  if (!front) front = QApplication::activeWindow();
  if (QWidget* modal = front; modal && modal != &main) {
    QPainter painter(&shot);
    const QPixmap front = modal->grab();
    painter.drawPixmap((shot.width() - front.width()) / 2, (shot.height() - front.height()) / 3,
                       front);
  }
  return shot.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  // The help is printed before the GUI application exists, which needs a display.
  {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const auto early =
        ResolveSettings(arguments, QProcessEnvironment::systemEnvironment(), QString(), nullptr);
    if (early && early->help) {
      Print(stdout, HostUsage());
      return 0;
    }
    if (early && early->version) {
      Print(stdout, QStringLiteral("prevsaida-host " PS_VERSION));
      return 0;
    }
  }
  // Qt's messages (its plugins' warnings, "XDG_RUNTIME_DIR not set", ...) are for support,
  // not for the clerk: to the log file, from before the application exists.
  InstallHostLog(HostLogFile(QProcessEnvironment::systemEnvironment()));
  bool screenshot = false;
  bool pdf = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--screenshot") screenshot = true;
    for (const char* batch : {"--pdf", "--xlsx", "--csv", "--import", "--export"})
      if (std::string(argv[i]) == batch) pdf = true;
  }
  // A screenshot or a report to a file needs no display.
  if ((screenshot || pdf) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  SetUpHostApplication(QStringLiteral(PS_VERSION));
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  InstallQtTranslations(app);

  QString error;
  const auto settings =
      ResolveSettings(app.arguments().mid(1), QProcessEnvironment::systemEnvironment(),
                      QApplication::applicationDirPath(), &error);
  if (!settings) {
    Print(stderr, QStringLiteral("prevsaida-host: ") + error);
    Print(stderr, QStringLiteral("Use --help para ver as opções."));
    return 2;
  }
  if (settings->help) {
    Print(stdout, HostUsage());
    return 0;
  }

  TSession::Instance().settings.host = settings->serverHost;
  TSession::Instance().settings.port = settings->serverPort;
  TSession::Instance().settings.tls = settings->serverTls;
  TSession::Instance().settings.caFile = settings->caFile;
  Application().UserReportsDir = settings->userReportsDir;
  SetReportEngine(std::make_shared<report::TReportEngine>());
  // Without a screen to answer them, messages go to the error output (the default).
  if (!screenshot && !pdf) SetDialogs(std::make_shared<QtDialogs>());

  try {
    OpenDBGeral(settings->databaseUrl);
  } catch (const EPsError& e) {
    Dialogs().ShowError(e.message());
    return 1;
  }

  if (settings->passwordStdin) {
    QString password = ReadPassword();
    const QString refusal = LoginWith(settings->operatorName, password);
    if (!refusal.isEmpty()) {
      Dialogs().ShowError(refusal);
      return 1;
    }
  } else if (!screenshot) {
    TfrmLogin login(settings->operatorName);
    if (login.exec() != QDialog::Accepted) return 0;
  }

  TModuleLoader module;
  int rc = 0;
  {
    TfrmPrincipal main(module);
    try {
      module.Load(settings->modulePath);
    } catch (const EPsError& e) {
      Dialogs().ShowError(e.message());
      return 1;
    }
    main.ShowSession();
    main.resize(1180, 760);
    main.show();

    const auto OpenScreens = [&] {
      for (const QString& screen : settings->openScreens) main.OpenScreen(ExportOf(screen));
      if (!settings->scopeCompany.isEmpty()) {
        const QString refusal = main.EnterScope(settings->scopeCompany, settings->scopeMonth);
        if (!refusal.isEmpty()) Dialogs().ShowError(refusal);
      }
      if (!settings->view.isEmpty()) {
        const QString refusal = main.ShowView(settings->view);
        if (!refusal.isEmpty()) Dialogs().ShowError(refusal);
      }
      if (settings->chart) {
        const QString refusal = main.ShowChart();
        if (!refusal.isEmpty()) Dialogs().ShowError(refusal);
      }
    };
    if (!settings->reportCode.isEmpty()) {
      rc = RunReportCommand(main, *settings);
    } else if (!settings->importFile.isEmpty() || !settings->exportFile.isEmpty()) {
      rc = RunSheetCommand(main, *settings);
    } else if (screenshot) {
      // A modal screen holds its opening call until it is closed: the picture is taken
      // from inside, then the screen is closed.
      bool saved = false;
      QTimer::singleShot(0, &main, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;  // an MDI screen is drawn below, once its scope is entered
        saved = SaveScreenshot(main, settings->screenshotFile);
        modal->close();
      });
      OpenScreens();
      Settle();
      if (QApplication::activeModalWidget() == nullptr && !saved)
        saved = SaveScreenshot(main, settings->screenshotFile);
      if (!saved) {
        Print(stderr, QStringLiteral("prevsaida-host: não foi possível gravar \"%1\".")
                          .arg(QDir::toNativeSeparators(settings->screenshotFile)));
        rc = 1;
      }
    } else {
      OpenScreens();
      rc = QApplication::exec();
    }
    module.Unload();
  }
  CloseDBGeral();
  return rc;
}
