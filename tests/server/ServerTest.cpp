// The thirteen methods, the change-set rules, authentication and the protocol's error
// replies, against the real server on loopback, on SQLite and (when configured) PostgreSQL.

#include "ServerFixture.h"
#include "TestPackets.h"
#include "server/Operators.h"

#include <QJsonDocument>
#include <QSqlQuery>

#include <barrier>
#include <thread>

namespace pstest {
namespace {

// For tests that build a connection of their own beside net_.
const QString kServer = QStringLiteral("TSR01300.rdmPrevSaida");

// Starts from the seeded entries with the server already running. The tests change the table
// freely, since the fixture builds a new database for each one.
class Methods : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // After a skip ctx_ is null, and SeedEntries would go through it.
    if (IsSkipped()) return;
    seeded_ = SeedEntries();
  }
  // The January entries of supplier S1 in company 01, in date order: two after seeding, 1 January
  // at index 0 and 31 January at index 1. Tests that insert 2 January rely on that order to find
  // it at index 1.
  QJsonArray S1Rows() { return Rows(QStringLiteral("GetFornData"), {"01", "S1", kJan1, kJan31}); }
  // Rows in PREVSAIDA before the test changes anything; later counts are written as a difference
  // from it.
  int seeded_ = 0;
};

// Keeps the order of the reply, because a row is a plain array and its values are matched to the
// fields by position. A reply without a result gives an empty array.
QJsonArray fieldNames(const QJsonObject& reply) {
  QJsonArray names;
  for (const QJsonValue& f :
       reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("fields")].toArray())
    names.append(f[QStringLiteral("name")]);
  return names;
}

// ---- reads -------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  const char* method;
  // Positional, in the order the method takes them.
  QJsonArray params;
  // Names in the exact order of the reply; rows below follow the same order.
  QJsonArray fields;
  QJsonArray rows;
};

