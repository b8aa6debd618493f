#pragma once
// A forecast database for report tests with the real application server in front of it:
// the server reads the reports' rows, from a folder of definitions of its own (a copy of
// the build's), on a loopback port; operator "ana" is logged in, and may use companies 01
// and 02; 03 exists but is not hers. The shared connection dtmDBGeral is opened as a
// clerk's desk opens it (on PostgreSQL with the clerks' role, which reads the two registers
// alone).
//
// Entries, December 2026:
//   01 Empresa Um:   S1 Alfa (CNPJ) 05/12 1.234,56 and 12/12 100,00; S2 Beatriz (CPF)
//                    05/12 80,00; S5 (key with a quote and a comma) 12/12 7,00
//   02 Empresa Dois: S2 07/12 10,50
//   03 Empresa Três: S1 05/12 999,99 (not ana's)
//   01 S1 on 30/11 50,00 (outside the month)

#include "TestDatabase.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace ps::server {
class TDbContext;
class TServer;
}  // namespace ps::server

namespace pstest {

class TReportDatabase {
 public:
  // Fills a fresh database of that backend, starts the server on it and logs "ana" in;
  // available() is false when the backend is not there.
  explicit TReportDatabase(const std::string& backend);
  ~TReportDatabase();
  bool available() const { return db_.available(); }
  const QString& url() const { return db_.url(); }
  // The server's folder of shipped definitions, and its TSR013.json.
  QString ReportsDir() const { return reports_.path(); }
  QString ServerDefinitionFile() const;
  // As the database's owner.
  void Exec(const QString& sql);
  int Count(const QString& sql);
  // Adds n entries for company 01 in December 2026, spread over the days and suppliers.
  void AddMany(int n);
  // The server's call log so far: one line per call.
  QStringList Log() const;
  ps::server::TDbContext& Ctx() { return *ctx_; }
  int Port() const;

 private:
  TTestDatabase db_;
  QTemporaryDir reports_;
  std::unique_ptr<ps::server::TDbContext> ctx_;
  std::unique_ptr<ps::server::TServer> server_;
  mutable QMutex logMutex_;
  QStringList log_;
};

// The text of a PDF (pdftotext -layout), of pages first..last when given.
QString PdfText(const QString& file, int first = 0, int last = 0);
// One line of pdfinfo ("Creator", "Title", ...), the document's XMP metadata (pdfinfo -meta),
// the number of pages of a PDF, and its page size line ("595.28 x 841.89 pts (A4)").
QString PdfInfo(const QString& file, const QString& key);
QString PdfMetadata(const QString& file);
// pdffonts' line for each font of a PDF ("NAME TYPE ENCODING emb sub uni OBJECT").
QStringList PdfFonts(const QString& file);
int PdfPages(const QString& file);
QString PdfPageSize(const QString& file);

// The shipped definition of a report code in the build tree.
QString ShippedReport(const QString& code);

extern const char* const kKeyWithQuote;  // supplier S5's key

}  // namespace pstest
