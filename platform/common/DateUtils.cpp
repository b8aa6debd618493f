// Dates in the OLE Automation encoding and their pt-BR text.

#include "common/DateUtils.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace ps {

namespace {

// Converts between OLE day counts, Qt dates and Brazilian text. Day counts are read through
// SplitOle, on which OleToDate and OleToDateTime rest; the formatters call one of those two and
// give an empty text when the result is invalid. Typed text goes the other way: ParseDateTimeBR
// leaves the date part to ParseDateBR and adds the time. DateTimeToOle and SplitOle must agree on
// the sign of the fraction, or times before day 0 would not survive a round trip.
constexpr qint64 kMsPerDay = 86400000;

QDate Epoch() {
  return QDate(1899, 12, 30);
}

// Splits a day count into whole days from day 0 and milliseconds of the day.
bool SplitOle(double value, qint64& days, qint64& ms) {
  // NaN passes any magnitude comparison as false, hence the separate test; the bound keeps the
  // cast to qint64 in range. On false, days and ms are left untouched.
  if (!std::isfinite(value) || std::fabs(value) > 1.0e9) return false;
  // Truncates toward zero: -1.25 gives day -1 and 0.25, which is 06:00. Rounding down would give
  // day -2 and 18:00.
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  days = static_cast<qint64>(whole);
  ms = static_cast<qint64>(std::llround(frac * kMsPerDay));
  // Rounding can reach a full day, which QTime cannot hold: 1.999999999 gives 86400000 ms and
  // becomes day 2 at 00:00.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += 1;
  }
  return true;
}

}  // namespace

double DateToOle(const QDate& date) {
  if (!date.isValid()) return -1;
  return static_cast<double>(Epoch().daysTo(date));
}

double DateTimeToOle(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return -1;
  double days = static_cast<double>(Epoch().daysTo(dateTime.date()));
  double frac = dateTime.time().msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
  // Before day 0 the fraction is subtracted, as SplitOle expects: 1899-12-29 06:00 is -1 - 0.25 =
  // -1.25.
  return days >= 0 ? days + frac : days - frac;
}

QDate OleToDate(double value) {
  qint64 days = 0, ms = 0;
  if (!SplitOle(value, days, ms)) return {};
  return Epoch().addDays(days);
}

QDateTime OleToDateTime(double value) {
  qint64 days = 0, ms = 0;
  if (!SplitOle(value, days, ms)) return {};
  return QDateTime(Epoch().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                   Qt::UTC);
}

QString DateMask() {
  return QStringLiteral("99/99/9999;1;_");
}

QString NomeSemanaQt(int qtDayOfWeek) {
  static const char16_t* const names[] = {u"Domingo", u"Segunda", u"Terça", u"Quarta",
                                          u"Quinta",  u"Sexta",   u"Sábado"};
  if (qtDayOfWeek < 1 || qtDayOfWeek > 7) return {};
  // Qt's Sunday, 7, wraps to index 0; 1 to 6 already match their places in the table.
  return QString::fromUtf16(names[qtDayOfWeek % 7]);
}

QString NomeSemana(double date) {
  QDate d = OleToDate(date);
  if (!d.isValid()) return {};
  return NomeSemanaQt(d.dayOfWeek());
}

QString FormatDateBR(double date) {
  QDate d = OleToDate(date);
  if (!d.isValid()) return {};
  return d.toString(QStringLiteral("dd/MM/yyyy"));
}

QString FormatDateTimeBR(double value) {
  QDateTime dt = OleToDateTime(value);
  if (!dt.isValid()) return {};
  QString s = dt.date().toString(QStringLiteral("dd/MM/yyyy"));
  // The test is on milliseconds, so half a second past midnight still prints " 00:00:00".
  if (dt.time().msecsSinceStartOfDay() != 0) s += dt.time().toString(QStringLiteral(" HH:mm:ss"));
  return s;
}

// A letter makes the text non-blank just as a digit does.
bool IsBlankDateText(const QString& text) {
  for (QChar c : text)
    if (!(c.isSpace() || c == u'_' || c == u'/' || c == u'-' || c == u'.' || c == u':'))
      return false;
  return true;
}