TEST_P(Methods, EveryReadGivesItsLayoutAndRows) {
  const QString zeName = QStringLiteral("Zé d'Ávila; \"Filho\" --");
  // The expected rows follow from SeedEntries. For GetTotaisMes, 15 January adds 50.25 and 10.00
  // to 6025 cents, and S1 adds 100.00 and 200.50 to 30050. A row with a null supplier is the sum
  // of a date, and one with a null date is the sum of a supplier. Both groups cover the same
  // entries, so they must agree: 10000 + 6025 + 20050 and 30050 + 5025 + 1000 both make 36075.
  const std::vector<ReadCase> cases = {
      {"suppliers of the month, bounds inclusive",
       "GetFornForn",
       {"01", kJan1, kJan31},
       {"NRINSJURFORN", "NMRAZSOCFORN", "CDFORNECED", "IDTPIJURFORN", "CDEMPRESA"},
       {QJsonArray{"11222333000181", "Alfa Comércio Ltda", "S1", "J", "01"},
        QJsonArray{"12345678909", "Beatriz Souza", "S2", "F", "01"},
        QJsonArray{"98765432100", zeName, "S3", "F", "01"}}},
      {"suppliers of another month",
       "GetFornForn",
       {"01", kFeb1, kFeb29},
       {"NRINSJURFORN", "NMRAZSOCFORN", "CDFORNECED", "IDTPIJURFORN", "CDEMPRESA"},
       {QJsonArray{"11222333000181", "Alfa Comércio Ltda", "S1", "J", "01"}}},
      {"dates of the month",
       "GetDataData",
       {"01", kJan1, kJan31},
       {"CDEMPRESA", "DTPREVSAIDA"},
       {QJsonArray{"01", kJan1}, QJsonArray{"01", kJan15}, QJsonArray{"01", kJan31}}},
      {"dates of another company",
       "GetDataData",
       {"02", kJan1, kJan31},
       {"CDEMPRESA", "DTPREVSAIDA"},
       {QJsonArray{"02", d(2024, 1, 10)}}},
      {"one supplier's entries",
       "GetFornData",
       {"01", "S1", kJan1, kJan31},
       {"CDEMPRESA", "CDFORNECED", "DTPREVSAIDA", "VRPREVSAIDA"},
       {QJsonArray{"01", "S1", kJan1, 100.0}, QJsonArray{"01", "S1", kJan31, 200.5}}},
      {"one date's entries with their suppliers",
       "GetDataForn",
       {"01", kJan15},
       {"CDEMPRESA", "CDFORNECED", "VRPREVSAIDA", "DTPREVSAIDA", "NRINSJURFORN", "NMRAZSOCFORN",
        "IDTPIJURFORN"},
       {QJsonArray{"01", "S2", 50.25, kJan15, "12345678909", "Beatriz Souza", "F"},
        QJsonArray{"01", "S3", 10.0, kJan15, "98765432100", zeName, "F"}}},
      {"the empty date of a new row",
       "GetDataForn",
       {"01", 0},
       {"CDEMPRESA", "CDFORNECED", "VRPREVSAIDA", "DTPREVSAIDA", "NRINSJURFORN", "NMRAZSOCFORN",
        "IDTPIJURFORN"},
       {}},
      {"count of a supplier in the month",
       "GetFornMes",
       {"01", "S1", kJan1, kJan31},
       {"CTFORN"},
       {QJsonArray{2}}},
      {"count of a supplier absent from the month",
       "GetFornMes",
       {"02", "S2", kJan1, kJan31},
       {"CTFORN"},
       {QJsonArray{0}}},
      {"count of an entry that exists",
       "GetDataMes",
       {"01", "S1", kJan31},
       {"CTDATA"},
       {QJsonArray{1}}},
      {"count of an entry that does not",
       "GetDataMes",
       {"01", "S2", kJan31},
       {"CTDATA"},
       {QJsonArray{0}}},
      {"entries of a used date",
       "GetDataAux",
       {"01", kJan15},
       {"DTPREVSAIDA"},
       {QJsonArray{kJan15}, QJsonArray{kJan15}}},
      {"entries of a free date", "GetDataAux", {"01", d(2024, 1, 2)}, {"DTPREVSAIDA"}, {}},
      {"sums of the month in cents, by date then by supplier",
       "GetTotaisMes",
       {"01", kJan1, kJan31},
       {"DTPREVSAIDA", "CDFORNECED", "VRCENTAVOS"},
       {QJsonArray{kJan1, QJsonValue::Null, 10000}, QJsonArray{kJan15, QJsonValue::Null, 6025},
        QJsonArray{kJan31, QJsonValue::Null, 20050}, QJsonArray{QJsonValue::Null, "S1", 30050},
        QJsonArray{QJsonValue::Null, "S2", 5025}, QJsonArray{QJsonValue::Null, "S3", 1000}}},
      {"sums of another company's month",
       "GetTotaisMes",
       {"02", kJan1, kJan31},
       {"DTPREVSAIDA", "CDFORNECED", "VRCENTAVOS"},
       {QJsonArray{d(2024, 1, 10), QJsonValue::Null, 9999},
        QJsonArray{QJsonValue::Null, "S1", 9999}}},
      {"sums of a month without entries",
       "GetTotaisMes",
       {"02", kFeb1, kFeb29},
       {"DTPREVSAIDA", "CDFORNECED", "VRCENTAVOS"},
       {}},
  };
  // The calls only read, so the cases do not depend on their order and a new one can go anywhere.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject reply = Call(QString::fromLatin1(c.method), c.params);
    // Stops the whole test, since without a result there are no fields or rows to compare.
    ASSERT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    EXPECT_EQ(fieldNames(reply), c.fields);
    // Compared as JSON text, so the order of the rows counts as much as their values.
    EXPECT_EQ(json(reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]),
              json(c.rows));
  }
}

// Amounts whose float sum drifts (0,10 + 0,20 + 0,70 is not 1 in binary) and large ones
// add up to whole cents exactly.
TEST_P(Methods, TheSumsAreWholeCents) {
  // Clears the seeded entries, so that the sums come from the five amounts below alone.
  Exec(QStringLiteral("DELETE FROM PREVSAIDA"));
  for (const auto& [supplier, date, amount] :
       std::initializer_list<std::tuple<const char*, const char*, double>>{
           {"S1", "2024-01-02", 0.1},
           {"S2", "2024-01-02", 0.2},
           {"S3", "2024-01-02", 0.7},
           {"S1", "2024-01-03", 9007199254.73},
           {"S2", "2024-01-03", 0.01}})
    Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                        "VALUES ('01', ?, ?, ?)"),
         {QString::fromLatin1(supplier), QString::fromLatin1(date), amount});
  const QJsonArray rows = Rows(QStringLiteral("GetTotaisMes"), {"01", kJan1, kJan31});
  // In cents, 2 January is 10 + 20 + 70 = 100, and 3 January is 900719925473 + 1 = 900719925474.
  // By supplier, S1 has 10 + 900719925473 = 900719925483, S2 has 20 + 1 = 21 and S3 has 70. The
  // large sums do not fit in 32 bits; the qint64 cast also settles which QJsonValue constructor
  // takes them where such a literal is a long.
  EXPECT_EQ(json(rows),
            json(QJsonArray{QJsonArray{d(2024, 1, 2), QJsonValue::Null, 100},
                            QJsonArray{d(2024, 1, 3), QJsonValue::Null, qint64(900719925474)},
                            QJsonArray{QJsonValue::Null, "S1", qint64(900719925483)},
                            QJsonArray{QJsonValue::Null, "S2", 21},
                            QJsonArray{QJsonValue::Null, "S3", 70}}));
}

