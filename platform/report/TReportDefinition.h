#pragma once
// A report definition: a versioned JSON file (docs/reports.md) with the title, page set-up,
// the query and its declared parameters, groups with header, footer and sums, the detail
// columns and the overall total.

#include "common/Exceptions.h"
#include "report/psReportDefinitionExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace ps::report {

// The newest format read and written; a definition is written in the oldest version that
// holds everything it uses, so a program that reads only version 1 still reads one without
// a chart, a query of several lines or a sort.
inline constexpr int kDefinitionVersion = 3;
// The first version with the chart page.
inline constexpr int kChartVersion = 2;
// The first version whose query may be a list of lines, and with the sort of the rows.
inline constexpr int kLinesVersion = 3;
inline constexpr const char* kDefinitionFormat = "prevsaida-report";
// Bound by the engine itself to the logged-in operator; never declared, never asked.
inline constexpr const char* kOperatorParam = "P_NMOPERADOR";

enum class TParamType { Text, Date, List };
enum class TColumnFormat { Text, Date, Amount, TaxId };
enum class TAlign { Left, Center, Right };
enum class TChartKind { Bars };

struct TParamDef {
  QString name;  // upper case
  TParamType type = TParamType::Text;
};

struct PS_REPORTDEFINITION_EXPORT TColumnDef {
  QString field;
  QString caption;
  double widthMm = 30;
  TAlign align = TAlign::Left;
  TColumnFormat format = TColumnFormat::Text;
  QString kindField;  // taxid: the field holding the kind ("J", "F")
};

struct PS_REPORTDEFINITION_EXPORT TGroupDef {
  QString field;     // a new group starts where its value (or an outer group's) changes
  QString header;    // text with {FIELD}, {FIELD:date}, {FIELD:weekday}, {FIELD:amount}
  QString footer;    // caption of the totals line; empty: no footer
  QStringList sums;  // summed fields, shown under their columns
};

// The chart page: when switched on, a last page with the totals of valueField per day of
// dateField over the printed rows.
struct TChartDef {
  bool shown = false;
  TChartKind kind = TChartKind::Bars;
  QString title;  // above the chart; "Saídas por dia" when not given
  QString dateField;
  QString valueField;  // an amount column of the report
};

// The rows put in the order of these fields before they are laid out (the first one first);
// without any, in the order the query gives them.
struct TSortKey {
  QString field;
  bool descending = false;
};

struct PS_REPORTDEFINITION_EXPORT TPageSetup {
  QString size = QStringLiteral("A4");  // A4, A3, A5, Letter, Legal
  bool landscape = false;
  double marginLeft = 12, marginTop = 10, marginRight = 12, marginBottom = 10;  // mm
};

struct PS_REPORTDEFINITION_EXPORT TReportDefinition {
  QString code;  // report code, such as "TSR013"
  QString title;
  QString subtitle;  // below the title, with {P_NAME} of the parameters' display values
  TPageSetup page;
  QString query;  // SQL with :P_NAME parameters, lines joined by "\n"
  std::vector<TParamDef> params;
  std::vector<TSortKey> sort;
  std::vector<TGroupDef> groups;  // outermost first
  std::vector<TColumnDef> columns;
  QString totalCaption;  // overall totals line; empty: none
  QStringList totalSums;
  TChartDef chart;

  // Reads and checks a definition; EDefinitionError with a Portuguese message naming what is
  // wrong.
  static TReportDefinition FromJson(const QByteArray& json);
  // Reads a file; EPsError when it cannot be read or is not a sound definition.
  static TReportDefinition Load(const QString& file);
  QByteArray ToJson() const;
  // Written through a temporary file, so a failure leaves the old file whole.
  void Save(const QString& file) const;

  const TParamDef* Param(const QString& name) const;  // case ignored
  QStringList ParamNames() const;
  // The fields the layout reads: columns, kind fields, groups, sums, header fields and sort.
  QStringList FieldsUsed() const;
};

// A definition refused. When its text is not JSON at all, where: the line and the column
// (from 1, in characters) of the fault; 0 when the fault is not at one place.
class PS_REPORTDEFINITION_EXPORT EDefinitionError : public EPsError {
 public:
  explicit EDefinitionError(const QString& message, int line = 0, int column = 0)
      : EPsError(message), line(line), column(column) {}
  int line;
  int column;
};

// Fields a text template refers to ("{CDEMPRESA} - {NMEMPRESA}" -> CDEMPRESA, NMEMPRESA).
PS_REPORTDEFINITION_EXPORT QStringList TemplateFields(const QString& text);

}  // namespace ps::report
