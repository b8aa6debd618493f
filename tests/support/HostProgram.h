#pragma once
// The desktop program run as a script runs it: the password on its standard input, HOME in
// a folder of the test's; its exit status and error output. And the text of a PDF it wrote
// (pdftotext -layout).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pstest {

struct THostRun {
  int exitCode = -1;  // -1: it did not start or did not end within a minute
  QString errors;
};

inline THostRun RunHostProgram(const QString& program, const QStringList& args,
                               const QByteArray& password, const QString& home) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  host.setProcessEnvironment(env);
  host.start(program, args);
  THostRun run;
  if (!host.waitForStarted()) return run;
  host.write(password + '\n');
  host.closeWriteChannel();
  if (!host.waitForFinished(60000)) return run;
  run.exitCode = host.exitCode();
  run.errors = QString::fromUtf8(host.readAllStandardError());
  return run;
}

inline QString PdfTextOf(const QString& pdf) {
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!text.waitForFinished(30000)) return {};
  return QString::fromUtf8(text.readAllStandardOutput());
}

}  // namespace pstest
