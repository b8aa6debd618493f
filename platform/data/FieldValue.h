#pragma once
// Field values: conversion of any value to the stored form of a field type, and the
// refusal of a value that cannot be read.

#include "data/TClientDataSet.h"

#include <QVariant>

#include <optional>

namespace ps::dataset {

const QVariant& NullVariant();
bool IsNumericType(const QVariant& v);
bool IsTextType(const QVariant& v);

// A number from its raw text ("1234.56") or its pt-BR text ("1.234,56").
std::optional<double> ParseNumberText(const QString& text);

enum class Convert { Ok, Null, Fail };

// Converts a value to the stored form of a field type: text (cut to `size` when `truncate`),
// a day count for dates, a double for floats, an int for integers. Raw text forms are
// accepted ("1234.56", "dd/mm/yyyy"), then pt-BR ones; only finite numbers.
Convert ToStored(TFieldType type, int size, const QVariant& in, QVariant& out, bool truncate);

// Raises EDatabaseError saying that `text` is not a value of the type ("'x' não é uma data
// válida.", "... um valor inteiro válido.", "... um valor numérico válido.").
[[noreturn]] void RaiseInvalidValue(TFieldType type, const QString& text);

}  // namespace ps::dataset
