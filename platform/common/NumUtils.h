#pragma once
// Numbers for money and for the pt-BR screens: rounding, formatting, parsing.

#include "common/psCommonExport.h"

#include <QString>

#include <optional>

namespace ps {

// Rounds to `decimals` decimals (0..15), half away from zero, on the decimal value of the
// number, that is on its shortest exact decimal representation: 1.005 -> 1.01,
// 0.004 -> 0.00, -1.005 -> -1.01, 2.675 -> 2.68. The result is the double nearest to the
// rounded decimal, so no binary artefact survives (RoundDec(0.1 + 0.2, 2) == 0.3). NaN and
// infinities come back unchanged; a negative zero becomes zero.
PS_COMMON_EXPORT double RoundDec(double value, int decimals);

// General pt-BR text of a number, as the default edit text of a float field: up to 15
// significant digits, comma as decimal separator, no thousands separator ("1234,5",
// "-0,25", "1e+20").
PS_COMMON_EXPORT QString FloatToStrBR(double value);

// Formats with a Delphi-style format string, pt-BR separators (',' decimal, '.' thousands):
// "#,##0.00" gives "1.234,56"; "0.00" gives "1234,56"; "#,##0" gives "1.235". Supported:
// '0' (digit, always shown), '#' (digit, shown when significant), '.' (decimal point, first
// one), ',' (thousands grouping, anywhere in the integer part), text in quotes and any
// other character as a literal (before or after the digits), and up to three sections
// "positive;negative;zero". Rounding is RoundDec's. An empty format gives FloatToStrBR.
PS_COMMON_EXPORT QString FormatFloatBR(const QString& format, double value);

// Reads a typed pt-BR number. Accepted: optional sign, digits, a comma as the decimal
// separator, dots as thousands separators ("1234,5", "1.234,56", "-0,5", ",5"). Without a
// comma, dots that group by three are thousands separators ("1.234" is 1234, "1.234.567"),
// and a single other dot is a decimal point ("12.5" is 12.5). Blanks around are ignored.
// Returns nullopt for anything else (empty text included).
PS_COMMON_EXPORT std::optional<double> ParseFloatBR(const QString& text);

// ParseFloatBR limited to whole numbers that fit in 64 bits.
PS_COMMON_EXPORT std::optional<qint64> ParseIntBR(const QString& text);

// Shortest text that reads back as the same double, with '.' ("1234.56", "0.1", "1e+20").
PS_COMMON_EXPORT QString FloatToRaw(double value);

// Reads FloatToRaw's form (C locale: '.' decimal, optional exponent); nullopt otherwise.
PS_COMMON_EXPORT std::optional<double> ParseFloatRaw(const QString& text);

}  // namespace ps
