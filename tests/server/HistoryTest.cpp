// The history of the entries and the month copy, against the real server on loopback, on
// SQLite and (when configured) PostgreSQL.

#include "ServerFixture.h"
#include "TestPackets.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace pstest {
namespace {

// A history row as the read gives it, without its time and call id.
struct THist {
  // op is "I" for an insert, "A" for a change and "E" for a removal. The expected rows below are
  // brace-initialised by position, so the order of these fields matters.
  QString op, company, supplier;
  double date;
  // before is null for an insert and after is null for a removal; a change has both.
  QJsonValue before, after;
  QString method;
  // Every field is compared exactly, dates and amounts included, with no tolerance for rounding.
  bool operator==(const THist&) const = default;
};

// GoogleTest prints a THist through this operator, so a failed comparison shows readable rows
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const THist& h) {
  return os << h.op.toStdString() << ' ' << h.company.toStdString() << '/'
            << h.supplier.toStdString() << '/' << h.date << ' ' << json(h.before) << "->"
            << json(h.after) << ' ' << h.method.toStdString();
}

const QJsonValue kNone = QJsonValue::Null;

class History : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    seeded_ = SeedEntries();
  }
  // GetHistorico's rows; the operator of each must be ana, its time within the test's
  // run and its call id set.
  std::vector<THist> Recorded(const char* company, const char* supplier, const QJsonValue& first,
                              const QJsonValue& last, QStringList* callIds = nullptr,
                              QStringList* files = nullptr) {
    std::vector<THist> out;
    QJsonArray rows;
    // Page after page, as many as there are.
    for (QJsonValue after = 0; !after.isNull();) {
      const QJsonObject reply =
          Call(QStringLiteral("GetHistorico"), {company, supplier, first, last, after});
      EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
      for (const QJsonValue& r : reply["result"]["data"]["rows"].toArray()) rows.append(r);
      after = reply["result"]["next"];
    }
    for (const QJsonValue& v : rows) {
      const QJsonArray r = v.toArray();
      EXPECT_EQ(r.size(), 11);
      EXPECT_EQ(r[1].toString(), QStringLiteral("ana"));
      const QDateTime when = QDateTime::fromString(r[0].toString(), Qt::ISODateWithMs);
      EXPECT_TRUE(when.isValid()) << r[0].toString().toStdString();
      QDateTime utc = when;
      utc.setTimeSpec(Qt::UTC);
      EXPECT_LE(std::abs(utc.secsTo(QDateTime::currentDateTimeUtc())), 120);
      EXPECT_EQ(r[9].toString().size(), 16);
      if (callIds) *callIds << r[9].toString();
      if (files) *files << r[10].toString();
      out.push_back({r[5].toString(), r[2].toString(), r[3].toString(), r[4].toDouble(), r[6], r[7],
                     r[8].toString()});
    }
    return out;
  }
  int HistoryCount() {
    return int(ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST"), {}));
  }
  void Ok(const char* method, const QJsonArray& params) {
    const QJsonObject reply = Call(QString::fromLatin1(method), params);
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << method << json(reply);
  }
  QJsonObject Copy(const char* company, const QJsonValue& source, const QJsonValue& target,
                   const char* supplier = "") {
    const QJsonObject reply = Call(QStringLiteral("CopiaMes"), {company, source, target, supplier});
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    return reply[QStringLiteral("result")].toObject();
  }
  // A server of its own whose call log the test reads.
  void StartLoggedServer() {
    ps::server::TServerConfig config;
    config.log = [lines = logLines_, mutex = logMutex_](const QString& line) {
      std::lock_guard lock(*mutex);
      *lines << line;
    };
    StartServer(config);
  }
  // The log lines that name method, once there is one (or after two seconds).
  QStringList LogLinesOf(const char* method) {
    for (int i = 0;; ++i) {
      {
        std::lock_guard lock(*logMutex_);
        const QStringList found = logLines_->filter(QString::fromLatin1(method));
        if (!found.isEmpty() || i == 200) return found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int seeded_ = 0;
  std::shared_ptr<QStringList> logLines_ = std::make_shared<QStringList>();
  std::shared_ptr<std::mutex> logMutex_ = std::make_shared<std::mutex>();
};

// A copy's result: the entries left out because an earlier one of their supplier fell on
// that day are counted in existing too.
QJsonObject CopyResult(int copied, int existing, const QJsonArray& sameDay = {}) {
  return {{"copied", copied}, {"existing", existing}, {"sameDay", sameDay}};
}
// An entry left out: supplier, name, its date and amount, the day it would fall on and the
// date of the entry copied there.
QJsonObject SameDay(const char* supplier, const char* name, const QJsonValue& date, double amount,
                    const QJsonValue& target, const QJsonValue& kept) {
  return {{"supplier", supplier}, {"name", QString::fromUtf8(name)},
          {"date", date},         {"amount", amount},
          {"target", target},     {"kept", kept}};
}

TEST_P(History, EveryKindOfChangeSetChangeIsRecordedWithItsAmounts) {
  const QJsonValue jan2 = d(2024, 1, 2);
  QStringList ids;
  // 10.005 is recorded as 10.01, so the history holds the amount rounded to cents, and the next
  // change has to name 10.01 as the old amount.
  Ok("SetFornData", {set(kFornData, {ins(e("01", "S1", jan2, 10.005))})});
  Ok("SetFornData", {set(kFornData, {mod(e("01", "S1", jan2, 10.01), e("01", "S1", jan2, 11))})});
  // In this packet the amount comes before the date, the other way round from e(). The entry is
  // the same one, so its history continues from 11 to 12.5.
  Ok("SetDataForn", {set(kDataForn, {mod(QJsonArray{"01", "S1", 11.0, jan2, "", "", "J"},
                                         QJsonArray{"01", "S1", 12.5, jan2, "", "", "J"})})});
  Ok("SetFornData", {set(kFornData, {del(e("01", "S1", jan2, 12.5))})});
  const std::vector<THist> expected = {
      {"I", "01", "S1", jan2.toDouble(), kNone, 10.01, "SetFornData"},
      {"A", "01", "S1", jan2.toDouble(), 10.01, 11.0, "SetFornData"},
      {"A", "01", "S1", jan2.toDouble(), 11.0, 12.5, "SetDataForn"},
      {"E", "01", "S1", jan2.toDouble(), 12.5, kNone, "SetFornData"},
  };
  EXPECT_EQ(Recorded("01", "S1", jan2, jan2, &ids), expected);
  // The set drops duplicates, so a size of 4 means that each of the four calls had its own id.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 4) << ids.join(' ').toStdString();
  // The scope of the month holds them too, and nothing of the other entries.
  EXPECT_EQ(Recorded("01", "", kJan1, kJan31), expected);
  EXPECT_TRUE(Recorded("02", "", kJan1, kJan31).empty());
  // A change of nothing (the same amount) and a master set record nothing.
  Ok("SetFornData", {set(kFornData, {mod(e("01", "S1", kJan1, 100), e("01", "S1", kJan1, 100))})});
  Ok("SetFornForn", {set(kFornForn, {del(QJsonArray{"1", "a", "S1", "J", "01"})})});
  // Still the four rows from above, counted over all companies.
  EXPECT_EQ(HistoryCount(), 4);
}

// A set imported from a spreadsheet says so: every row it wrote reads with the file's name,
// kept once for the call; typed sets read with none. A refused set keeps no name.
TEST_P(History, AnImportedSetKeepsTheNameOfItsFile) {
  const QJsonValue jan2 = d(2024, 1, 2), jan3 = d(2024, 1, 3);
  QJsonObject imported = set(
      kFornData,
      {ins(e("01", "S1", jan2, 10)), mod(e("01", "S2", kJan15, 50.25), e("01", "S2", kJan15, 60))});
  imported["file"] = QStringLiteral("previsão março.xlsx");
  Ok("SetFornData", {imported});
  Ok("SetFornData", {set(kFornData, {ins(e("01", "S1", jan3, 5))})});
  QJsonObject refused = set(kFornData, {ins(e("01", "S1", jan2, 1))});
  refused["file"] = QStringLiteral("outra.csv");
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("SetFornData"), {refused})), ps::rpc::kDuplicate);
  const QString file = QStringLiteral("previsão março.xlsx");
  QStringList files;
  EXPECT_EQ(Recorded("01", "", jan2, jan3, nullptr, &files),
            (std::vector<THist>{{"I", "01", "S1", jan2.toDouble(), kNone, 10.0, "SetFornData"},
                                {"I", "01", "S1", jan3.toDouble(), kNone, 5.0, "SetFornData"}}));
  EXPECT_EQ(files, (QStringList{file, QString()}));
  files.clear();
  EXPECT_EQ(Recorded("01", "S2", kJan15, kJan15, nullptr, &files).back(),
            (THist{"A", "01", "S2", kJan15.toDouble(), 50.25, 60.0, "SetFornData"}));
  EXPECT_EQ(files.back(), file);
  EXPECT_EQ(ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHISTARQ"), {}), 1);

  // A name that is not one is refused with the set, which stores nothing.
  const int before = HistoryCount();
  for (const QJsonValue& bad : {QJsonValue(7), QJsonValue(QString()), QJsonValue(QString(256, 'a')),
                                QJsonValue(QStringLiteral("a\nb.csv"))}) {
    QJsonObject cs = set(kFornData, {ins(e("01", "S1", d(2024, 1, 4), 1))});
    cs["file"] = bad;
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("SetFornData"), {cs})), ps::rpc::kInvalidParams)
        << json(bad);
  }
  EXPECT_EQ(HistoryCount(), before);
  EXPECT_EQ(ctx_->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE DTPREVSAIDA = ?"),
                            {QStringLiteral("2024-01-04")}),
            0);
}