// Company 01 has four entries of S1 and company 02 has one in the same month. Only the two January
// entries of 01 may go, so the checks look at the neighbouring months and at the other company.
TEST_P(Methods, RemovalOfASupplierIsBoundedByTheMonth) {
  const QJsonObject reply = Call(QStringLiteral("DeletaDataForn"), {"01", "S1", kJan1, kJan31});
  // A removal that worked answers with an empty object as its result, not with a count; the effect
  // has to be read from the table.
  ASSERT_EQ(json(reply[QStringLiteral("result")]), json(QJsonObject{}));
  EXPECT_EQ(Count(QStringLiteral("CDEMPRESA = '01' AND CDFORNECED = 'S1'")),
            2);  // December and February stay
  EXPECT_EQ(Count(), seeded_ - 2);
  EXPECT_EQ(Rows(QStringLiteral("GetFornData"), {"01", "S1", kJan1, kJan31}).size(), 0);
  // The entry of 10 January in company 02 has the same supplier and month, and would vanish if the
  // company were left out of the condition.
  EXPECT_EQ(Rows(QStringLiteral("GetFornData"), {"02", "S1", kJan1, kJan31}).size(), 1);
}

TEST_P(Methods, RemovalOfADateTakesOnlyThatCompanyAndDate) {
  ASSERT_TRUE(
      Call(QStringLiteral("DeletaFornData"), {"01", kJan15}).contains(QStringLiteral("result")));
  // The two entries removed are those of S2 and S3, which share 15 January in company 01.
  EXPECT_EQ(Count(), seeded_ - 2);
  EXPECT_EQ(Rows(QStringLiteral("GetDataAux"), {"01", kJan15}).size(), 0);
  // S1 has entries on 1 and 31 January but none on the 15th, so both must remain.
  EXPECT_EQ(S1Rows().size(), 2);
}

// ---- change sets -------------------------------------------------------------------------

TEST_P(Methods, DetailChangeSetsInsertModifyAndDelete) {
  const QJsonValue jan2 = d(2024, 1, 2);
  // Sends one change set and expects the empty result of a success. It reports a failure without
  // stopping, so later steps may then fail as a consequence.
  auto ok = [&](const char* method, const QJsonObject& cs) {
    const QJsonObject reply = Call(QString::fromLatin1(method), {cs});
    EXPECT_EQ(json(reply[QStringLiteral("result")]), json(QJsonObject{})) << json(reply);
  };
  // 10.005 is stored rounded to two decimals.
  ok("SetFornData", set(kFornData, {ins(e("01", "S1", jan2, 10.005))}));
  EXPECT_EQ(json(S1Rows()[1]), json(QJsonArray{"01", "S1", jan2, 10.01}));
  // The original carries 10.01, the stored amount, and not the 10.005 that was sent; an original
  // that differs from the stored row is refused as stale.
  ok("SetFornData", set(kFornData, {mod(e("01", "S1", jan2, 10.01), e("01", "S1", jan2, 11.0))}));
  EXPECT_EQ(json(S1Rows()[1]), json(QJsonArray{"01", "S1", jan2, 11.0}));
  ok("SetFornData", set(kFornData, {del(e("01", "S1", jan2, 11.0))}));
  EXPECT_EQ(S1Rows().size(), 2);
  // The date-first layout carries supplier columns the server ignores.
  ok("SetDataForn",
     set(kDataForn,
         {ins(QJsonArray{"01", "S2", 42.5, kJan31, "12345678909", "Beatriz Souza", "F"})}));
  EXPECT_EQ(Rows(QStringLiteral("GetDataMes"), {"01", "S2", kJan31})[0].toArray()[0].toInt(), 1);
  // The supplier columns hold "x" and "y" in the original too, which match no registered supplier.
  // The change still goes through, so they take no part in the stale check.
  ok("SetDataForn", set(kDataForn, {mod(QJsonArray{"01", "S2", 42.5, kJan31, "x", "y", "F"},
                                        QJsonArray{"01", "S2", 43.0, kJan31, "x", "y", "F"})}));
  // The other entry of S2 is worth 50.25, so this finds the modified row alone.
  EXPECT_EQ(Count(QStringLiteral("CDFORNECED = 'S2' AND VRPREVSAIDA = 43")), 1);
  // The entry of 2 January was inserted and deleted again; what remains is the one of S2 on 31
  // January.
  EXPECT_EQ(Count(), seeded_ + 1);
}

