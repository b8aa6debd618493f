// Report definitions: reading, refusing what is not sound, writing back.

#include "ReportFixture.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "report/TReportBinding.h"
#include "report/TReportDefinition.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

// Reads report definitions from JSON, writes them back, and binds a query's parameters, checking
// both what is accepted and the words of each refusal. Inputs are mostly made by changing one
// thing in a copy of the TSR013 definition, turning it into bytes with Json and passing it to
// TReportDefinition::FromJson. Refusal does that last step for bad input and hands back the
// message. The definition is read from disk again at each call, so a change made for one case
// cannot reach another. The chart tests start from Plain, which puts the query in its older form.
QJsonObject Shipped() {
  QFile f(pstest::ShippedReport(QStringLiteral("TSR013")));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson();
}

// An accepted definition gives an empty text, which then fails the callers' checks on the message.
// An exception that is not an EPsError passes through and fails the test.
QString Refusal(const QByteArray& json) {
  try {
    TReportDefinition::FromJson(json);
  } catch (const ps::EPsError& e) {
    return e.message();
  }
  return {};
}

}  // namespace

TEST(ReportDefinition, ShippedDefinitionReadsAndWritesBackTheSame) {
  const TReportDefinition d = TReportDefinition::FromJson(Json(Shipped()));
  EXPECT_EQ(d.code, QStringLiteral("TSR013"));
  EXPECT_EQ(d.groups.size(), 2u);
  EXPECT_EQ(d.Param(QStringLiteral("p_cdforneced"))->type, TParamType::List);
  // Two written forms are compared, not the file's own bytes, so spacing and key order in the file
  // do not matter.
  const TReportDefinition again = TReportDefinition::FromJson(d.ToJson());
  EXPECT_EQ(again.ToJson(), d.ToJson());
}

