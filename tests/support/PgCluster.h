#pragma once
// A PostgreSQL cluster of its own (scripts/pg-test-cluster.sh in a folder of its own), for
// the tests and benches that stop and restart the database under a running server, which
// the shared cluster of the other tests must never see. The server uses the script's role
// for it, which owns the test database and nothing more, as a deployment gives it.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#ifndef PS_SOURCE_DIR
#error "PS_SOURCE_DIR must name the source folder (scripts/pg-test-cluster.sh)"
#endif

namespace pstest {

class TPgCluster {
 public:
  TPgCluster() {
    if (!folder_.isValid()) {
      why_ = QStringLiteral("no temporary folder");
      return;
    }
    // The script makes the folder anew, for the cluster's own user, who must reach it.
    QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    state_ = folder_.path() + QStringLiteral("/cluster");
    QString out;
    if (!Run("start", &out)) return;
    QHash<QString, QString> exports;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      if (!line.startsWith(QLatin1String("export "))) continue;
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      exports.insert(line.mid(7, eq - 7), line.mid(eq + 1));
    }
    url_ = exports.value(QStringLiteral("PREVSAIDA_TEST_PG_URL"));
    adminUrl_ = exports.value(QStringLiteral("PREVSAIDA_TEST_PG_ADMIN_URL"));
    if (url_.isEmpty() || adminUrl_.isEmpty()) {
      url_.clear();
      why_ = QStringLiteral("pg-test-cluster.sh printed no address: ") + out;
    }
  }
  ~TPgCluster() {
    if (!state_.isEmpty()) Run("stop");
  }
  TPgCluster(const TPgCluster&) = delete;
  TPgCluster& operator=(const TPgCluster&) = delete;

  bool available() const { return !url_.isEmpty(); }
  const QString& why() const { return why_; }
  // The server's own role on its database, and the superuser on the same database.
  const QString& url() const { return url_; }
  const QString& adminUrl() const { return adminUrl_; }

  // "restart", "halt" (stops, keeping the data) or "resume"; waits until it is done.
  bool Run(const char* command, QString* output = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PS_PG_STATE"), state_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"),
            {QStringLiteral(PS_SOURCE_DIR "/scripts/pg-test-cluster.sh"), QLatin1String(command)});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      why_ = QStringLiteral("pg-test-cluster.sh %1 failed: %2")
                 .arg(QLatin1String(command), QString::fromUtf8(p.readAllStandardError()));
      return false;
    }
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return true;
  }

 private:
  QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/prevsaida-pg-own-XXXXXX")};
  QString state_, url_, adminUrl_, why_;
};

}  // namespace pstest