struct RefusedCase {
  const char* name;
  const char* method;
  QJsonObject changeSet;
  // The code expected in the reply's error object, one of the ps::rpc constants.
  int code;
};

// Each case is one change set in one call, refused as a whole. Since nothing may be stored, the
// table is the same before each case and their order does not matter.
TEST_P(Methods, RefusedChangeSetsStoreNothing) {
  const QJsonValue jan2 = d(2024, 1, 2);
  // Originals are judged against the seed: 1 January of S1 is stored as 100, so 99 or 100.5 is
  // stale. An amount of 0.004 rounds to 0.00 and counts as zero. The date 45293.5 is 2 January
  // 2024 plus half a day, so it is no whole date. A modify may not change company, supplier or
  // date, even towards a free date, while a target company outside the operator's list is answered
  // with kCompanyDenied instead. The two cases with a good row before a bad one show that the good
  // row is undone as well.
  const std::vector<RefusedCase> cases = {
      {"duplicate insert", "SetFornData", set(kFornData, {ins(e("01", "S1", kJan1, 5))}),
       ps::rpc::kDuplicate},
      {"stale modify", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 99), e("01", "S1", kJan1, 98))}), ps::rpc::kStale},
      {"stale delete", "SetFornData", set(kFornData, {del(e("01", "S1", d(2024, 1, 5), 1))}),
       ps::rpc::kStale},
      {"delete with another amount", "SetFornData",
       set(kFornData, {del(e("01", "S1", kJan1, 100.5))}), ps::rpc::kStale},
      {"amount zero", "SetFornData", set(kFornData, {ins(e("01", "S1", jan2, 0))}),
       ps::rpc::kInvalidValue},
      {"amount zero once rounded", "SetFornData", set(kFornData, {ins(e("01", "S1", jan2, 0.004))}),
       ps::rpc::kInvalidValue},
      {"negative amount", "SetFornData", set(kFornData, {ins(e("01", "S1", jan2, -3))}),
       ps::rpc::kInvalidValue},
      {"modify to zero", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 100), e("01", "S1", kJan1, 0))}),
       ps::rpc::kInvalidValue},
      {"empty amount", "SetFornData", set(kFornData, {ins(e("01", "S1", jan2, QJsonValue::Null))}),
       ps::rpc::kInvalidValue},
      {"empty supplier", "SetFornData", set(kFornData, {ins(e("01", "", jan2, 1))}),
       ps::rpc::kInvalidValue},
      {"unregistered supplier", "SetFornData", set(kFornData, {ins(e("01", "NAOEXISTE", jan2, 1))}),
       ps::rpc::kNotRegistered},
      {"quotes and semicolons", "SetFornData",
       set(kFornData, {ins(e("01", "x'; DROP TABLE X;--", jan2, 1))}), ps::rpc::kNotRegistered},
      {"company not allowed", "SetFornData", set(kFornData, {ins(e("03", "S1", jan2, 1))}),
       ps::rpc::kCompanyDenied},
      {"unregistered company", "SetFornData", set(kFornData, {ins(e("99", "S1", jan2, 1))}),
       ps::rpc::kCompanyDenied},
      {"deleting another company's entry", "SetDataForn",
       set(kDataForn, {del(QJsonArray{"03", "S1", 1.0, d(2024, 1, 10), "", "", "J"})}),
       ps::rpc::kCompanyDenied},
      {"insert carrying an original of a forbidden company", "SetFornData",
       set(kFornData, {QJsonObject{{"op", "insert"},
                                   {"values", e("01", "S1", jan2, 1)},
                                   {"original", e("03", "S1", jan2, 1)}}}),
       ps::rpc::kInvalidParams},
      {"delete carrying values of a forbidden company", "SetFornData",
       set(kFornData, {QJsonObject{{"op", "delete"},
                                   {"original", e("01", "S1", kJan1, 100)},
                                   {"values", e("03", "S1", kJan1, 100)}}}),
       ps::rpc::kInvalidParams},
      {"moving an entry to a forbidden company", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 100), e("03", "S1", kJan1, 100))}),
       ps::rpc::kCompanyDenied},
      {"text over its column size", "SetFornData",
       set(kFornData, {ins(e("01", "S123456789012345678901", jan2, 1))}), ps::rpc::kInvalidParams},
      {"company over its size", "SetFornData", set(kFornData, {ins(e("011", "S1", jan2, 1))}),
       ps::rpc::kInvalidParams},
      {"date that is not a number", "SetFornData",
       set(kFornData, {ins(e("01", "S1", "2024-01-02", 1))}), ps::rpc::kInvalidParams},
      {"date with a time of day", "SetFornData", set(kFornData, {ins(e("01", "S1", 45293.5, 1))}),
       ps::rpc::kInvalidParams},
      {"amount that is text", "SetFornData", set(kFornData, {ins(e("01", "S1", jan2, "1,00"))}),
       ps::rpc::kInvalidParams},
      {"row of the wrong length", "SetFornData",
       set(kFornData, {ins(QJsonArray{"01", "S1", jan2})}), ps::rpc::kInvalidParams},
      {"layout without the amount", "SetFornData",
       set(QJsonArray{kFornData[0], kFornData[1], kFornData[2]},
           {ins(QJsonArray{"01", "S1", jan2})}),
       ps::rpc::kInvalidParams},
      {"unknown operation", "SetFornData",
       set(kFornData, {QJsonObject{{"op", "upsert"}, {"values", e("01", "S1", jan2, 1)}}}),
       ps::rpc::kInvalidParams},
      {"one bad row after a good one", "SetFornData",
       set(kFornData, {ins(e("01", "S1", jan2, 10)), ins(e("01", "S1", kJan1, 5))}),
       ps::rpc::kDuplicate},
      {"a good delete before a bad insert", "SetFornData",
       set(kFornData, {del(e("01", "S1", kJan1, 100)), ins(e("01", "S1", jan2, 0))}),
       ps::rpc::kInvalidValue},
      {"moving an entry onto another", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 100), e("01", "S1", kJan31, 100))}),
       ps::rpc::kInvalidValue},
      {"moving an entry to a free date", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 100), e("01", "S1", jan2, 100))}),
       ps::rpc::kInvalidValue},
      {"moving an entry to another supplier", "SetDataForn",
       set(kDataForn, {mod(QJsonArray{"01", "S1", 100.0, kJan1, "", "", "J"},
                           QJsonArray{"01", "S2", 100.0, kJan1, "", "", "F"})}),
       ps::rpc::kInvalidValue},
      {"moving an entry to another allowed company", "SetFornData",
       set(kFornData, {mod(e("01", "S1", kJan1, 100), e("02", "S1", kJan1, 100))}),
       ps::rpc::kInvalidValue},
      {"modify of a master row", "SetFornForn",
       set(kFornForn,
           {mod(QJsonArray{"1", "a", "S1", "J", "01"}, QJsonArray{"1", "b", "S1", "J", "01"})}),
       ps::rpc::kInvalidValue},
      {"master row of a forbidden company", "SetDataData",
       set(kDataData, {del(QJsonArray{"03", d(2024, 1, 10)})}), ps::rpc::kCompanyDenied},
  };
  // The count alone would miss a modify that got through, because it leaves the number of rows at
  // 8; comparing the rows of S1 also catches a changed amount or date.
  const std::string before = json(S1Rows());
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject reply = Call(QString::fromLatin1(c.method), {c.changeSet});
    // These checks do not stop the loop, so one run reports all the cases that fail. ErrorCode
    // gives 0 when a change set was wrongly accepted.
    EXPECT_EQ(ErrorCode(reply), c.code) << json(reply);
    EXPECT_FALSE(reply[QStringLiteral("error")][QStringLiteral("message")].toString().isEmpty());
    EXPECT_EQ(Count(), seeded_);
    EXPECT_EQ(json(S1Rows()), before);
  }
}