TEST(ReportDefinition, UnsoundDefinitionsAreRefusedSayingWhy) {
  // Starts from a fresh copy for each case, so a case has just its own fault and cannot be refused
  // for another one's.
  const auto with = [](const std::function<void(QJsonObject&)>& change) {
    QJsonObject o = Shipped();
    change(o);
    return Json(o);
  };
  const struct {
    const char* name;
    QByteArray json;
    // A piece of the expected message. It shows that the intended rule refused the definition, as
    // the opening words are the same for every case.
    const char* said;
  } cases[] = {
      {"not JSON", "{ \"format\": ", "JSON"},
      {"other format", with([](QJsonObject& o) { o["format"] = "qrp"; }), "format"},
      {"newer version", with([](QJsonObject& o) { o["version"] = 4; }), "versão 4"},
      {"no title", with([](QJsonObject& o) { o.remove("title"); }), "title"},
      {"undeclared parameter", with([](QJsonObject& o) {
         QJsonArray lines = o["query"].toArray();
         // The query now uses a placeholder that the parameters do not declare.
         lines.append(" AND 1 = :P_OUTRO");
         o["query"] = lines;
       }),
       "P_OUTRO"},
      {"operator declared", with([](QJsonObject& o) {
         QJsonArray p = o["parameters"].toArray();
         // The operator's name reaches BindQuery as an argument of its own, so a definition may
         // not declare that parameter itself.
         p.append(QJsonObject{{"name", "P_NMOPERADOR"}});
         o["parameters"] = p;
       }),
       "P_NMOPERADOR"},
      {"unknown parameter type", with([](QJsonObject& o) {
         QJsonArray p = o["parameters"].toArray();
         p.append(QJsonObject{{"name", "P_X"}, {"type", "blob"}});
         o["parameters"] = p;
       }),
       "blob"},
      {"no columns", with([](QJsonObject& o) { o["columns"] = QJsonArray(); }), "colunas"},
      {"sum of a field that is no column", with([](QJsonObject& o) {
         // CDEMPRESA is selected by the query but is not a printed column, and a sum has to name a
         // column.
         o["total"] = QJsonObject{{"caption", "T"}, {"sums", QJsonArray{"CDEMPRESA"}}};
       }),
       "CDEMPRESA"},
      {"tax id without its kind", with([](QJsonObject& o) {
         QJsonArray c = o["columns"].toArray();
         // toArray and toObject give copies, so the changed column must be put back in the array
         // and the array back in the object, or the definition would stay sound.
         QJsonObject first = c[0].toObject();
         first.remove("kind_field");
         c[0] = first;
         o["columns"] = c;
       }),
       "kind_field"},
      {"margins out of range", with([](QJsonObject& o) {
         o["page"] = QJsonObject{{"margins", QJsonObject{{"left", -3}}}};
       }),
       "margens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString refusal = Refusal(c.json);
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Definição de relatório inválida")))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.said))) << refusal.toStdString();
  }
}

namespace {
// The shipped definition in the form of version 1: the query as one text.
QJsonObject Plain() {
  QJsonObject o = Shipped();
  o["version"] = 1;
  // FromJson joins the lines, and simplified() turns the line breaks into single spaces. With the
  // breaks kept, the query would be written back as a list under version 3, and the tests that
  // expect version 1 or 2 would fail.
  o["query"] = TReportDefinition::FromJson(Json(Shipped())).query.simplified();
  return o;
}
// A chart needs version 2, hence the default; passing 1 builds the case that must be refused.
QJsonObject WithChart(const QJsonObject& chart, int version = 2) {
  QJsonObject o = Plain();
  o["version"] = version;
  o["chart"] = chart;
  return o;
}
const QJsonObject kDailyBars{
    {"kind", "bars"}, {"date_field", "DTPREVSAIDA"}, {"value_field", "VRPREVSAIDA"}};
}  // namespace

TEST(ReportDefinition, TheChartSwitchNeedsVersionTwoAndIsWrittenBackOnlyWhenOn) {
  const QJsonObject plain = Plain();
  const TReportDefinition off = TReportDefinition::FromJson(Json(plain));
  EXPECT_FALSE(off.chart.shown);
  // The version written follows what the definition uses: 1 for a one-line query without a chart,
  // 2 once there is a chart, 3 for a query of several lines.
  EXPECT_EQ(QJsonDocument::fromJson(off.ToJson()).object()["version"].toInt(), 1);
  EXPECT_FALSE(QJsonDocument::fromJson(off.ToJson()).object().contains("chart"));

  QJsonObject titled = kDailyBars;
  titled["title"] = "Saídas do período";
  const TReportDefinition on = TReportDefinition::FromJson(Json(WithChart(titled)));
  EXPECT_TRUE(on.chart.shown);
  EXPECT_EQ(on.chart.kind, TChartKind::Bars);
  EXPECT_EQ(on.chart.dateField, QStringLiteral("DTPREVSAIDA"));
  EXPECT_EQ(on.chart.valueField, QStringLiteral("VRPREVSAIDA"));
  EXPECT_EQ(on.chart.title, QStringLiteral("Saídas do período"));
  const QJsonObject written = QJsonDocument::fromJson(on.ToJson()).object();
  EXPECT_EQ(written["version"].toInt(), 2);
  // Comparing the whole object also catches a key that was added or lost in writing.
  EXPECT_EQ(written["chart"].toObject(), titled);
  EXPECT_EQ(TReportDefinition::FromJson(on.ToJson()).ToJson(), on.ToJson());
  // Version 2 without a chart is read too.
  QJsonObject two = plain;
  two["version"] = 2;
  EXPECT_FALSE(TReportDefinition::FromJson(Json(two)).chart.shown);
}

TEST(ReportDefinition, ABadChartSwitchIsRefusedNamingWhatIsWrong) {
  // An undefined value takes the key out; any other value replaces it, or adds it when the key is
  // new, as with "tipo".
  const auto change = [](const char* key, const QJsonValue& value) {
    QJsonObject c = kDailyBars;
    if (value.isUndefined())
      c.remove(QLatin1String(key));
    else
      c[QLatin1String(key)] = value;
    return Json(WithChart(c));
  };
  const struct {
    const char* name;
    QByteArray json;
    const char* said;
  } cases[] = {
      {"chart in a version 1 definition", Json(WithChart(kDailyBars, 1)), "versão 2"},
      {"not an object",
       [] {
         // Built by hand because WithChart takes an object, and here the chart has to be something
         // else.
         QJsonObject o = Plain();
         o["version"] = 2;
         o["chart"] = true;
         return Json(o);
       }(),
       "\"chart\" deve ser um objeto"},
      {"unknown kind", change("kind", "pizza"), "\"pizza\" não é um de: bars"},
      {"no kind", change("kind", QJsonValue::Undefined), "\"kind\""},
      {"kind not a text", change("kind", 3), "\"kind\" de o gráfico deve ser um texto"},
      {"no date field", change("date_field", QJsonValue::Undefined), "\"date_field\""},
      {"empty value field", change("value_field", " "), "\"value_field\""},
      {"value field not a column", change("value_field", "NMEMPRESA"), "NMEMPRESA"},
      {"a key it does not have", change("tipo", "barras"), "\"tipo\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString refusal = Refusal(c.json);
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Definição de relatório inválida")))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.said))) << refusal.toStdString();
  }
}

TEST(ReportDefinition, ListParameterIsSpreadOverBoundPlaceholders) {
  const TReportDefinition d = TReportDefinition::FromJson(Json(Shipped()));
  // The list is one text with commas between keys. A key holding a comma or a quote is itself
  // quoted, with inner quotes doubled, so S1,"A,B","q""x" is three keys: S1, then A,B, then q"x.
  QVariantMap params{{QStringLiteral("P_CDFORNECED"), QStringLiteral("S1,\"A,B\",\"q\"\"x\"")},
                     {QStringLiteral("P_NMOPERADOR"), QStringLiteral("outro")}};
  const TBoundQuery bound = BindQuery(d, params, QStringLiteral("ana"));
  EXPECT_TRUE(bound.sql.contains(
      QStringLiteral("IN (:P_CDFORNECED__1, :P_CDFORNECED__2, :P_CDFORNECED__3)")))
      << bound.sql.toStdString();
  QStringList keys;
  for (const auto& [name, value] : bound.values)
    if (name.startsWith(QLatin1String("P_CDFORNECED__"))) keys << value.toString();
  EXPECT_EQ(keys, (QStringList{"S1", "A,B", "q\"x"}));
  // The keys travel as bound values and their text stays out of the SQL.
  EXPECT_FALSE(bound.sql.contains(QStringLiteral("A,B")));
  // The operator is the one given apart, whatever the values say.
  QStringList operators;
  for (const auto& [name, value] : bound.values)
    if (name == QLatin1String("P_NMOPERADOR")) operators << value.toString();
  // Comparing the whole list also shows that the operator is bound once, and that "outro" from the
  // params was dropped.
  EXPECT_EQ(operators, QStringList{QStringLiteral("ana")});

  // No list: one placeholder bound to NULL, so the IN matches nothing.
  params[QStringLiteral("P_CDFORNECED")] = QString();
  const TBoundQuery none = BindQuery(d, params, QStringLiteral("ana"));
  EXPECT_TRUE(none.sql.contains(QStringLiteral("IN (:P_CDFORNECED__1)")));
}

TEST(ReportDefinition, DateParametersBindAsIsoDays) {
  const struct {
    // A date may come as an OLE day number, a QDate or a day-first text, so 01/12/2026 is 1
    // December. As OLE days 0 and -1 would be 30 and 29 December 1899, but here they mean no date
    // and bind as null, as does the impossible 31 February.
    QVariant given;
    QVariant bound;
  } cases[] = {
      {QVariant(ps::DateToOle(QDate(2026, 12, 5))), QVariant(QStringLiteral("2026-12-05"))},
      {QVariant(QDate(2026, 12, 31)), QVariant(QStringLiteral("2026-12-31"))},
      {QVariant(QStringLiteral("01/12/2026")), QVariant(QStringLiteral("2026-12-01"))},
      {QVariant(0.0), QVariant()},
      {QVariant(-1.0), QVariant()},
      {QVariant(QStringLiteral("31/02/2026")), QVariant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.toString().toStdString());
    EXPECT_EQ(BindValue(TParamType::Date, c.given), c.bound);
  }
}

// The query is read as a list of lines (version 3) or as one text, the form of versions 1
// and 2; written back line by line when it has several, so the file shows it as it reads.
TEST(ReportDefinition, TheQueryIsReadAsLinesOrAsOneTextAndWrittenAsLines) {
  const TReportDefinition lines = TReportDefinition::FromJson(Json(Shipped()));
  EXPECT_TRUE(lines.query.startsWith(QStringLiteral("SELECT P.CDEMPRESA")));
  // Lines are joined by a break between them and none at the end, so three lines would hold two
  // breaks.
  EXPECT_EQ(lines.query.count(u'\n'), Shipped()["query"].toArray().size() - 1);

  QJsonObject old = Shipped();
  old["version"] = 1;
  // Unlike Plain, this keeps the line breaks, so the single text can be split into the same lines
  // again.
  old["query"] = lines.query;
  const TReportDefinition text = TReportDefinition::FromJson(Json(old));
  EXPECT_EQ(text.query, lines.query);
  const QJsonObject written = QJsonDocument::fromJson(text.ToJson()).object();
  // It was read as version 1 but has several lines, and a list of lines needs version 3.
  EXPECT_EQ(written["version"].toInt(), 3);
  EXPECT_EQ(written["query"].toArray(), Shipped()["query"].toArray());

  QJsonObject tooOld = Shipped();
  tooOld["version"] = 2;
  EXPECT_TRUE(Refusal(Json(tooOld)).contains(QStringLiteral("versão 3")))
      << Refusal(Json(tooOld)).toStdString();
  QJsonObject notText = Shipped();
  notText["query"] = QJsonArray{"SELECT 1", 2};
  EXPECT_TRUE(Refusal(Json(notText)).contains(QStringLiteral("cada linha")));
}

TEST(ReportDefinition, TheSortNamesFieldsInOrderEachUpOrDown) {
  QJsonObject o = Shipped();
  // Three spellings are accepted: a lower-case name with no direction, extra spaces before a
  // capital DESC, and an explicit asc.
  o["sort"] = QJsonArray{"nmrazsocforn", "DTPREVSAIDA  DESC", "CDEMPRESA asc"};
  const TReportDefinition d = TReportDefinition::FromJson(Json(o));
  ASSERT_EQ(d.sort.size(), 3u);
  EXPECT_EQ(d.sort[0].field, QStringLiteral("NMRAZSOCFORN"));
  EXPECT_FALSE(d.sort[0].descending);
  EXPECT_EQ(d.sort[1].field, QStringLiteral("DTPREVSAIDA"));
  EXPECT_TRUE(d.sort[1].descending);
  EXPECT_FALSE(d.sort[2].descending);
  // Written back in one form: names in capitals, a single space before desc, and asc left out
  // because it is the default.
  EXPECT_EQ(QJsonDocument::fromJson(d.ToJson()).object()["sort"].toArray(),
            (QJsonArray{"NMRAZSOCFORN", "DTPREVSAIDA desc", "CDEMPRESA"}));
  // A direction other than asc or desc, an empty text and a number are each refused.
  for (const QJsonValue& bad : {QJsonValue("VRPREVSAIDA de cima"), QJsonValue(""),
                                QJsonValue("X para baixo"), QJsonValue(3)}) {
    o["sort"] = QJsonArray{bad};
    EXPECT_TRUE(Refusal(Json(o)).contains(QStringLiteral("\"sort\"")))
        << Refusal(Json(o)).toStdString();
  }
}

// A text that is not JSON is refused naming the line and the column (in characters, accents
// and all) where the reader stopped.
TEST(ReportDefinition, BrokenJsonIsToldByLineAndColumn) {
  // Lines and columns count from 1, and the column is one past the last character read. The first
  // text has 12 characters, so it stops at 13. In the third, the second comma is character 20 of
  // its line, giving 21; counted in UTF-8 bytes, the three accented letters would make it 24.
  const struct {
    QByteArray json;
    int line, column;
  } cases[] = {
      {"{ \"format\": ", 1, 13},
      {"{\n  \"title\": \"Previsão\"\n  \"code\": \"X\"\n}", 3, 4},
      {"{\n  \"título\": \"ação\",, \"x\": 1\n}", 2, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    try {
      TReportDefinition::FromJson(c.json);
      // Reached when nothing was thrown; without it, a broken text that was accepted would pass
      // the test.
      ADD_FAILURE() << "accepted";
    } catch (const EDefinitionError& e) {
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.column, c.column);
      EXPECT_TRUE(
          e.message().contains(QStringLiteral("linha %1, coluna %2").arg(c.line).arg(c.column)))
          << e.message().toStdString();
    }
  }
  // A sound JSON text whose definition is wrong is not at one place.
  try {
    QJsonObject o = Shipped();
    o.remove("title");
    TReportDefinition::FromJson(Json(o));
    ADD_FAILURE() << "accepted";
  } catch (const EDefinitionError& e) {
    // Real lines start at 1, so 0 can stand for no position.
    EXPECT_EQ(e.line, 0);
  }
}