std::optional<QDate> ParseDateBR(const QString& text) {
  // The \2 demands the same separator twice, so "12/05-2024" does not match; nor does a
  // three-digit year.
  static const QRegularExpression sep(
      QStringLiteral("^\\s*(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{4}|\\d{2})\\s*$"));
  static const QRegularExpression packed(QStringLiteral("^\\s*(\\d{2})(\\d{2})(\\d{4})\\s*$"));
  int day = 0, month = 0, year = 0;
  QString yearText;
  auto m = sep.match(text);
  if (m.hasMatch()) {
    day = m.captured(1).toInt();
    month = m.captured(3).toInt();
    yearText = m.captured(4);
  } else {
    auto p = packed.match(text);
    if (!p.hasMatch()) return std::nullopt;
    day = p.captured(1).toInt();
    month = p.captured(2).toInt();
    yearText = p.captured(3);
  }
  year = yearText.toInt();
  // Goes by the length of the text, not the value: "49" is 2049 and "50" is 1950, but "0049" stays
  // year 49.
  if (yearText.size() == 2) year += year < 50 ? 2000 : 1900;
  QDate d(year, month, day);
  if (!d.isValid()) return std::nullopt;
  return d;
}

std::optional<double> ParseDateTimeBR(const QString& text) {
  // Trimming first keeps a trailing blank from being taken for the start of a time.
  QString t = text.trimmed();
  int space = t.indexOf(u' ');
  QString datePart = space < 0 ? t : t.left(space);
  auto d = ParseDateBR(datePart);
  if (!d) return std::nullopt;
  if (space < 0) return DateToOle(*d);
  static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  auto m = time.match(t.mid(space + 1).trimmed());
  if (!m.hasMatch()) return std::nullopt;
  // The pattern lets "25:00" or "10:75" through; QTime's validity check refuses them.
  QTime tm(m.captured(1).toInt(), m.captured(2).toInt(),
           m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
  if (!tm.isValid()) return std::nullopt;
  return DateTimeToOle(QDateTime(*d, tm, Qt::UTC));
}

// Takes the format one run of equal letters at a time, ignoring case: "dd/mm/yyyy hh:nn" becomes
// "dd/MM/yyyy HH:mm".
QString DelphiToQtDateFormat(const QString& f) {
  QString out;
  bool lastWasHour = false;
  for (int i = 0; i < f.size();) {
    QChar c = f[i].toLower();
    int n = 1;
    while (i + n < f.size() && f[i + n].toLower() == c) ++n;
    QString run;
    switch (c.unicode()) {
      case 'd':
        run = QString(std::min(n, 4), u'd');
        lastWasHour = false;
        break;
      case 'y':
        run = n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        lastWasHour = false;
        break;
      case 'm':
        // In "hh:mm dd/mm" the first run follows the hour and means minutes; it clears the flag,
        // so the second means months.
        run = lastWasHour ? QString(std::min(n, 2), u'm') : QString(std::min(n, 4), u'M');
        lastWasHour = false;
        break;
      case 'n':
        run = QString(std::min(n, 2), u'm');
        lastWasHour = false;
        break;
      case 'h':
        run = QString(std::min(n, 2), u'H');
        lastWasHour = true;
        break;
      case 's':
        run = QString(std::min(n, 2), u's');
        lastWasHour = false;
        break;
      case '"':
      case '\'': {
        // An unclosed quote takes the rest of the format as literal. The continue skips the run
        // handling below, as i already stands past the closing quote.
        int j = f.indexOf(f[i], i + 1);
        if (j < 0) j = f.size();
        out += u'\'' + f.mid(i + 1, j - i - 1) + u'\'';
        i = j + 1;
        continue;
      }
      default:
        // Copied from f to keep its case. lastWasHour is deliberately not reset here, so the ':'
        // between "hh" and "mm" does not hide the hour.
        run = f.mid(i, n);
        if (c.isLetter()) run = u'\'' + run + u'\'';
        break;
    }
    out += run;
    i += n;
  }
  return out;
}

QString FormatDateTimeAs(double value, const QString& delphiFormat) {
  const QDateTime dt = OleToDateTime(value);
  if (!dt.isValid()) return {};
  return QLocale(QLocale::Portuguese, QLocale::Brazil)
      .toString(dt, DelphiToQtDateFormat(delphiFormat));
}

QDate SameDayInMonth(const QDate& day, const QDate& month) {
  if (!day.isValid() || !month.isValid()) return {};
  const QDate first(month.year(), month.month(), 1);
  // 31/01 carried to April gives min(31, 30), so 30/04.
  return QDate(first.year(), first.month(), std::min(day.day(), first.daysInMonth()));
}

}  // namespace ps