// A master row is a supplier or a date taken from the entries, not a row stored in its own right.
// Its insertion or deletion is therefore answered with success and leaves PREVSAIDA alone, even
// when all its values are null.
TEST_P(Methods, MasterChangeSetsAreAcceptedAndStoreNothing) {
  const std::vector<std::pair<const char*, QJsonObject>> cases = {
      {"SetFornForn",
       set(kFornForn, {del(QJsonArray{"11222333000181", "Alfa Comércio Ltda", "S1", "J", "01"})})},
      {"SetFornForn",
       set(kFornForn, {ins(QJsonArray{"12345678909", "Beatriz Souza", "S2", "F", "01"})})},
      {"SetFornForn",
       set(kFornForn, {ins(QJsonArray{QJsonValue::Null, QJsonValue::Null, QJsonValue::Null,
                                      QJsonValue::Null, QJsonValue::Null})})},
      {"SetDataData", set(kDataData, {del(QJsonArray{"01", kJan15})})},
      {"SetDataData", set(kDataData, {ins(QJsonArray{"01", d(2024, 1, 20)})})},
  };
  for (const auto& [method, cs] : cases) {
    // Cut to 200 characters to keep the trace of a failure short.
    SCOPED_TRACE(json(cs).substr(0, 200));
    const QJsonObject reply = Call(QString::fromLatin1(method), {cs});
    EXPECT_EQ(json(reply[QStringLiteral("result")]), json(QJsonObject{})) << json(reply);
    // Holds after the deletions too: removing supplier S1 or 15 January as a master row must not
    // take its entries along.
    EXPECT_EQ(Count(), seeded_);
  }
  // The screen's removal: the entries first, then the master row's deletion.
  ASSERT_TRUE(
      Call(QStringLiteral("DeletaFornData"), {"01", kJan15}).contains(QStringLiteral("result")));
  // By now the date has no entries left, and its deletion must still succeed instead of being
  // refused as stale.
  EXPECT_TRUE(Call(QStringLiteral("SetDataData"), {set(kDataData, {del(QJsonArray{"01", kJan15})})})
                  .contains(QStringLiteral("result")));
  // Both missing rows were taken by DeletaFornData; the master deletion adds nothing to that.
  EXPECT_EQ(Count(), seeded_ - 2);
}

