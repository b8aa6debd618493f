// Values bound to the server's statements, on both databases: what goes in comes back
// exactly, and on PostgreSQL no value is ever part of the statement text the server runs.

#include "ServerFixture.h"

#include <QSqlError>

#include <cfloat>
#include <cstdint>
#include <limits>

namespace pstest {
namespace {

// Adds a table with one nullable column for each kind of value under test: text, 64-bit integer,
// double and date. As in the other fixtures, a skip in the base SetUp must be checked for, or the
// table would be created without a database.
class Statements : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    ctx_->ExecDirect(
        QStringLiteral("CREATE TABLE VALORES (ID INTEGER NOT NULL PRIMARY KEY,"
                       " DSTEXTO TEXT, NRINTEIRO BIGINT, VRREAL DOUBLE PRECISION,"
                       " DTDIA DATE)"));
  }
  bool pg() const { return !ctx_->IsSQLite(); }
};

// A date may come back as a QDate or as text, depending on the driver; both are brought to the
// form 2024-02-29 for comparison.
QString isoText(const QVariant& v) {
  return v.metaType().id() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
}

TEST_P(Statements, ValuesComeBackExactlyAsTheyWent) {
  QString longText;
  // Each line carries quotes, a backslash and its own number after a dollar sign, so the long text
  // would suffer from escaping or placeholder replacement as much as the short ones.
  for (int i = 0; i < 20000; ++i) longText += QStringLiteral("linha %1: 'aspas' \\ $%1 ç\n").arg(i);
  const QStringList texts = {
      QStringLiteral("O'Brien"),
      QStringLiteral("a''b'"),
      QStringLiteral("\\"),
      QStringLiteral("C:\\dados\\novo\\'"),
      QStringLiteral("$1"),
      QStringLiteral("$2 $1 $$ $$x$$"),
      QStringLiteral("E'\\x41\\047'"),
      QStringLiteral("'); DROP TABLE VALORES; --"),
      QStringLiteral("? :P_NOME ?"),
      QStringLiteral("ação São Paulo ü € 漢字 😀"),
      QStringLiteral(""),
      QStringLiteral(" espaços "),
      QStringLiteral("{\"a\",NULL}"),
      longText,
  };
  // Both ends of the 64-bit range, and 2147483648, the first value that no longer fits in 32 bits.
  const std::vector<qint64> integers = {std::numeric_limits<qint64>::min(),
                                        std::numeric_limits<qint64>::max(), 0, -1,
                                        std::numeric_limits<qint32>::max() + qint64(1)};
  // Values that do not survive rounding to a few digits, such as 1.0 / 3, with the largest doubles
  // and subnormal ones such as 4.9e-324, the smallest above zero.
  const std::vector<double> reals = {
      0.1, 1.0 / 3, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -2.5e-310, 123456789.12345678, 1e22, 0.0};
  const QStringList days = {QStringLiteral("2024-02-29"), QStringLiteral("9999-12-31"),
                            QStringLiteral("0100-01-01")};
  const QString insert = QStringLiteral(
      "INSERT INTO VALORES (ID, DSTEXTO, NRINTEIRO, VRREAL, DTDIA) VALUES (?, ?, ?, ?, ?)");
  // The longest list sets the number of rows, here the 14 texts; shorter lists are filled up with
  // NULL. Row 5 thus has a text and a real, but a NULL integer and a NULL date.
  const int rows = int(
      std::max({texts.size(), qsizetype(integers.size()), qsizetype(reals.size()), days.size()}));
  {
    ps::server::TTransaction tx(*ctx_);
    for (int i = 0; i < rows; ++i)
      ctx_->Exec(insert, {i, i < texts.size() ? QVariant(texts[i]) : QVariant(),
                          i < int(integers.size()) ? QVariant(integers[size_t(i)]) : QVariant(),
                          i < int(reals.size()) ? QVariant(reals[size_t(i)]) : QVariant(),
                          i < days.size() ? QVariant(days[i]) : QVariant()})
          .Finish();
    tx.Commit();
  }
  for (int i = 0; i < rows; ++i) {
    SCOPED_TRACE(i);
    ps::TDbRows& q = ctx_->Exec(
        QStringLiteral("SELECT DSTEXTO, NRINTEIRO, VRREAL, DTDIA FROM VALORES WHERE ID = ?"), {i});
    ASSERT_TRUE(q.Next());
    // A NULL would also read as an empty text here. The search by value further down tells them
    // apart, since in SQL a comparison with NULL never matches and the count would be 0.
    if (i < texts.size())
      EXPECT_EQ(q.Value(0).toString(), texts[i]);
    else
      EXPECT_TRUE(q.Value(0).isNull());
    if (i < int(integers.size()))
      EXPECT_EQ(q.Value(1).toLongLong(), integers[size_t(i)]);
    else
      EXPECT_TRUE(q.Value(1).isNull());
    if (i < int(reals.size()))
      EXPECT_EQ(q.Value(2).toDouble(), reals[size_t(i)]);
    else
      EXPECT_TRUE(q.Value(2).isNull());
    if (i < days.size())
      EXPECT_EQ(isoText(q.Value(3)), days[i]);
    else
      EXPECT_TRUE(q.Value(3).isNull());
    EXPECT_FALSE(q.Next());
    q.Finish();
  }
  // Every text is found again when it is the value looked for.
  for (const QString& t : texts)
    EXPECT_EQ(
        ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM VALORES WHERE DSTEXTO = ?"), {t}), 1)
        << t.left(40).toStdString();
  EXPECT_EQ(ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM VALORES"), {}), rows);
}

TEST_P(Statements, OnPostgreSQLTheStatementRunCarriesPlaceholdersNotValues) {
  if (!pg()) GTEST_SKIP() << "PostgreSQL only";
  // What the server itself records as the running statement: the values are not in it.
  const QString marker = QStringLiteral("marca-'única'-") + QUuid::createUuid().toString();
  // The row of the session's own backend in pg_stat_activity shows the statement being run, which
  // is this query itself. The marker is bound only to be looked for in that text.
  ps::TDbRows& q = ctx_->Exec(
      QStringLiteral("SELECT query FROM pg_stat_activity WHERE pid = pg_backend_pid() AND ? <> ?"),
      {marker, QStringLiteral("x")});
  ASSERT_TRUE(q.Next());
  const QString running = q.Value(0).toString();
  q.Finish();
  // The question marks have been turned into PostgreSQL's numbered placeholders. An EXECUTE would
  // mean a prepared statement called through SQL text, with its values written in that text.
  EXPECT_TRUE(running.contains(QStringLiteral("$1 <> $2"))) << running.toStdString();
  EXPECT_FALSE(running.contains(QStringLiteral("marca"))) << running.toStdString();
  EXPECT_FALSE(running.contains(QStringLiteral("EXECUTE"), Qt::CaseInsensitive))
      << running.toStdString();
}

TEST_P(Statements, OnPostgreSQLListsGoAsArraysWhateverTheirElementsHold) {
  if (!pg()) GTEST_SKIP() << "PostgreSQL only";
  // Elements that clash with the syntax of an array literal: commas, braces, quotes, backslashes
  // and blanks. The word NULL as a text stands next to a real null, and the two must stay
  // distinct.
  const QVariantList items = {
      QStringLiteral("a,b"),     QStringLiteral("{x}"),  QStringLiteral("\"aspas\""),
      QStringLiteral("barra\\"), QStringLiteral("NULL"), QVariant(),
      QStringLiteral(""),        QStringLiteral(" sp "), QStringLiteral("ç'$1")};
  ps::TDbRows& q = ctx_->Exec(
      QStringLiteral("SELECT V, N FROM UNNEST(CAST(? AS TEXT[])) WITH ORDINALITY AS U (V, N)"
                     " ORDER BY N"),
      {items});
  for (const QVariant& item : items) {
    ASSERT_TRUE(q.Next());
    // Nullness is compared on its own because a null and an empty text both give an empty string.
    EXPECT_EQ(q.Value(0).isNull(), item.isNull()) << item.toString().toStdString();
    EXPECT_EQ(q.Value(0).toString(), item.toString());
  }
  EXPECT_FALSE(q.Next());
  q.Finish();
  // The same route for doubles, where the comparison is exact and no digit may be lost on the way.
  const std::vector<double> reals{0.1, DBL_MAX, 4.9e-324, -1.0 / 3};
  QVariantList column;
  for (double r : reals) column << r;
  ps::TDbRows& r = ctx_->Exec(
      QStringLiteral("SELECT V FROM UNNEST(CAST(? AS DOUBLE PRECISION[])) WITH ORDINALITY AS U"
                     " (V, N) ORDER BY N"),
      {column});
  for (double expected : reals) {
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Value(0).toDouble(), expected);
  }
  r.Finish();
}

TEST_P(Statements, OnPostgreSQLATextWithNulIsRefusedBeforeItIsSentNeverCutShort) {
  if (!pg()) GTEST_SKIP() << "PostgreSQL only";
  QSqlError error;
  // Handled as a C string, this text would end at the NUL and be stored as "antes" without any
  // error.
  const QString withNul = QStringLiteral("antes") + QChar(0) + QStringLiteral("depois");
  EXPECT_EQ(ctx_->TryExec(QStringLiteral("INSERT INTO VALORES (ID, DSTEXTO) VALUES (?, ?)"),
                          {1, withNul}, &error),
            nullptr);
  EXPECT_TRUE(error.databaseText().contains(QStringLiteral("NUL"))) << error.text().toStdString();
  // The error names the problem but must not repeat the value, which could otherwise end up in a
  // log.
  EXPECT_FALSE(error.text().contains(QStringLiteral("antes"))) << error.text().toStdString();
  EXPECT_EQ(ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM VALORES"), {}), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Statements, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
