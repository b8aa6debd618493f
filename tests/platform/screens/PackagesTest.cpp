// Unit table runs and the language-resource look-up of the package runtime.

#include "screens/TPackages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Checks the start and stop counting of packages, name look-up in their tables, the choice of a
// resource file and the list of loaded modules. The unit functions add marks such as +A and -B to
// this one shared string, so a test reads which ran and in what order at a glance, and must clear
// it first. gFailA makes A's start throw before it leaves its mark.
std::string gLog;
bool gFailA = false;

void InitA() {
  if (gFailA) throw std::runtime_error("A");
  gLog += "+A";
}
void FiniA() {
  gLog += "-A";
}
void InitB() {
  gLog += "+B";
}
void FiniB() {
  gLog += "-B";
}

TEST(Packages, InitializationRunsOnceInTableOrderAndFinalizationInReverse) {
  ps::TPackageUnit units[] = {{"A", &InitA, &FiniA, 0}, {"B", &InitB, &FiniB, 0}};
  ps::TPackageInfoTable table{units, {}, {}};
  gLog.clear();
  ps::InitializePackage(table);
  // The second call raises the counts to 2 without running the units again. It then takes two
  // FinalizePackage calls: the first brings 2 down to 1 and runs nothing, the second reaches 0 and
  // adds -B-A.
  ps::InitializePackage(table);
  EXPECT_EQ(gLog, "+A+B");
  EXPECT_EQ(units[0].RunCount, 2);
  ps::FinalizePackage(table);
  EXPECT_EQ(gLog, "+A+B");
  ps::FinalizePackage(table);
  EXPECT_EQ(gLog, "+A+B-B-A");
  EXPECT_EQ(units[1].RunCount, 0);
  ps::FinalizePackage(table);  // nothing left to undo
  EXPECT_EQ(gLog, "+A+B-B-A");
}

TEST(Packages, AUnitThatFailsToInitializeIsNotFinalized) {
  ps::TPackageUnit units[] = {{"B", &InitB, &FiniB, 0}, {"A", &InitA, &FiniA, 0}};
  ps::TPackageInfoTable table{units, {}, {}};
  gLog.clear();
  gFailA = true;
  // B has started when A throws, and the exception reaches the caller with B still counted. A's
  // count stays 0, so the later FinalizePackage skips FiniA and the log ends as +B-B.
  EXPECT_THROW(ps::InitializePackage(table), std::runtime_error);
  // The flag is global; left set, it would make InitA throw in a later test too.
  gFailA = false;
  EXPECT_EQ(units[0].RunCount, 1);
  EXPECT_EQ(units[1].RunCount, 0);
  ps::FinalizePackage(table);
  EXPECT_EQ(gLog, "+B-B");
}

TEST(Packages, ExportsAndVariablesAreFoundByExactName) {
  static bool flag = false;
  static QString privateText;
  const ps::TPackageExport exports[] = {{"Unit.Proc", &InitB}};
  const ps::TPackageVariable variables[] = {{"Unit.flag", &flag, true},
                                            {"Unit.text", &privateText, false}};
  ps::TPackageInfoTable table{{}, exports, variables};
  EXPECT_EQ(table.FindExport(QStringLiteral("Unit.Proc")), &InitB);
  EXPECT_EQ(table.FindExport(QStringLiteral("Proc")), nullptr);
  EXPECT_EQ(table.FindVariable(QStringLiteral("Unit.flag")), &flag);
  EXPECT_EQ(table.FindVariable(QStringLiteral("unit.flag")), nullptr);
  // A unit's private variable is listed but not reached by name.
  EXPECT_EQ(table.FindVariable(QStringLiteral("Unit.text")), nullptr);
}

TEST(Packages, ResourceFileIsTheFullLocaleFirstThenTheLanguageElseNone) {
  struct Case {
    QStringList present;
    QString locale;
    QString expected;  // suffix after the module file name; empty: none
  } cases[] = {
      {{".pt_BR.rcc", ".pt.rcc"}, "pt_BR", ".pt_BR.rcc"},
      {{".pt.rcc"}, "pt_BR", ".pt.rcc"},
      {{".en.rcc"}, "pt_BR", ""},
      {{}, "pt_BR", ""},
      {{".pt.rcc"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.toStdString() + " " + c.present.join(',').toStdString());
    QTemporaryDir dir;
    const QString module = dir.filePath(QStringLiteral("libmod.so"));
    // The files stay empty, so the choice rests on their names.
    for (const QString& suffix : c.present) {
      QFile f(module + suffix);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // For pt_BR the full suffix wins when both files exist, and .pt.rcc serves when it stands
    // alone. An empty locale finds nothing even with .pt.rcc present.
    EXPECT_EQ(ps::FindResourceFile(module, c.locale),
              c.expected.isEmpty() ? QString() : module + c.expected);
  }
}

TEST(Packages, LoadedModulesListRegistersOnceAndForgets) {
  ps::TLibModule a, b;
  a.FileName = a.ResourceFileName = QStringLiteral("/x/a.so");
  b.FileName = QStringLiteral("/x/b.so");
  b.ResourceFileName = QStringLiteral("/x/b.so.pt.rcc");
  // The list belongs to the process and may already hold modules, so the test counts from its
  // present size. Three calls add two entries because a is registered twice.
  const auto before = ps::LoadedModules().size();
  ps::RegisterModule(&a);
  ps::RegisterModule(&a);
  ps::RegisterModule(&b);
  EXPECT_EQ(ps::LoadedModules().size(), before + 2);
  // A module whose resource file is the module file itself carries its own resources; b names a
  // separate file.
  EXPECT_TRUE(a.OwnResource());
  EXPECT_FALSE(b.OwnResource());
  ps::UnregisterModule(&a);
  ps::UnregisterModule(&b);
  EXPECT_EQ(ps::LoadedModules().size(), before);
}

}  // namespace
