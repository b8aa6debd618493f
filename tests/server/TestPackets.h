/*
 * Builds the JSON for the server's tests from the bottom up: d makes date values, desc makes field
 * descriptors, and ins, mod and del make the changes that set joins to a field list. Rows are
 * plain arrays without names, so their values must stand in the order of the field list they go
 * with.
 */
#pragma once
// Values and change sets written as the client writes them, for the server's tests.

#include "common/DateUtils.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <string>

namespace pstest {

inline QJsonValue d(int y, int m, int day) {
  return ps::DateToOle(QDate(y, m, day));
}

// 2024 is a leap year, so 29 February is a valid QDate.
inline const QJsonValue kJan1 = d(2024, 1, 1), kJan31 = d(2024, 1, 31), kJan15 = d(2024, 1, 15);
inline const QJsonValue kFeb1 = d(2024, 2, 1), kFeb29 = d(2024, 2, 29);

// QJsonDocument takes only an array or object at the top, so a lone value is wrapped: 12.5 gives
// [12.5].
inline std::string json(const QJsonValue& v) {
  return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

inline QJsonObject desc(const char* name, const char* type, int size = 0) {
  QJsonObject f{{"name", name}, {"type", type}};
  // A size of 0 leaves the key out, as for the float and datetime fields.
  if (size) f["size"] = size;
  return f;
}
inline const QJsonArray kFornData{desc("CDEMPRESA", "string", 2), desc("CDFORNECED", "string", 21),
                                  desc("DTPREVSAIDA", "datetime"), desc("VRPREVSAIDA", "float")};
// The value stands before the date here, the reverse of kFornData, so a row from e does not fit
// this list.
inline const QJsonArray kDataForn{
    desc("CDEMPRESA", "string", 2),     desc("CDFORNECED", "string", 21),
    desc("VRPREVSAIDA", "float"),       desc("DTPREVSAIDA", "datetime"),
    desc("NRINSJURFORN", "string", 20), desc("NMRAZSOCFORN", "string", 40),
    desc("IDTPIJURFORN", "string", 1)};
inline const QJsonArray kFornForn{
    desc("NRINSJURFORN", "string", 20), desc("NMRAZSOCFORN", "string", 40),
    desc("CDFORNECED", "string", 21), desc("IDTPIJURFORN", "string", 1),
    desc("CDEMPRESA", "string", 2)};
inline const QJsonArray kDataData{desc("CDEMPRESA", "string", 2), desc("DTPREVSAIDA", "datetime")};

inline QJsonObject set(const QJsonArray& fields, const QJsonArray& changes) {
  return {{"fields", fields}, {"changes", changes}};
}
inline QJsonObject ins(const QJsonArray& v) {
  return {{"op", "insert"}, {"values", v}};
}
// Carries the row before and after the change, both in the order of the same fields.
inline QJsonObject mod(const QJsonArray& o, const QJsonArray& v) {
  return {{"op", "modify"}, {"original", o}, {"values", v}};
}
inline QJsonObject del(const QJsonArray& o) {
  return {{"op", "delete"}, {"original", o}};
}
// A row in the order of kFornData.
inline QJsonArray e(const char* emp, const char* forn, const QJsonValue& date,
                    const QJsonValue& value) {
  return {emp, forn, date, value};
}

}  // namespace pstest
