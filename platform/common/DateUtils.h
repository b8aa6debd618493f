#pragma once
// Dates in the OLE Automation encoding and their pt-BR text.
//
// OLE Automation date: a day count, day 0 being 1899-12-30; the fraction is the time of
// day. For days before day 0 the fraction is still a positive time of day, so -1.25 is
// 1899-12-29 06:00 (and -0.5 equals 0.5: 1899-12-30 12:00). Times are kept to the
// millisecond.

#include "common/psCommonExport.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ps {

// Day count of a date (whole number). An invalid date gives -1, a value below zero, which
// the screens read as "unreadable date".
PS_COMMON_EXPORT double DateToOle(const QDate& date);
// Day count with the time of day as the fraction (the date and time of `dateTime` are
// taken as they read, with no time-zone conversion). An invalid value gives -1.
PS_COMMON_EXPORT double DateTimeToOle(const QDateTime& dateTime);
// The date of a day count (the time part is dropped; a time that rounds to 24:00 is the
// next day). NaN, infinities and values outside QDate's range give an invalid QDate.
PS_COMMON_EXPORT QDate OleToDate(double value);
// Date and time of a day count, with Qt::UTC as time spec so that no daylight-saving rule
// can shift the wall-clock time; read it with date() and time().
PS_COMMON_EXPORT QDateTime OleToDateTime(double value);

// The edit mask of date fields and date edits: "99/99/9999;1;_" (see MaskUtils.h).
PS_COMMON_EXPORT QString DateMask();

// Weekday name of a day count: "Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta",
// "Sábado"; empty for a value that is not a date.
PS_COMMON_EXPORT QString NomeSemana(double date);
// The names by Qt weekday number (1 = Monday ... 7 = Sunday).
PS_COMMON_EXPORT QString NomeSemanaQt(int qtDayOfWeek);

// "dd/mm/yyyy" of a day count (empty when not a date).
PS_COMMON_EXPORT QString FormatDateBR(double date);
// "dd/mm/yyyy", followed by " hh:mm:ss" when the value has a time of day.
PS_COMMON_EXPORT QString FormatDateTimeBR(double value);

// True when typed date text holds no digit at all: empty, blanks, the blank character '_'
// and separators, e.g. the text of an untouched masked date edit ("  /  /    ", "__/__/____",
// "//").
PS_COMMON_EXPORT bool IsBlankDateText(const QString& text);

// Reads "dd/mm/yyyy" (also "d/m/yyyy", a two-digit year = 1950..2049, '-' or '.' as
// separator, and "ddmmyyyy"). nullopt when the text is not a real calendar date (such as
// "31/02/2024", "12/13/2024", "ab/cd/efgh" or a partly typed "12/05/").
PS_COMMON_EXPORT std::optional<QDate> ParseDateBR(const QString& text);
// As ParseDateBR, optionally followed by a time "hh:mm" or "hh:mm:ss"; gives the OLE value.
PS_COMMON_EXPORT std::optional<double> ParseDateTimeBR(const QString& text);

// A Delphi date/time format ("dd/mm/yyyy hh:nn", "dd/mm/yy", quoted literals) in Qt's
// notation: 'm' after an hour is minutes, "nn" is minutes, other letters are quoted.
PS_COMMON_EXPORT QString DelphiToQtDateFormat(const QString& format);
// A day count in a Delphi date/time format, with pt-BR month and day names; empty when the
// value is not a date.
PS_COMMON_EXPORT QString FormatDateTimeAs(double value, const QString& delphiFormat);

// The same day of month's month and year; a day past that month's end is its last day
// (31/01 in February is 28/02, or 29/02 in a leap year). Invalid when either is.
PS_COMMON_EXPORT QDate SameDayInMonth(const QDate& day, const QDate& month);

}  // namespace ps
