#pragma once
// Read-only look-up query on a named connection (by default the host's shared "dtmDBGeral"),
// with ":P_NAME" parameters that are always bound values, never pasted into the statement.
// Its rows are a client dataset (Query()), so grids and pick dialogs show them through a
// TDataSource. Fields the screen declared on Query() before the first Open are kept (labels,
// visibility, get-text handlers) and filled by column name; without declarations the
// fields come from the result's columns.

#include "data/TClientDataSet.h"
#include "db/DbRows.h"
#include "db/psDbQueryExport.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace ps {

class PS_DBQUERY_EXPORT TParam {
 public:
  explicit TParam(QString name) : name_(std::move(name)) {}
  const QString& Name() const { return name_; }
  QVariant Value;  // a null QVariant binds NULL
  void SetAsString(const QString& value) { Value = value; }
  QString AsString() const { return Value.toString(); }
  bool IsNull() const { return Value.isNull(); }
  void Clear() { Value = QVariant(); }

 private:
  QString name_;
};

// The statement text; assigned as one text or as lines, like the suite's SQL property.
class PS_DBQUERY_EXPORT TSQLText {
 public:
  TSQLText& operator=(const QString& text);
  TSQLText& operator=(const QStringList& lines);
  TSQLText& operator<<(const QString& line) { return Add(line); }
  TSQLText& Add(const QString& line);
  void Clear();
  QString Text() const { return lines_.join(QLatin1Char('\n')); }
  const QStringList& Lines() const { return lines_; }

 private:
  friend class TADOIBQuery;
  QStringList lines_;
  class TADOIBQuery* owner_ = nullptr;
};

class PS_DBQUERY_EXPORT TADOIBQuery {
 public:
  explicit TADOIBQuery(QString name = {});
  ~TADOIBQuery();
  TADOIBQuery(const TADOIBQuery&) = delete;
  TADOIBQuery& operator=(const TADOIBQuery&) = delete;

  QString Name;
  QString ConnectionName;  // defaults to "dtmDBGeral"
  TSQLText SQL;

  // The parameter of that name (case ignored), known from the SQL text. EDatabaseError
  // when the statement has no such parameter.
  TParam& ParamByName(const QString& name);
  const std::vector<std::unique_ptr<TParam>>& Params() const { return params_; }

  // Runs the statement and loads its rows into Query(), open on the first row. On failure
  // raises EDatabaseError (Portuguese) and Query() keeps what it had.
  void Open();
  // Runs the statement and hands its rows to onRow one by one, as the driver returns the
  // values (dates as QDate or ISO text), without loading Query(): for readers of many rows,
  // such as reports. columns receives the column names, upper case. Errors as Open.
  void ForEachRow(QStringList& columns, const std::function<void(QVariantList&& row)>& onRow);
  void Close();
  bool Active() const;
  bool IsEmpty() const;
  TClientDataSet& Query() { return *dataSet_; }

 private:
  friend class TSQLText;
  void sqlChanged();
  TDbRows Exec();
  std::vector<std::unique_ptr<TParam>> params_;
  std::unique_ptr<TClientDataSet> dataSet_;
};

}  // namespace ps