// Two threads send the same key at the same moment, round after round. The database must let one
// insert through and the other must come back as a duplicate, whichever is first.
TEST_P(Methods, TwoClientsInsertingTheSameEntryOneWins) {
  constexpr int kRounds = 12;
  // Releases the two threads together and is then ready for the next round. Nothing in the loop
  // may leave early, or the other thread would wait forever.
  std::barrier sync(2);
  // Each thread writes only the slot of its own number, and the sums are read after both joins, so
  // no lock is needed.
  int wins[2] = {0, 0};
  int duplicates[2] = {0, 0};
  auto client = [&](int who) {
    // Each thread has its own connection, while the login is the one made by the fixture and
    // shared through TSession.
    ps::TNetConnection net;
    net.ServerName = kServer;
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = port_;
    for (int r = 0; r < kRounds; ++r) {
      // Round r uses the date 1 + r March, so the twelve rounds never meet an entry of an earlier
      // one. The amounts differ, 10 and 11, but the entry is the same, because company, supplier
      // and date identify it.
      const QJsonObject cs = set(kFornData, {ins(e("02", "S2", d(2024, 3, 1 + r), 10 + who))});
      sync.arrive_and_wait();
      const QJsonObject reply = net.AppServer().Call(QStringLiteral("SetFornData"), {cs});
      if (reply.contains(QStringLiteral("result")))
        ++wins[who];
      else if (reply[QStringLiteral("error")][QStringLiteral("code")].toInt() ==
               ps::rpc::kDuplicate)
        ++duplicates[who];
    }
  };
  std::thread a(client, 0), b(client, 1);
  a.join();
  b.join();
  // Only the sum is fixed; how the wins are shared between the two depends on timing.
  EXPECT_EQ(wins[0] + wins[1], kRounds);
  EXPECT_EQ(duplicates[0] + duplicates[1], kRounds);
  // The seed has no entry of S2 in company 02, so these rows all come from the race: one per
  // round, never two.
  EXPECT_EQ(Count(QStringLiteral("CDEMPRESA = '02' AND CDFORNECED = 'S2'")), kRounds);
}