// The call log names the call id of a change, so a history row leads to its log line.
TEST_P(History, TheCallLogNamesTheCallIdOfEachChange) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedServer());
  Ok("SetFornData", {set(kFornData, {del(e("01", "S1", kJan1, 100))})});
  Ok("GetFornMes", {"01", "S1", kJan1, kJan31});
  QStringList ids;
  Recorded("01", "S1", kJan1, kJan1, &ids);
  ASSERT_EQ(ids.size(), 1);
  const QStringList changes = LogLinesOf("SetFornData");
  ASSERT_EQ(changes.size(), 1) << changes.join('\n').toStdString();
  EXPECT_TRUE(changes[0].endsWith(QStringLiteral(" chamada=") + ids[0]))
      << changes[0].toStdString();
  for (const QString& read : LogLinesOf("GetFornMes"))
    EXPECT_FALSE(read.contains(QStringLiteral("chamada="))) << read.toStdString();
}

// A set is recorded by what it leaves: an insert removed again in the same set leaves no
// row; each entry of a set of several gets its row, all with the set's call id.
TEST_P(History, ASetIsRecordedByItsNetChangeUnderOneCallId) {
  const QJsonValue jan3 = d(2024, 1, 3), jan4 = d(2024, 1, 4);
  QStringList ids;
  // Five changes leave three rows: the insert and removal on 3 January cancel out, while the
  // insert on the 4th, the removal on the 1st and the change on the 15th remain.
  Ok("SetFornData",
     {set(kFornData, {ins(e("01", "S2", jan3, 1)), del(e("01", "S2", jan3, 1)),
                      ins(e("01", "S2", jan4, 2)), del(e("01", "S1", kJan1, 100)),
                      mod(e("01", "S2", kJan15, 50.25), e("01", "S2", kJan15, 60))})});
  // The expected order is neither that of the set nor that of the dates: the removal comes first,
  // then the change, then the insert.
  EXPECT_EQ(Recorded("01", "", kJan1, kJan31, &ids),
            (std::vector<THist>{
                {"E", "01", "S1", kJan1.toDouble(), 100.0, kNone, "SetFornData"},
                {"A", "01", "S2", kJan15.toDouble(), 50.25, 60.0, "SetFornData"},
                {"I", "01", "S2", jan4.toDouble(), kNone, 2.0, "SetFornData"},
            }));
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids.count(ids[0]), 3);
}

