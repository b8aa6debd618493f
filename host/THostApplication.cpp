/*
 * Routes Qt's messages into a log file and gives the application its identity. HostLogFile works
 * out the path, InstallHostLog prepares and opens the file, and from then on Qt calls WriteToLog
 * for each message, on whichever thread raised it. The open file is shared through logFile,
 * guarded by logMutex.
 */
#include "host/THostApplication.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <mutex>

namespace ps::host {

namespace {

// 1,048,576 bytes, checked only when the log is installed, so one session may write past it.
constexpr qint64 kLogKeptBytes = 1 << 20;

std::mutex logMutex;
std::unique_ptr<QFile> logFile;

const char* KindOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "depuração";
    case QtInfoMsg:
      return "informação";
    case QtWarningMsg:
      return "aviso";
    case QtCriticalMsg:
      return "erro";
    case QtFatalMsg:
      return "fatal";
  }
  return "?";
}

// Relies on logFile being set, which InstallHostLog does before it installs this handler.
void WriteToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                           QLatin1Char(' ') + QLatin1String(KindOf(type)) + QLatin1Char(' ') +
                           QLatin1String(context.category ? context.category : "default") +
                           QStringLiteral(": ") + message + QLatin1Char('\n'))
                              .toUtf8();
  {
    std::lock_guard lock(logMutex);
    logFile->write(line);
    // Flushed line by line so that the text has left the program's buffer even if it aborts right
    // after.
    logFile->flush();
  }
  // The program ends here: the clerk sees why on the terminal too.
  if (type == QtFatalMsg) std::fputs(line.constData(), stderr);
}

}  // namespace

QString HostLogFile(const QProcessEnvironment& environment) {
  QString base = environment.value(QStringLiteral("XDG_STATE_HOME"));
  if (base.isEmpty())
    base = QDir(environment.value(QStringLiteral("HOME"), QDir::homePath()))
               .filePath(QStringLiteral(".local/state"));
  return QDir(base).filePath(QStringLiteral("prevsaida/prevsaida-host.log"));
}

bool InstallHostLog(const QString& file) {
  const QFileInfo info(file);
  if (!QDir().mkpath(info.absolutePath())) return false;
  // Database addresses and operators' names show in it: the user's alone.
  QFile::setPermissions(info.absolutePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // QFile::rename does not overwrite, so the older .1 has to go first; one earlier log is kept. A
  // missing file has size 0 and skips this.
  if (info.size() > kLogKeptBytes) {
    QFile::remove(file + QStringLiteral(".1"));
    QFile::rename(file, file + QStringLiteral(".1"));
  }
  auto opened = std::make_unique<QFile>(file);
  if (!opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
  opened->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A second call closes the earlier file under the lock, so no message is being written to it
  // meanwhile.
  std::lock_guard lock(logMutex);
  logFile = std::move(opened);
  qInstallMessageHandler(WriteToLog);
  return true;
}

void SetUpHostApplication(const QString& version) {
  QCoreApplication::setApplicationName(QStringLiteral("prevsaida-host"));
  QCoreApplication::setApplicationVersion(version);
  QGuiApplication::setDesktopFileName(QStringLiteral("prevsaida-host"));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/prevsaida/prevsaida.svg")));
}

}  // namespace ps::host
