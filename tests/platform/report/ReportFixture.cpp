#include "ReportFixture.h"

#include "Admin.h"
#include "DbContext.h"
#include "Schema.h"
#include "db/Database.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace pstest {

const char* const kKeyWithQuote = "S5'),(\"X";

TReportDatabase::TReportDatabase(const std::string& backend) : db_(backend) {
  if (!db_.available()) return;
  {
    ps::server::TDbContext ctx(db_.parsed());
    ps::server::MigrateSchema(ctx);
  }
  ps::OpenDBGeral(db_.url());
  Exec(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'),"
                     " ('02', 'Empresa Dois'), ('03', 'Empresa Três')"));
  QSqlQuery q(ps::dtmDBGeral());
  q.prepare(
      QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"
                     " VALUES (?, ?, ?, ?)"));
  const char* suppliers[][4] = {{"S1", "11222333000181", "Alfa Comércio Ltda", "J"},
                                {"S2", "12345678909", "Beatriz Souza", "F"},
                                {"S3", "45678901000123", "Casa do Parafuso", "J"},
                                {kKeyWithQuote, "98765432100", "Quinta Vírgula", "F"}};
  for (const auto& s : suppliers) {
    for (int i = 0; i < 4; ++i) q.bindValue(i, QString::fromUtf8(s[i]));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  Exec(QStringLiteral("INSERT INTO OPERADOR (NMOPERADOR) VALUES ('ana')"));
  Exec(QStringLiteral(
      "INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES ('ana', '01'), ('ana', '02')"));
  q.prepare(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                     " VALUES (?, ?, ?, ?)"));
  const struct {
    const char* company;
    const char* supplier;
    const char* date;
    double amount;
  } entries[] = {{"01", "S1", "2026-12-05", 1234.56}, {"01", "S1", "2026-12-12", 100.0},
                 {"01", "S2", "2026-12-05", 80.0},    {"01", kKeyWithQuote, "2026-12-12", 7.0},
                 {"02", "S2", "2026-12-07", 10.5},    {"03", "S1", "2026-12-05", 999.99},
                 {"01", "S1", "2026-11-30", 50.0}};
  for (const auto& e : entries) {
    q.bindValue(0, QString::fromUtf8(e.company));
    q.bindValue(1, QString::fromUtf8(e.supplier));
    q.bindValue(2, QString::fromUtf8(e.date));
    q.bindValue(3, e.amount);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
}

TReportDatabase::~TReportDatabase() {
  ps::CloseDBGeral();
}

void TReportDatabase::Exec(const QString& sql) {
  QSqlQuery q(ps::dtmDBGeral());
  EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
}

int TReportDatabase::Count(const QString& sql) {
  QSqlQuery q(ps::dtmDBGeral());
  EXPECT_TRUE(q.exec(sql) && q.next()) << q.lastError().text().toStdString();
  return q.value(0).toInt();
}

void TReportDatabase::AddMany(int n) {
  QSqlDatabase db = ps::dtmDBGeral();
  db.transaction();
  QSqlQuery q(db);
  q.prepare(
      QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"
                     " VALUES (?, ?, ?, 'J')"));
  const int suppliers = qMax(1, n / 28 + 1);
  for (int s = 0; s < suppliers; ++s) {
    q.bindValue(0, QStringLiteral("M%1").arg(s, 6, 10, QLatin1Char('0')));
    q.bindValue(1, QStringLiteral("%1").arg(10000000000000LL + s));
    q.bindValue(2, QStringLiteral("Fornecedor %1").arg(s, 6, 10, QLatin1Char('0')));
    q.exec();
  }
  q.prepare(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                     " VALUES ('01', ?, ?, ?)"));
  for (int i = 0; i < n; ++i) {
    q.bindValue(0, QStringLiteral("M%1").arg(i / 28, 6, 10, QLatin1Char('0')));
    q.bindValue(1, QDate(2026, 12, 1 + i % 28).toString(Qt::ISODate));
    q.bindValue(2, 1.0 + i % 100);
    q.exec();
  }
  db.commit();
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

QString PdfText(const QString& file, int first, int last) {
  QStringList args{QStringLiteral("-layout")};
  if (first > 0) args << QStringLiteral("-f") << QString::number(first);
  if (last > 0) args << QStringLiteral("-l") << QString::number(last);
  return Run(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
}

QString PdfInfo(const QString& file, const QString& key) {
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
