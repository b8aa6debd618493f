// Report definitions: reading, refusing what is not sound, writing back.

#include "ReportFixture.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "report/TReportDefinition.h"
#include "report/TReportQuery.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

QJsonObject Shipped() {
  QFile f(pstest::ShippedReport(QStringLiteral("TSR013")));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

QByteArray Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson();
}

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
  const TReportDefinition again = TReportDefinition::FromJson(d.ToJson());
  EXPECT_EQ(again.ToJson(), d.ToJson());
}

TEST(ReportDefinition, UnsoundDefinitionsAreRefusedSayingWhy) {
  const auto with = [](const std::function<void(QJsonObject&)>& change) {
    QJsonObject o = Shipped();
    change(o);
    return Json(o);
  };
  const struct {
    const char* name;
    QByteArray json;
    const char* said;
  } cases[] = {
      {"not JSON", "{ \"format\": ", "JSON"},
      {"other format", with([](QJsonObject& o) { o["format"] = "qrp"; }), "format"},
      {"newer version", with([](QJsonObject& o) { o["version"] = 2; }), "versão 2"},
      {"no title", with([](QJsonObject& o) { o.remove("title"); }), "title"},
      {"undeclared parameter",
       with([](QJsonObject& o) { o["query"] = o["query"].toString() + " AND 1 = :P_OUTRO"; }),
       "P_OUTRO"},
      {"operator declared", with([](QJsonObject& o) {
         QJsonArray p = o["parameters"].toArray();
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
         o["total"] = QJsonObject{{"caption", "T"}, {"sums", QJsonArray{"CDEMPRESA"}}};
       }),
       "CDEMPRESA"},
      {"tax id without its kind", with([](QJsonObject& o) {
         QJsonArray c = o["columns"].toArray();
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

TEST(ReportDefinition, ListParameterIsSpreadOverBoundPlaceholders) {
  const TReportDefinition d = TReportDefinition::FromJson(Json(Shipped()));
  ps::TReportParams params(d.ParamNames());
  params.ParamByName(QStringLiteral("P_CDFORNECED")) = QStringLiteral("S1,\"A,B\",\"q\"\"x\"");
  const TBoundQuery bound = BindQuery(d, params, QStringLiteral("ana"));
  EXPECT_TRUE(bound.sql.contains(
      QStringLiteral("IN (:P_CDFORNECED__1, :P_CDFORNECED__2, :P_CDFORNECED__3)")))
      << bound.sql.toStdString();
  QStringList keys;
  for (const auto& [name, value] : bound.values)
    if (name.startsWith(QLatin1String("P_CDFORNECED__"))) keys << value.toString();
  EXPECT_EQ(keys, (QStringList{"S1", "A,B", "q\"x"}));
  EXPECT_FALSE(bound.sql.contains(QStringLiteral("A,B")));

  // No list: one placeholder bound to NULL, so the IN matches nothing.
  params.ParamByName(QStringLiteral("P_CDFORNECED")) = QString();
  const TBoundQuery none = BindQuery(d, params, QStringLiteral("ana"));
  EXPECT_TRUE(none.sql.contains(QStringLiteral("IN (:P_CDFORNECED__1)")));
}

TEST(ReportDefinition, DateParametersBindAsIsoDays) {
  const struct {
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
