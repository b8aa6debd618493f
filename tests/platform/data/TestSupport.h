/*
 * Builds the data that the dataset tests load and records what happens to it. The packet helpers
 * produce JSON with a field list and rows of values by position, which a dataset declared with the
 * same four fields loads. The fixture declares, loads and then attaches the event log, so a test
 * begins with an empty list. Tests act on the dataset, then take the list and compare it, which
 * also clears it for the next step. A link can be given the same list, to show its notifications
 * in order with the dataset's events.
 */
#pragma once
// Shared fixtures of the dataset tests: a forecast-entry dataset, packets, an event log.

#include "QtPrint.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "data/TClientDataSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace pstest {

using namespace ps;

inline QJsonObject Packet(const QJsonArray& fields, const QJsonArray& rows) {
  return QJsonObject{{"fields", fields}, {"rows", rows}};
}

// The cdsFornData layout: CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA.
// A rows array of one row (a braced single QJsonArray would be copied, not nested).
inline QJsonArray One(const QJsonArray& row) {
  QJsonArray a;
  a.append(row);
  return a;
}

// The order matters: row values have no names, so this list, EntryRow and DeclareEntry must agree.
// Tests also read the value as index 3.
inline QJsonArray EntryFields() {
  return QJsonArray{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                    QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                    QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                    QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
}

inline QJsonArray EntryRow(const char* forn, double date, double value) {
  return QJsonArray{"01", forn, date, value};
}

// Three rows: A/46000/10, B/46001/20, C/46002/30.
inline QJsonObject ThreeRows() {
  return Packet(EntryFields(), QJsonArray{EntryRow("A", 46000, 10), EntryRow("B", 46001, 20),
                                          EntryRow("C", 46002, 30)});
}

// Call this before the dataset is opened, since AddField throws on an open one.
inline void DeclareEntry(TClientDataSet& ds) {
  ds.AddField("CDEMPRESA", TFieldType::ftString, 2).DisplayLabel = "Empresa";
  ds.AddField("CDFORNECED", TFieldType::ftString, 21).DisplayLabel = "Fornecedor";
  TField& d = ds.AddField("DTPREVSAIDA", TFieldType::ftDateTime);
  d.DisplayLabel = "Data";
  TField& v = ds.AddField("VRPREVSAIDA", TFieldType::ftFloat);
  v.DisplayLabel = "Valor";
  v.DisplayFormat = "#,##0.00";
}

// Records every dataset event by name.
struct EventLog {
  QStringList names;
  void Attach(TClientDataSet& ds) {
    // The outer lambda makes one recorder per event name. The recorders keep a pointer to this
    // log, so it must stay in place while they are attached.
    auto rec = [this](const char* n) { return [this, n](TClientDataSet&) { names << n; }; };
    ds.BeforeOpen = rec("BeforeOpen");
    ds.AfterOpen = rec("AfterOpen");
    ds.BeforeClose = rec("BeforeClose");
    ds.AfterClose = rec("AfterClose");
    ds.BeforeInsert = rec("BeforeInsert");
    ds.AfterInsert = rec("AfterInsert");
    ds.BeforeEdit = rec("BeforeEdit");
    ds.AfterEdit = rec("AfterEdit");
    ds.BeforePost = rec("BeforePost");
    ds.AfterPost = rec("AfterPost");
    ds.BeforeCancel = rec("BeforeCancel");
    ds.AfterCancel = rec("AfterCancel");
    ds.BeforeDelete = rec("BeforeDelete");
    ds.AfterDelete = rec("AfterDelete");
    ds.BeforeScroll = rec("BeforeScroll");
    ds.AfterScroll = rec("AfterScroll");
  }
  // Taking empties the log, so the next call returns just what was logged in between.
  QStringList Take() {
    QStringList r = names;
    names.clear();
    return r;
  }
};

// A link that records its notifications.
struct RecordingLink : TDataLink {
  // Not owned: the list belongs to the caller and must outlive the link's notifications.
  QStringList* log;
  QString tag;
  RecordingLink(QStringList* l, QString t = "link") : log(l), tag(std::move(t)) {}
  void ActiveChanged() override { *log << tag + ":ActiveChanged"; }
  void DataSetChanged() override { *log << tag + ":DataSetChanged"; }
  void DataSetScrolled() override { *log << tag + ":DataSetScrolled"; }
  // A null field is logged as "*".
  void RecordChanged(TField* f) override {
    *log << tag + ":RecordChanged:" + (f ? f->FieldName() : QString("*"));
  }
  void StateChanged() override { *log << tag + ":StateChanged"; }
  void UpdateData() override {
    *log << tag + ":UpdateData";
    // Called after the name is logged, so whatever the callback causes comes later in the list.
    // Without a callback the link just records.
    if (onUpdate) onUpdate();
  }
  void FocusControl(TField& f) override { *log << tag + ":FocusControl:" + f.FieldName(); }
  std::function<void()> onUpdate;
};

// A cdsFornData-shaped dataset holding ThreeRows, on its first row, its events logged from
// then on.
class EntryDataSet : public ::testing::Test {
 protected:
  TClientDataSet ds{"cdsFornData"};
  EventLog ev;
  void SetUp() override {
    DeclareEntry(ds);
    ds.LoadFromPacket(ThreeRows());
    ev.Attach(ds);
  }
  TField& F(const char* n) { return ds.FieldByName(n); }
};

inline QStringList Column(const TClientDataSet& ds, const QString& field) {
  QStringList out;
  for (int r = 0; r < ds.RecordCount(); ++r) {
    // The scope makes field reads come from row r until the end of the pass. The cursor does not
    // move and no event fires, so tests can call this between an action and Take.
    TClientDataSet::DisplayRecordScope scope(ds, r);
    out << ds.FieldByName(field).AsString();
  }
  return out;
}

}  // namespace pstest