// A set larger than one statement's share of rows: every entry keeps its own row, amount
// and place in the order, across the statements the server splits it into.
TEST_P(History, ALargeSetRecordsEveryEntryInOrder) {
  // One entry per day from 1 January 2030 to 15 April 2033, so no two entries share a key.
  const int n = 1201;
  const QDate first(2030, 1, 1);
  QJsonArray inserts, modifies, deletes;
  std::vector<THist> inserted, changed, removed;
  for (int i = 0; i < n; ++i) {
    const QJsonValue day = ps::DateToOle(first.addDays(i));
    // For i = 5 this gives 1 + 5 + 0.25 = 6.25, then 1006.25. Neighbouring amounts differ, so a
    // shifted row would show, and quarters are exact in binary, so the exact comparison holds.
    // Amounts stay below 98 and can't be mistaken for a changed one.
    const double amount = 1 + i % 97 + (i % 4) * 0.25, after = amount + 1000;
    inserts.append(ins(e("01", "S1", day, amount)));
    inserted.push_back({"I", "01", "S1", day.toDouble(), kNone, amount, "SetFornData"});
    // Every third entry changed, the rest left, then all removed.
    if (i % 3 == 0) {
      modifies.append(mod(e("01", "S1", day, amount), e("01", "S1", day, after)));
      changed.push_back({"A", "01", "S1", day.toDouble(), amount, after, "SetFornData"});
    }
    // The removal names what the entry holds by then: for i = 3, changed from 4.75, that is
    // 1004.75; for i = 4, never changed, it is 5.
    deletes.append(del(e("01", "S1", day, i % 3 == 0 ? after : amount)));
    removed.push_back(
        {"E", "01", "S1", day.toDouble(), i % 3 == 0 ? after : amount, kNone, "SetFornData"});
  }
  Ok("SetFornData", {set(kFornData, inserts)});
  Ok("SetFornData", {set(kFornData, modifies)});
  Ok("SetFornData", {set(kFornData, deletes)});
  // Rows are expected call by call, not grouped by entry: 1201 inserts, 401 changes and 1201
  // removals, 2803 in all.
  std::vector<THist> expected = inserted;
  expected.insert(expected.end(), changed.begin(), changed.end());
  expected.insert(expected.end(), removed.begin(), removed.end());
  QStringList ids;
  EXPECT_EQ(Recorded("01", "S1", ps::DateToOle(first), ps::DateToOle(first.addDays(n - 1)), &ids),
            expected);
  ASSERT_EQ(ids.size(), qsizetype(expected.size()));
  // One id per call, however many statements the call needed.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
}