// The order matters: the checks on the first login must come before the failed one, which ends
// that session.
TEST_P(Methods, LoginChecksThePasswordAndKeepsOnlyHashes) {
  EXPECT_TRUE(ps::AcessoOperEmpresa(QStringLiteral("ana"), QStringLiteral("01")));
  EXPECT_FALSE(ps::AcessoOperEmpresa(QStringLiteral("ana"), QStringLiteral("03")));
  EXPECT_FALSE(ps::AcessoOperEmpresa(QStringLiteral("outro"), QStringLiteral("01")));
  EXPECT_EQ(ps::Operador(), QStringLiteral("ana"));
  // The client holds the token in plain form; the table must not hold it in any row.
  const QString token = ps::TSession::Instance().token;
  ps::TDbRows& q = ctx_->Exec(QStringLiteral("SELECT DSHASHTOKEN FROM SESSAO"), {});
  while (q.Next()) EXPECT_NE(q.Value(0).toString(), token);
  q.Finish();
  ps::TDbRows& p =
      ctx_->Exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE NMOPERADOR = 'ana'"), {});
  ASSERT_TRUE(p.Next());
  // The prefix of an encoded Argon2id hash, which also shows that the password itself is not what
  // was stored.
  EXPECT_TRUE(p.Value(0).toString().startsWith(QStringLiteral("$argon2id$")));
  p.Finish();

  EXPECT_EQ(ps::Login(QStringLiteral("ana"), QStringLiteral("errada")),
            QStringLiteral("Operador ou senha inválidos."));
  // A failed login does not fall back on the earlier session: the client is logged out, and even
  // company 01, allowed a moment ago, is now denied.
  EXPECT_FALSE(ps::TSession::Instance().loggedIn());
  EXPECT_FALSE(ps::AcessoOperEmpresa(QStringLiteral("ana"), QStringLiteral("01")));
  // An operator with no password at all. The empty text given below must not pass for a match.
  ps::server::SetOperator(*ctx_, QStringLiteral("semsenha"), QStringList{QStringLiteral("01")},
                          std::nullopt);
  EXPECT_EQ(ps::Login(QStringLiteral("semsenha"), QString()),
            QStringLiteral("Operador ou senha inválidos."));
  // The message is the same for a wrong password, an operator without one and an unknown name, so
  // the answer does not tell which names exist.
  EXPECT_EQ(ps::Login(QStringLiteral("ninguém"), QStringLiteral("x")),
            QStringLiteral("Operador ou senha inválidos."));
}

// ---- transport -----------------------------------------------------------------------------

// Envelope errors come back as HTTP 200; a body over the limit is refused with 413 before it
// is read, and the server goes on.
TEST_P(Methods, EnvelopeErrorsAreHttp200AndABodyOverTheLimitIs413) {
  // Sent along so that a missing login cannot be the cause of either refusal.
  const std::string auth = "Bearer " + ps::TSession::Instance().token.toStdString();
  // The JSON breaks off after a comma, so it cannot be parsed and the error must be kParseError,
  // not one about the method.
  const TRawReply bad = RawPost(port_, "{\"jsonrpc\":\"2.0\",\"id\":1,", auth);
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(bad.json[QStringLiteral("error")][QStringLiteral("code")].toInt(),
            ps::rpc::kParseError);
  // Well-formed JSON whose single parameter is 2 << 20 = 2097152 characters long, so its size is
  // the only thing wrong with the envelope.
  const std::string huge =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.SetFornData\","
      "\"params\":[\"" +
      std::string(2 << 20, 'x') + "\"]}";
  const TRawReply big = RawPost(port_, huge, auth);
  // The refusal may arrive while the body is still being sent; RawPost reads the reply even if its
  // write failed.
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.json[QStringLiteral("error")][QStringLiteral("code")].toInt(),
            ps::rpc::kInvalidRequest);
  // A normal call after both refusals, on the fixture's own connection, still finds the three
  // January suppliers.
  EXPECT_EQ(Rows(QStringLiteral("GetFornForn"), {"01", kJan1, kJan31}).size(), 3);
  EXPECT_EQ(Count(), seeded_);
}

// The parameter picks the database through backend() and is also the suffix of the test name,
// which may hold only letters, digits and underscores. Neither value ends in "_tls", so these
// tests run over plain HTTP; "postgresql" is skipped when no database is configured for it.
INSTANTIATE_TEST_SUITE_P(Backends, Methods, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
