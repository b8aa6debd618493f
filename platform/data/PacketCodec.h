#pragma once
// The JSON forms of the client dataset's values and rows.

#include "data/DataRows.h"
#include "data/TClientDataSet.h"

#include <QJsonArray>
#include <QJsonValue>

#include <memory>
#include <vector>

namespace ps::dataset {

QJsonValue ToJson(TFieldType type, const QVariant& v);
QJsonArray ToJsonArray(const std::vector<std::unique_ptr<TField>>& fields, const Values& v);

}  // namespace ps::dataset
