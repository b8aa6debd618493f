#pragma once
// Conversion of values to the stored form of a field type.

#include "data/TClientDataSet.h"

#include <QVariant>

namespace ps::dataset {

const QVariant& NullVariant();
bool IsNumericType(const QVariant& v);
bool IsTextType(const QVariant& v);

enum class Convert { Ok, Null, Fail };

// A number from a numeric value or from its raw or pt-BR text; finite only.
Convert ToNumber(const QVariant& in, double& v);

// Converts a value to the stored form of a field type. Raw text forms are accepted
// ("1234.56", "dd/mm/yyyy"), then pt-BR ones.
Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out, bool truncate);

}  // namespace ps::dataset