TEST_P(History, BothRemovalsRecordEveryEntryTheyTake) {
  QStringList ids;
  // This call takes one supplier's entries over a range of dates; the next takes every supplier's
  // entries on a single date.
  Ok("DeletaDataForn", {"01", "S1", kJan1, kJan31});
  Ok("DeletaFornData", {"01", kJan15});
  // The range reaches well beyond both removals, so a row recorded for an entry they did not take
  // would show up here.
  EXPECT_EQ(Recorded("01", "", d(2023, 12, 1), kFeb29, &ids),
            (std::vector<THist>{
                {"E", "01", "S1", kJan1.toDouble(), 100.0, kNone, "DeletaDataForn"},
                {"E", "01", "S1", kJan31.toDouble(), 200.5, kNone, "DeletaDataForn"},
                {"E", "01", "S2", kJan15.toDouble(), 50.25, kNone, "DeletaFornData"},
                {"E", "01", "S3", kJan15.toDouble(), 10.0, kNone, "DeletaFornData"},
            }));
  ASSERT_EQ(ids.size(), 4);
  // Rows of one call share an id, and the two calls have different ones.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_EQ(Count(), seeded_ - 4);
}

// The history is written in the change's own transaction: when its rows cannot be written,
// the change is not made either.
TEST_P(History, AChangeWhoseHistoryCannotBeWrittenIsNotMade) {
  // With the table renamed, writing history fails in the database while PREVSAIDA itself stays
  // usable.
  ctx_->ExecDirect(QStringLiteral("ALTER TABLE PREVSAIDAHIST RENAME TO PREVSAIDAHIST_FORA"));
  // Each of these would change PREVSAIDA if its history could be written, so an unchanged table
  // can't come from a call that had nothing to do.
  const std::vector<std::pair<const char*, QJsonArray>> calls = {
      {"SetFornData", {set(kFornData, {ins(e("01", "S1", d(2024, 1, 2), 3))})}},
      {"SetFornData", {set(kFornData, {del(e("01", "S1", kJan1, 100))})}},
      {"DeletaDataForn", {"01", "S1", kJan1, kJan31}},
      {"DeletaFornData", {"01", kJan15}},
      {"CopiaMes", {"01", kJan1, kFeb1, ""}},
  };
  // The count alone would miss an altered amount or one entry replaced by another, so S1's rows
  // are compared in full.
  const std::string before = json(Rows(QStringLiteral("GetFornData"), {"01", "S1", kJan1, kFeb29}));
  for (const auto& [method, params] : calls) {
    SCOPED_TRACE(method);
    EXPECT_EQ(ErrorCode(Call(QString::fromLatin1(method), params)), ps::rpc::kDatabaseError);
    EXPECT_EQ(Count(), seeded_);
    EXPECT_EQ(json(Rows(QStringLiteral("GetFornData"), {"01", "S1", kJan1, kFeb29})), before);
  }
}

