// The history read in pages, and the bound on every reply: a batch of history reads past the
// server's reply limit gets the replies that fit and a clear refusal for the rest, on SQLite
// and PostgreSQL.

#include "ServerFixture.h"
#include "TestPackets.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "server/History.h"

#include <QJsonDocument>

namespace pstest {
namespace {

class ReplyBound : public ServerTest {
 protected:
  // n history rows of company 01 dated in January 2024, alternately of S1 and S2, each with
  // its number as the new amount.
  void SeedHistory(int n) {
    ps::server::TTransaction tx(*ctx_);
    for (int i = 1; i <= n; ++i)
      Exec(QStringLiteral("INSERT INTO PREVSAIDAHIST (") + ps::server::kHistoryColumns +
               QStringLiteral(") VALUES ('2024-01-02T10:00:00.000', 'ana', '01', ?, ?, 'A', 1, ?, "
                              "'SetFornData', '00000000000000aa')"),
           {i % 2 ? QStringLiteral("S1") : QStringLiteral("S2"),
            QDate(2024, 1, 1 + i % 31).toString(Qt::ISODate), double(i)});
    tx.Commit();
  }
  // The new amounts of every page of GetHistorico(company 01, supplier, January), each page
  // limit rows, and the number of pages.
  QList<int> AllPages(const QString& supplier, int limit, int* pages) {
    QList<int> amounts;
    QJsonValue after = 0;
    for (*pages = 0; *pages < 100; ++*pages) {
      const QJsonObject reply =
          Call(QStringLiteral("GetHistorico"), {"01", supplier, kJan1, kJan31, after, limit});
      EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
      const QJsonArray rows = reply["result"]["data"]["rows"].toArray();
      EXPECT_LE(rows.size(), limit);
      for (const QJsonValue& r : rows) amounts << r.toArray()[7].toInt();
      after = reply["result"]["next"];
      if (after.isNull()) return amounts;
      EXPECT_EQ(rows.size(), limit) << "only the last page is short";
    }
    ADD_FAILURE() << "the pages never end";
    return amounts;
  }
};

TEST_P(ReplyBound, TheHistoryComesInPagesThatHoldEveryRowOnceInOrder) {
  SeedHistory(2345);
  QList<int> all;
  for (int i = 1; i <= 2345; ++i) all << i;
  int pages = 0;
  EXPECT_EQ(AllPages(QString(), 1000, &pages), all);
  EXPECT_EQ(pages, 2) << "three pages: 1000, 1000 and 345";
  QList<int> odd;
  for (int i = 1; i <= 2345; i += 2) odd << i;
  EXPECT_EQ(AllPages(QStringLiteral("S1"), 100, &pages), odd);
  EXPECT_EQ(pages, 11);

  // Without the page's parameters: the first page of the most rows, as by name.
  const QJsonObject first = Call(QStringLiteral("GetHistorico"), {"01", "", kJan1, kJan31});
  EXPECT_EQ(first["result"]["data"]["rows"].toArray().size(), ps::rpc::kMaxPageRows);
  EXPECT_FALSE(first["result"]["next"].isNull());
  const QJsonObject byName{{"jsonrpc", "2.0"},
                           {"id", 7},
                           {"method", "TSR01300.rdmPrevSaida.GetHistorico"},
                           {"params", QJsonObject{{"company", "01"},
                                                  {"supplier", "S2"},
                                                  {"first", kJan1},
                                                  {"last", kJan31},
                                                  {"limit", 5}}}};
  const TRawReply named = RawPost(port_, ps::rpc::Encode(byName).toStdString(),
                                  "Bearer " + ps::TSession::Instance().token.toStdString());
  EXPECT_EQ(named.json["result"]["data"]["rows"].toArray().size(), 5) << named.body;

  // A page past the last row is empty and the last.
  const QJsonObject past =
      Call(QStringLiteral("GetHistorico"), {"01", "", kJan1, kJan31, 1 << 30, 10});
  EXPECT_TRUE(past["result"]["data"]["rows"].toArray().isEmpty()) << json(past);
  EXPECT_TRUE(past["result"]["next"].isNull());

  for (const QJsonArray& bad :
       {QJsonArray{"01", "", kJan1, kJan31, -1}, QJsonArray{"01", "", kJan1, kJan31, 0.5},
        QJsonArray{"01", "", kJan1, kJan31, "0"}, QJsonArray{"01", "", kJan1, kJan31, 0, 0},
        QJsonArray{"01", "", kJan1, kJan31, 0, 1001}, QJsonArray{"01", "", kJan1, kJan31, 0, 10, 1},
        QJsonArray{"01", "", kJan1}})
    EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetHistorico"), bad)), ps::rpc::kInvalidParams)
        << json(bad);
}

TEST_P(ReplyBound, ABatchPastTheReplyLimitGetsWhatFitsAndAClearRefusalForTheRest) {
  SeedHistory(3000);
  ps::server::TServerConfig config;
  config.service.maxReplyBytes = 256 * 1024;
  StartServer(config);
  // 50 history pages of 1000 rows (well over 100 KB each), and a change in the middle.
  std::string body = "[";
  for (int i = 0; i < 50; ++i) {
    const QJsonArray params =
        i == 25
            ? QJsonArray{set(
                  kFornData,
                  {QJsonObject{{"op", "insert"}, {"values", QJsonArray{"01", "S1", kFeb1, 12.5}}}})}
            : QJsonArray{"01", "", kJan1, kJan31, (i % 3) * 1000, 1000};
    body += (i ? "," : "") +
            ps::rpc::Encode(ps::rpc::Request(QStringLiteral("TSR01300.rdmPrevSaida.") +
                                                 (i == 25 ? QStringLiteral("SetFornData")
                                                          : QStringLiteral("GetHistorico")),
                                             params, i))
                .toStdString();
  }
  body += "]";
  const TRawReply reply =
      RawPost(port_, body, "Bearer " + ps::TSession::Instance().token.toStdString());
  ASSERT_EQ(reply.status, 200);
  EXPECT_LE(reply.body.size(), size_t(256 * 1024 + 50 * 400)) << "the limit and short refusals";
  const QJsonArray replies = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).array();
  ASSERT_EQ(replies.size(), 50);
  int pages = 0, refused = 0;
  for (const QJsonValue& v : replies) {
    const QJsonObject r = v.toObject();
    if (r["id"].toInt() == 25) {
      EXPECT_TRUE(r.contains(QStringLiteral("result"))) << "a change is answered as stored";
      continue;
    }
    if (r.contains(QStringLiteral("result"))) {
      ++pages;
      EXPECT_EQ(r["result"]["data"]["rows"].toArray().size(), 1000);
    } else {
      ++refused;
      EXPECT_EQ(r["error"]["code"].toInt(), ps::rpc::kReplyTooLarge);
      EXPECT_TRUE(r["error"]["message"].toString().contains(QStringLiteral("262144 bytes")))
          << json(r);
    }
  }
  EXPECT_GE(pages, 1);
  EXPECT_GT(refused, 40);
  EXPECT_EQ(Count(QStringLiteral("CDFORNECED = 'S1' AND VRPREVSAIDA = 12.5")), 1);

  // A lone page over the limit is refused the same way; a smaller page passes.
  config.service.maxReplyBytes = 65536;
  StartServer(config);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetHistorico"), {"01", "", kJan1, kJan31, 0, 1000})),
            ps::rpc::kReplyTooLarge);
  EXPECT_EQ(Rows(QStringLiteral("GetHistorico"), {"01", "", kJan1, kJan31, 0, 100}).size(), 100);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplyBound, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest
