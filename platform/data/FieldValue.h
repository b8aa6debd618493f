#pragma once
// Field values: conversion of any value to the stored form of a field type, and the
// refusal of a value that cannot be read.

#include "data/TClientDataSet.h"
#include "data/psDataExport.h"

#include <QVariant>

#include <optional>

namespace ps::dataset {

PS_DATA_EXPORT const QVariant& NullVariant();
PS_DATA_EXPORT bool IsNumericType(const QVariant& v);
PS_DATA_EXPORT bool IsTextType(const QVariant& v);

// A number from its raw text ("1234.56") or its pt-BR text ("1.234,56").
PS_DATA_EXPORT std::optional<double> ParseNumberText(const QString& text);

enum class Convert { Ok, Null, Fail };

// Converts a value to the stored form of a field type: text (cut to `size` when `truncate`),
// a day count for dates, a double for floats, an int for integers. Raw text forms are
// accepted ("1234.56", "dd/mm/yyyy"), then pt-BR ones; only finite numbers.
PS_DATA_EXPORT Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out,
                                bool truncate);

// Raises EDatabaseError saying that `text` is not a value of the type ("'x' não é uma data
// válida.", "... um valor inteiro válido.", "... um valor numérico válido.").
[[noreturn]] PS_DATA_EXPORT void RaiseInvalidValue(TFieldType type, const QString& text);

}  // namespace ps::dataset