TEST_P(History, RefusedChangeSetsAndForeignCompaniesLeaveNoHistory) {
  // The first two sets start with a valid change and fail on the second: an insert of an entry
  // that exists, then an old amount of 1 where 200.5 is stored. The valid part must leave no trace
  // either. The next four name a company denied to the operator, and the last copies a month onto
  // itself.
  const std::vector<std::pair<QString, QJsonArray>> refused = {
      {"SetFornData",
       {set(kFornData, {ins(e("01", "S1", d(2024, 1, 2), 10)), ins(e("01", "S1", kJan1, 5))})}},
      {"SetFornData",
       {set(kFornData, {del(e("01", "S1", kJan1, 100)),
                        mod(e("01", "S1", kJan31, 1), e("01", "S1", kJan31, 2))})}},
      {"SetFornData", {set(kFornData, {ins(e("03", "S1", d(2024, 1, 2), 1))})}},
      {"DeletaDataForn", {"03", "S1", kJan1, kJan31}},
      {"DeletaFornData", {"03", d(2024, 1, 10)}},
      {"CopiaMes", {"03", kJan1, kFeb1, ""}},
      {"CopiaMes", {"01", kJan1, kJan31, ""}},
  };
  for (const auto& [method, params] : refused) {
    SCOPED_TRACE(method.toStdString() + json(params));
    EXPECT_NE(ErrorCode(Call(method, params)), 0);
  }
  // Read from the table, since GetHistorico would refuse company 03 and hide a stray row.
  EXPECT_EQ(HistoryCount(), 0);
  EXPECT_EQ(Count(), seeded_);
  // Reading another company's history is refused as every other read of it.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetHistorico"), {"03", "", kJan1, kJan31})),
            ps::rpc::kCompanyDenied);
  // The last date is missing, so the parameters are refused.
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetHistorico"), {"01", "S1", kJan1})),
            ps::rpc::kInvalidParams);
}

