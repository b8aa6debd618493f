// A definition's query values bound for the database.

#include "report/TReportBinding.h"

#include "common/DateUtils.h"
#include "common/StrUtils.h"
#include "db/Database.h"

#include <QDate>
#include <QDateTime>

namespace ps::report {

// A value that isn't a date parameter is bound as its text, so a number 5 reaches the database as
// "5". For a date, each source type is first brought to a QDate; a text that doesn't parse or a
// number that isn't above 0 leaves it invalid, and that ends as NULL instead of an error.
QVariant BindValue(TParamType type, const QVariant& value) {
  if (value.isNull()) return {};
  if (type != TParamType::Date) return value.toString();
  QDate date;
  switch (value.metaType().id()) {
    case QMetaType::QDate:
      date = value.toDate();
      break;
    case QMetaType::QDateTime:
      date = value.toDateTime().date();
      break;
    case QMetaType::QString:
      if (auto parsed = ParseDateBR(value.toString())) date = *parsed;
      break;
    default: {
      bool ok = false;
      const double ole = value.toDouble(&ok);
      if (ok && ole > 0) date = OleToDate(ole);
    }
  }
  if (!date.isValid()) return {};
  return date.toString(Qt::ISODate);
}

TBoundQuery BindQuery(const TReportDefinition& definition, const QVariantMap& params,
                      const QString& operatorName) {
  TBoundQuery out;
  // Keeps values free of duplicates: a parameter met again in the query gets its placeholder text
  // again but no second entry.
  const auto has = [&out](const QString& name) {
    for (const auto& v : out.values)
      if (v.first == name) return true;
    return false;
  };
  out.sql = ReplaceSqlParams(definition.query, [&](const QString& name) -> QString {
    if (name == QLatin1String(kOperatorParam)) {
      if (!has(name)) out.values.emplace_back(name, operatorName);
      return QLatin1Char(':') + name;
    }
    const TParamDef* def = definition.Param(name);
    const QVariant value = params.value(name);
    // A name the definition doesn't declare is bound as a text parameter rather than refused here.
    if (!def || def->type != TParamType::List) {
      if (!has(name))
        out.values.emplace_back(name, BindValue(def ? def->type : TParamType::Text, value));
      return QLatin1Char(':') + name;
    }
    const QStringList keys = SplitKeyList(value.toString());
    QStringList placeholders;
    // Runs at least once, so an empty list still leaves one placeholder, bound to NULL: "IN
    // (:P_X__1)" is valid SQL where "IN ()" isn't. Numbering starts at 1.
    for (qsizetype i = 0; i < qMax<qsizetype>(keys.size(), 1); ++i) {
      const QString element = QStringLiteral("%1__%2").arg(name).arg(i + 1);
      placeholders << QLatin1Char(':') + element;
      if (!has(element))
        out.values.emplace_back(element, i < keys.size() ? QVariant(keys[i]) : QVariant());
    }
    return placeholders.join(QStringLiteral(", "));
  });
  return out;
}

}  // namespace ps::report
