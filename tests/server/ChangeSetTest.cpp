// Change sets read and checked without a database: what each malformed set is refused with,
// and what a well-formed one becomes.

#include "TestPackets.h"
#include "rpc/RpcError.h"
#include "server/ChangeSet.h"

#include <gtest/gtest.h>

#include <optional>

namespace pstest {
namespace {

using ps::server::TChange;
using ps::server::TEntry;

// Feeds change sets to ParseChangeSet and single entries to RoundedAmount, with no server running.
// The refused sets each differ from a good one in one respect and must throw ERpcError with the
// expected code. The accepted ones mix inserts, modifies and deletes, and are compared entry by
// entry with the parsed changes, in the order sent. The master flag chooses between strict rows,
// which need company, supplier, date and amount, and master rows, where these may be missing.
// Rounding is tested apart from parsing, on entries built directly.
struct RefusedCase {
  const char* name;
  QJsonValue changeSet;
  bool master;
  int code;
};

TEST(ChangeSet, MalformedSetsAreRefusedWithTheirCode) {
  const QJsonValue jan2 = d(2024, 1, 2);
  // Two codes divide the cases: kInvalidParams for a wrong shape, type, size or range,
  // kInvalidValue for a required value that is well placed but empty. A supplier of one space
  // counts as empty. The bad field lists come with no changes at all, so the layout must be
  // checked even when there is no row to read. The long supplier has 22 characters, one more than
  // the 21 declared for CDFORNECED in the layout of the next test.
  const std::vector<RefusedCase> cases = {
      {"not an object", QJsonValue(QStringLiteral("x")), false, ps::rpc::kInvalidParams},
      {"no fields", QJsonObject{{"changes", QJsonArray{}}}, false, ps::rpc::kInvalidParams},
      {"no changes", QJsonObject{{"fields", kFornData}}, false, ps::rpc::kInvalidParams},
      {"field of an unknown type", set(QJsonArray{desc("CDEMPRESA", "blob")}, {}), false,
       ps::rpc::kInvalidParams},
      {"key field of the wrong type", set(QJsonArray{desc("CDEMPRESA", "float")}, {}), false,
       ps::rpc::kInvalidParams},
      {"change not an object", set(kFornData, {QJsonValue(1)}), false, ps::rpc::kInvalidParams},
      {"unknown operation",
       set(kFornData, {QJsonObject{{"op", "upsert"}, {"values", e("01", "S1", jan2, 1)}}}), false,
       ps::rpc::kInvalidParams},
      {"row not a list", set(kFornData, {QJsonObject{{"op", "insert"}, {"values", 1}}}), false,
       ps::rpc::kInvalidParams},
      {"row of the wrong length", set(kFornData, {ins(QJsonArray{"01", "S1", jan2})}), false,
       ps::rpc::kInvalidParams},
      {"text over its column size",
       set(kFornData, {ins(e("01", "S123456789012345678901", jan2, 1))}), false,
       ps::rpc::kInvalidParams},
      {"company over its size", set(kFornData, {ins(e("011", "S1", jan2, 1))}), false,
       ps::rpc::kInvalidParams},
      {"date that is not a number", set(kFornData, {ins(e("01", "S1", "2024-01-02", 1))}), false,
       ps::rpc::kInvalidParams},
      {"date with a time of day", set(kFornData, {ins(e("01", "S1", 45293.5, 1))}), false,
       ps::rpc::kInvalidParams},
      {"date out of range", set(kFornData, {ins(e("01", "S1", 1e9, 1))}), false,
       ps::rpc::kInvalidParams},
      {"amount that is text", set(kFornData, {ins(e("01", "S1", jan2, "1,00"))}), false,
       ps::rpc::kInvalidParams},
      {"detail layout without the amount",
       set(QJsonArray{kFornData[0], kFornData[1], kFornData[2]},
           {ins(QJsonArray{"01", "S1", jan2})}),
       false, ps::rpc::kInvalidParams},
      {"modify without its original",
       set(kFornData, {QJsonObject{{"op", "modify"}, {"values", e("01", "S1", jan2, 1)}}}), false,
       ps::rpc::kInvalidParams},
      {"empty amount", set(kFornData, {ins(e("01", "S1", jan2, QJsonValue::Null))}), false,
       ps::rpc::kInvalidValue},
      {"empty supplier", set(kFornData, {ins(e("01", " ", jan2, 1))}), false,
       ps::rpc::kInvalidValue},
      {"empty date in a deletion", set(kFornData, {del(e("01", "S1", QJsonValue::Null, 1))}), false,
       ps::rpc::kInvalidValue},
      {"a master row with a bad date", set(kDataData, {del(QJsonArray{"01", 0.5})}), true,
       ps::rpc::kInvalidParams},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Another exception type is not caught here: it ends the test as a failure and the remaining
    // cases do not run.
    try {
      ps::server::ParseChangeSet(c.changeSet, c.master);
      // Records the failure without throwing, so the handler below does not see it and the loop
      // goes on to the next case.
      ADD_FAILURE() << "accepted";
    } catch (const ps::rpc::ERpcError& err) {
      EXPECT_EQ(err.code(), c.code) << err.message().toStdString();
      EXPECT_FALSE(err.message().isEmpty());
    }
  }
}

// The expected side of a comparison. The date is ISO text, the form a parsed entry holds, while
// the change sets send it as a number of days.
struct EntryView {
  QString company, supplier, date;
  double amount;
};

void ExpectEntry(const TEntry& got, const EntryView& want) {
  EXPECT_EQ(got.company, want.company);
  EXPECT_EQ(got.supplier, want.supplier);
  EXPECT_EQ(got.date, want.date);
  // Exact equality is enough because the amounts used, such as 10 and 12.5, have exact binary
  // forms.
  EXPECT_EQ(got.amount, want.amount);
}

TEST(ChangeSet, WellFormedSetsGiveTheirChangesInOrder) {
  // Fields are matched by name in any order and case; other columns are ignored.
  const QJsonArray shuffled{desc("vrprevsaida", "integer"), desc("NMRAZSOCFORN", "string", 40),
                            desc("DTPREVSAIDA", "datetime"), desc("CDFORNECED", "string", 21),
                            desc("CDEMPRESA", "string", 2)};
  // The row 10, "Alfa", 2 January, "S1", "01" must come out as company 01, supplier S1,
  // 2024-01-02, amount 10, although its columns are in reverse and vrprevsaida is in lower case.
  // The amount column is declared integer here, yet 12.5 must keep its fraction.
  const std::vector<TChange> changes = ps::server::ParseChangeSet(
      set(shuffled, {ins(QJsonArray{10, "Alfa", d(2024, 1, 2), "S1", "01"}),
                     mod(QJsonArray{10, "x", d(2024, 1, 2), "S1", "01"},
                         QJsonArray{12.5, QJsonValue::Null, d(2024, 1, 3), "S2", "02"}),
                     del(QJsonArray{12.5, "y", d(2024, 1, 3), "S2", "02"})}),
      false);
  // Stops the test before the indexing below if a change is missing.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].op, TChange::Op::Insert);
  ExpectEntry(changes[0].values, {"01", "S1", "2024-01-02", 10});
  EXPECT_EQ(changes[1].op, TChange::Op::Modify);
  // A modify fills both sides: original says which entry to look for, values what it becomes. An
  // insert is read from values and a delete from original.
  ExpectEntry(changes[1].original, {"01", "S1", "2024-01-02", 10});
  ExpectEntry(changes[1].values, {"02", "S2", "2024-01-03", 12.5});
  EXPECT_EQ(changes[2].op, TChange::Op::Delete);
  ExpectEntry(changes[2].original, {"02", "S2", "2024-01-03", 12.5});

  // A master set may leave the entry columns out or empty.
  const std::vector<TChange> master = ps::server::ParseChangeSet(
      set(kFornForn, {ins(QJsonArray{QJsonValue::Null, QJsonValue::Null, QJsonValue::Null,
                                     QJsonValue::Null, QJsonValue::Null}),
                      del(QJsonArray{"1", "a", "S1", "J", "01"})}),
      true);
  ASSERT_EQ(master.size(), 2u);
  // Null columns turn into empty texts and a zero amount, which the same nulls in a detail row
  // would not be allowed to do.
  ExpectEntry(master[0].values, {"", "", "", 0});
  ExpectEntry(master[1].original, {"01", "S1", "", 0});
  // An empty list of changes is valid and gives no changes, unlike a set whose "changes" member is
  // absent.
  EXPECT_TRUE(ps::server::ParseChangeSet(set(kDataData, {}), true).empty());
}

TEST(ChangeSet, AmountsAreRoundedToCentsAndMustBeAboveZero) {
  // Half a cent goes up, so 0.005 becomes 0.01 and is accepted. The limit applies after rounding:
  // 0.004 is above zero but rounds to 0.00 and is refused. An empty optional marks a refusal.
  const std::vector<std::pair<double, std::optional<double>>> cases = {
      {10.005, 10.01},       {0.005, 0.01},     {1234.5, 1234.5},
      {0.004, std::nullopt}, {0, std::nullopt}, {-3, std::nullopt}};
  for (const auto& [amount, rounded] : cases) {
    SCOPED_TRACE(amount);
    const TEntry entry{"01", "S1", "2024-01-02", amount};
    if (rounded) {
      // Allows the last few bits to differ, since cents such as 10.01 have no exact double.
      EXPECT_DOUBLE_EQ(ps::server::RoundedAmount(entry), *rounded);
    } else {
      try {
        ps::server::RoundedAmount(entry);
        ADD_FAILURE() << "accepted";
      } catch (const ps::rpc::ERpcError& err) {
        EXPECT_EQ(err.code(), ps::rpc::kInvalidValue);
        // The message must name the entry's date day first, 2024-01-02 as 02/01/2024.
        EXPECT_TRUE(err.message().contains(QStringLiteral("02/01/2024")))
            << err.message().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace pstest