// ---- copy of a month ----------------------------------------------------------------------

TEST_P(History, ACopyMovesEachDateToTheSameDayOrTheMonthsLastDay) {
  Exec(QStringLiteral("DELETE FROM PREVSAIDA"));
  const char* sql =
      "INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) VALUES (?, ?, ?, ?)";
  for (const char* day : {"2023-01-28", "2023-01-29", "2023-01-31", "2024-01-30", "2024-01-31",
                          "2024-03-31", "2024-12-31"})
    Exec(QString::fromLatin1(sql), {"01", "S1", QString::fromLatin1(day), 10.0});
  const char* const alfa = "Alfa Comércio Ltda";
  struct Case {
    const char* name;
    QJsonValue source, target;
    QJsonObject result;
    std::vector<QJsonValue> dates;  // the target month's dates of S1 afterwards
  };
  const std::vector<Case> cases = {
      {"into a short February: 28, 29 and 31 all fall on the 28th, the 28th's is copied",
       d(2023, 1, 1),
       d(2023, 2, 14),
       CopyResult(1, 2,
                  {SameDay("S1", alfa, d(2023, 1, 29), 10, d(2023, 2, 28), d(2023, 1, 28)),
                   SameDay("S1", alfa, d(2023, 1, 31), 10, d(2023, 2, 28), d(2023, 1, 28))}),
       {d(2023, 2, 28)}},
      {"into a leap February",
       d(2024, 1, 20),
       d(2024, 2, 1),
       CopyResult(1, 1, {SameDay("S1", alfa, d(2024, 1, 31), 10, d(2024, 2, 29), d(2024, 1, 30))}),
       {d(2024, 2, 29)}},
      {"into a month of 30 days",
       d(2024, 3, 1),
       d(2024, 4, 30),
       CopyResult(1, 0),
       {d(2024, 4, 30)}},
      {"into the next year", d(2024, 12, 1), d(2025, 1, 1), CopyResult(1, 0), {d(2025, 1, 31)}},
      {"backwards", d(2024, 12, 5), d(2024, 11, 5), CopyResult(1, 0), {d(2024, 11, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject r = Copy("01", c.source, c.target);
    EXPECT_EQ(json(r), json(c.result));
    const QDate t = ps::OleToDate(c.target.toDouble());
    const QDate first(t.year(), t.month(), 1);
    QJsonArray dates;
    for (const QJsonValue& row :
         Rows(QStringLiteral("GetFornData"),
              {"01", "S1", ps::DateToOle(first), ps::DateToOle(first.addMonths(1).addDays(-1))}))
      dates.append(row.toArray()[2]);
    QJsonArray wanted;
    for (const QJsonValue& v : c.dates) wanted.append(v);
    EXPECT_EQ(json(dates), json(wanted));
  }
}

TEST_P(History, ACopySkipsAndCountsWhatExistsAndRecordsWhatItAdds) {
  // February already has S1 on the 1st, with an amount of its own.
  Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE DTPREVSAIDA = '2024-02-01'"));
  Exec(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                     "VALUES ('01', 'S1', '2024-02-01', 77)"));
  EXPECT_EQ(json(Copy("01", kJan15, kFeb1)), json(CopyResult(3, 1)));
  EXPECT_EQ(
      json(Rows(QStringLiteral("GetFornData"), {"01", "S1", kFeb1, kFeb29})),
      json(QJsonArray{QJsonArray{"01", "S1", kFeb1, 77.0}, QJsonArray{"01", "S1", kFeb29, 200.5}}));
  EXPECT_EQ(Recorded("01", "", kFeb1, kFeb29),
            (std::vector<THist>{
                {"I", "01", "S2", d(2024, 2, 15).toDouble(), kNone, 50.25, "CopiaMes"},
                {"I", "01", "S3", d(2024, 2, 15).toDouble(), kNone, 10.0, "CopiaMes"},
                {"I", "01", "S1", kFeb29.toDouble(), kNone, 200.5, "CopiaMes"},
            }));
  // Again: everything is there now.
  EXPECT_EQ(json(Copy("01", kJan1, kFeb1)), json(CopyResult(0, 4)));
  // Company 02 and the other months are untouched.
  EXPECT_EQ(Count(QStringLiteral("CDEMPRESA <> '01'")), 2);
}

// Two entries of a supplier that fall on one day of the target month: the first is copied
// and the other is told apart from those the month already had, in the reply and in the
// call log.
TEST_P(History, ACopyTellsAnEntryFallingOnTheDayOfAnotherApartFromThoseThatExisted) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedServer());
  Exec(QStringLiteral("DELETE FROM PREVSAIDA"));
  const char* sql =
      "INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) VALUES (?, ?, ?, ?)";
  for (const auto& [supplier, day, amount] :
       std::initializer_list<std::tuple<const char*, const char*, double>>{
           {"S1", "2024-01-30", 44475.22},  // both on 29/02: the 30th's goes
           {"S1", "2024-01-31", 20608.86},
           {"S2", "2024-01-31", 30},  // alone on 29/02
           {"S3", "2024-01-29", 40},  // both on the 29/02 February has already
           {"S3", "2024-01-31", 45},
           {"S3", "2024-02-29", 77}})
    Exec(QString::fromLatin1(sql),
         {"01", QString::fromLatin1(supplier), QString::fromLatin1(day), amount});
  const QJsonValue feb29 = d(2024, 2, 29);
  EXPECT_EQ(
      json(Copy("01", kJan1, kFeb1)),
      json(CopyResult(
          2, 3, {SameDay("S1", "Alfa Comércio Ltda", kJan31, 20608.86, feb29, d(2024, 1, 30))})));
  // 29/02 keeps the first of S1's, S2's, and what S3 had; two rows of history.
  QStringList feb29Rows;
  ps::TDbRows& q = ctx_->Exec(QStringLiteral("SELECT CDFORNECED, VRPREVSAIDA FROM PREVSAIDA WHERE "
                                             "DTPREVSAIDA = '2024-02-29' ORDER BY CDFORNECED"),
                              {});
  while (q.Next())
    feb29Rows << q.Value(0).toString() + ' ' + QString::number(q.Value(1).toDouble(), 'f', 2);
  q.Finish();
  EXPECT_EQ(feb29Rows.join(", ").toStdString(), "S1 44475.22, S2 30.00, S3 77.00");
  EXPECT_EQ(HistoryCount(), 2);
  const QString said = QStringLiteral(
      " empresa 01: 2 previsões copiadas, 2 já existiam, 1 não copiada: cairia no mesmo dia de "
      "outra do mesmo fornecedor: S1 Alfa Comércio Ltda: 31/01/2024 (20.608,86) cairia em "
      "29/02/2024, junto com a de 30/01/2024");
  const QStringList copies = LogLinesOf("CopiaMes");
  ASSERT_EQ(copies.size(), 1);
  EXPECT_TRUE(copies[0].endsWith(said)) << copies[0].toStdString();
}

TEST_P(History, ACopyOfOneSupplierTakesOnlyItsEntries) {
  EXPECT_EQ(json(Copy("01", kJan1, d(2024, 3, 1), "S2")), json(CopyResult(1, 0)));
  EXPECT_EQ(json(Rows(QStringLiteral("GetFornForn"), {"01", d(2024, 3, 1), d(2024, 3, 31)})),
            json(QJsonArray{QJsonArray{"12345678909", "Beatriz Souza", "S2", "F", "01"}}));
  EXPECT_EQ(json(Copy("01", kJan1, d(2024, 3, 1), "NAOEXISTE")), json(CopyResult(0, 0)));
}

// Each test runs once per value, and the value becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, History, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
