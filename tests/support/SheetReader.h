#pragma once
// Export files read back by real readers: Python's csv module and openpyxl (Debian's
// python3-openpyxl, hence Debian's own interpreter), run through tests/support/read_sheet.py.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace pstest {

// The reader's JSON for file ("csv" or "xlsx"); a failed read fails the test and gives {}.
inline QJsonObject ReadSheet(const QString& kind, const QString& file) {
  QProcess reader;
  reader.start(QStringLiteral(PS_DEBIAN_PYTHON),
               {QStringLiteral(PS_READ_SHEET_SCRIPT), kind, file});
  const bool done = reader.waitForFinished(60000);
  const QByteArray out = reader.readAllStandardOutput();
  EXPECT_TRUE(done && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0)
      << "read_sheet.py " << kind.toStdString() << ' ' << file.toStdString() << ": "
      << reader.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(out).object();
}

// The sheet of that name in an XLSX read-back ({} when absent).
inline QJsonObject SheetNamed(const QJsonObject& book, const QString& name) {
  for (const auto& s : book.value(QStringLiteral("sheets")).toArray())
    if (s.toObject().value(QStringLiteral("name")).toString() == name) return s.toObject();
  return {};
}

// One cell of a sheet read back ({} when empty).
inline QJsonObject CellAt(const QJsonObject& sheet, const QString& ref) {
  return sheet.value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

// The sum of the plain numbers (no formulas) of column in rows first..last of a sheet.
inline double SumOfNumbers(const QJsonObject& sheet, const QString& column, int first, int last) {
  double sum = 0;
  for (int r = first; r <= last; ++r) {
    const QJsonObject c = CellAt(sheet, column + QString::number(r));
    if (c.value(QStringLiteral("type")).toString() == QLatin1String("n"))
      sum += c.value(QStringLiteral("value")).toDouble();
  }
  return sum;
}

}  // namespace pstest
