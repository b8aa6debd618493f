#pragma once
// XLSX files written by openpyxl, a writer of its own (tests/support/write_sheet.py, run by
// Debian's interpreter, which has python3-openpyxl). Define PS_DEBIAN_PYTHON and
// PS_WRITE_SHEET_SCRIPT.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pstest {

// Writes the workbook of spec (see write_sheet.py) to path; a failure fails the test.
inline void WriteSheetWithOpenpyxl(const QJsonObject& spec, const QString& path) {
  QTemporaryDir dir;
  const QString specFile = dir.filePath(QStringLiteral("spec.json"));
  QFile f(specFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(spec).toJson());
  f.close();
  QProcess writer;
  writer.start(QStringLiteral(PS_DEBIAN_PYTHON),
               {QStringLiteral(PS_WRITE_SHEET_SCRIPT), specFile, path});
  ASSERT_TRUE(writer.waitForFinished(60000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

}  // namespace pstest
