/*
 * Builds a fresh database, puts the real server in front of it and logs a client in, then lets
 * tests read finished PDFs back through command line tools. The constructor's order matters:
 * schema, rows, operator, definition file, server, login, shared connection, each using what came
 * before. Tests add rows through the same context and read the log the server fills. The Pdf
 * functions need no database; they share Run, which turns a failing tool into a test failure and
 * an empty text.
 */
#include "ReportFixture.h"

#include "db/Database.h"
#include "net/Session.h"
#include "server/DbContext.h"
#include "server/HttpServer.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace pstest {

const char* const kKeyWithQuote = "S5'),(\"X";

TReportDatabase::TReportDatabase(const std::string& backend) : db_(backend) {
  // Stopping here leaves ctx_ and server_ null: Port() copes with that, but Exec, Count, AddMany
  // and Ctx dereference ctx_, so a test must check available() first.
  if (!db_.available()) return;
  ps::server::InitSecrets();
  ctx_ = std::make_unique<ps::server::TDbContext>(db_.parsed());
  ps::server::MigrateSchema(*ctx_);
  Exec(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'),"
                     " ('02', 'Empresa Dois'), ('03', 'Empresa Três')"));
  const char* suppliers[][4] = {{"S1", "11222333000181", "Alfa Comércio Ltda", "J"},
                                {"S2", "12345678909", "Beatriz Souza", "F"},
                                {"S3", "45678901000123", "Casa do Parafuso", "J"},
                                {kKeyWithQuote, "98765432100", "Quinta Vírgula", "F"}};
  for (const auto& f : suppliers)
    ctx_->Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                              "IDTPIJURFORN) VALUES (?, ?, ?, ?)"),
               {QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
                QString::fromUtf8(f[3])})
        .Finish();
  ps::server::SetOperator(*ctx_, QStringLiteral("ana"),
                          QStringList{QStringLiteral("01"), QStringLiteral("02")},
                          QStringLiteral("senha-ana"));
  // For company 01, December adds up to 1234.56 + 100.00 + 80.00 + 7.00 = 1421.56; letting in the
  // November row would make it 1471.56.
  const struct {
    const char* company;
    const char* supplier;
    const char* date;
    double amount;
  } entries[] = {{"01", "S1", "2026-12-05", 1234.56}, {"01", "S1", "2026-12-12", 100.0},
                 {"01", "S2", "2026-12-05", 80.0},    {"01", kKeyWithQuote, "2026-12-12", 7.0},
                 {"02", "S2", "2026-12-07", 10.5},    {"03", "S1", "2026-12-05", 999.99},
                 {"01", "S1", "2026-11-30", 50.0}};
  for (const auto& e : entries)
    ctx_->Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                              "VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
               {QString::fromUtf8(e.company), QString::fromUtf8(e.supplier),
                QString::fromUtf8(e.date), e.amount})
        .Finish();
  EXPECT_TRUE(QFile::copy(ShippedReport(QStringLiteral("TSR013")), ServerDefinitionFile()));
  // QFile::copy carries the source's permissions over, so a read-only original would give a copy
  // that tests cannot rewrite.
  QFile::setPermissions(ServerDefinitionFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  ps::server::TServerConfig config;
  config.database = db_.parsed();
  // Port 0 lets the system pick a free port, which is why the session's port is asked of the
  // server after Start.
  config.listenPort = 0;
  config.threads = 2;
  config.service.reportsDir = reports_.path();
  // The server may log on its own threads while a test reads Log(), hence the lock.
  config.log = [this](const QString& line) {
    QMutexLocker lock(&logMutex_);
    log_ << line;
  };
  server_ = std::make_unique<ps::server::TServer>(config);
  server_->Start();
  ps::TSession& session = ps::TSession::Instance();
  session.settings.host = QStringLiteral("127.0.0.1");
  session.settings.port = server_->Port();
  EXPECT_EQ(ps::Login(QStringLiteral("ana"), QStringLiteral("senha-ana")), QString());
  ps::OpenDBGeral(db_.ClerkUrl());
}

TReportDatabase::~TReportDatabase() {
  ps::CloseDBGeral();
  // Needed explicitly: server_ is declared before logMutex_ and log_, so member destruction would
  // take those two away first, while the server's log callback could still use them.
  server_.reset();
  ctx_.reset();
  // The session is shared by the whole process; left alone, it would hand the next test the port
  // of a stopped server.
  ps::TSession::Instance().clear();
  ps::TSession::Instance().settings = ps::TSessionSettings{};
}

QString TReportDatabase::ServerDefinitionFile() const {
  return QDir(reports_.path()).filePath(QStringLiteral("TSR013.json"));
}

int TReportDatabase::Port() const {
  return server_ ? server_->Port() : 0;
}

QStringList TReportDatabase::Log() const {
  QMutexLocker lock(&logMutex_);
  return log_;
}

void TReportDatabase::Exec(const QString& sql) {
  ctx_->ExecDirect(sql);
}

int TReportDatabase::Count(const QString& sql) {
  return int(ctx_->ScalarInt(sql, {}));
}

// Gives a supplier up to 28 entries, one a day from 1 to 28 December. With n = 60 there are 60 /
// 28 + 1 = 3 suppliers, and the last entry, i = 59, goes to M000002 on day 1 + 59 % 28 = 4 with
// amount 60.0. Numbering restarts at M000000 on each call, so a second call repeats the keys.
void TReportDatabase::AddMany(int n) {
  ps::server::TTransaction tx(*ctx_);
  const int suppliers = qMax(1, n / 28 + 1);
  for (int s = 0; s < suppliers; ++s)
    ctx_->Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                              "IDTPIJURFORN) VALUES (?, ?, ?, 'J')"),
               {QStringLiteral("M%1").arg(s, 6, 10, QLatin1Char('0')),
                QStringLiteral("%1").arg(10000000000000LL + s),
                QStringLiteral("Fornecedor %1").arg(s, 6, 10, QLatin1Char('0'))})
        .Finish();
  for (int i = 0; i < n; ++i)
    ctx_->Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                              "VRPREVSAIDA) VALUES ('01', ?, ?, ?)"),
               {QStringLiteral("M%1").arg(i / 28, 6, 10, QLatin1Char('0')),
                QDate(2026, 12, 1 + i % 28).toString(Qt::ISODate), 1.0 + i % 100})
        .Finish();
  tx.Commit();
}

namespace {
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

// A bound of 0 leaves its option out, so that end of the range stays open. The final "-" sends the
// text to standard output, where Run collects it.
QString PdfText(const QString& file, int first, int last) {
  QStringList args{QStringLiteral("-layout")};
  if (first > 0) args << QStringLiteral("-f") << QString::number(first);
  if (last > 0) args << QStringLiteral("-l") << QString::number(last);
  return Run(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
}

QString PdfInfo(const QString& file, const QString& key) {
  // The line start anchor and the colon after the key keep similar keys apart: "Pages" cannot
  // match the "Page size:" line. No match gives an empty string.
  const auto m =
      QRegularExpression(QStringLiteral("^%1:\\s+([^\\n]*)$").arg(QRegularExpression::escape(key)),
                         QRegularExpression::MultilineOption)
          .match(Run(QStringLiteral("pdfinfo"), {file}));
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QStringList PdfFonts(const QString& file) {
  QStringList lines = Run(QStringLiteral("pdffonts"), {file}).split(u'\n', Qt::SkipEmptyParts);
  return lines.mid(2);  // after the heading and its rule
}

QString PdfMetadata(const QString& file) {
  return Run(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
}

// Gives -1 when the line is missing or not a number, so a failed run is not taken for a document
// of 0 pages.
int PdfPages(const QString& file) {
  bool ok = false;
  const int pages = PdfInfo(file, QStringLiteral("Pages")).toInt(&ok);
  return ok ? pages : -1;
}

QString PdfPageSize(const QString& file) {
  return PdfInfo(file, QStringLiteral("Page size"));
}

QString ShippedReport(const QString& code) {
  return QDir(QStringLiteral(PS_SHIPPED_REPORTS)).filePath(code + QStringLiteral(".json"));
}

}  // namespace pstest
