// Numbers for money and the pt-BR screens: rounding, formatting, parsing.

#include "common/NumUtils.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace ps {

namespace {

// Rounds and formats doubles by working on their decimal digits as text, and reads numbers back
// from text. RoundedDigits is the common base: RoundDec turns its digits back into a double, and
// FormatFloatBR uses them to choose a section and sign before FormatWithSection writes the number.
// Formats pass through SplitSections and ParseSection once, and Parsed keeps the last result per
// thread. ParseFloatBR reduces pt-BR text to plain digits with a point, and ParseIntBR builds on
// it; FloatToRaw and ParseFloatRaw are the pair for plain text with a decimal point.
struct Digits {
  bool negative = false;
  std::string intPart;   // at least one digit
  std::string fracPart;  // exactly the requested number of decimals
};

bool IsZero(const Digits& d) {
  for (char c : d.intPart)
    if (c != '0') return false;
  for (char c : d.fracPart)
    if (c != '0') return false;
  return true;
}

// The shortest exact decimal form of |value| rounded half away from zero at `decimals`.
Digits RoundedDigits(double value, int decimals) {
  // Rounding the shortest text avoids the binary error: 1.005 is stored slightly below that value,
  // yet its text "1.005" rounds to 1.01 at two decimals. The value must be finite; both public
  // callers turn infinities and NaN away first.
  Digits d;
  d.negative = std::signbit(value);
  // Large enough for a finite double in fixed form: the greatest has 309 digits, and 5e-324 takes
  // 326 characters.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  std::string s;
  if (res.ec == std::errc()) {
    s.assign(buf, res.ptr);
  } else {
    int n = std::snprintf(buf, sizeof buf, "%.17f", std::fabs(value));
    s.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  size_t dot = s.find('.');
  d.intPart = dot == std::string::npos ? s : s.substr(0, dot);
  d.fracPart = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  if (d.intPart.empty()) d.intPart.assign(1, '0');
  size_t want = static_cast<size_t>(decimals);
  if (d.fracPart.size() > want) {
    // The first dropped digit decides alone: 0.145 goes up to 0.15 at two decimals, while 2.449
    // stays at 2.4 at one.
    bool up = d.fracPart[want] >= '5';
    d.fracPart.resize(want);
    if (up) {
      // With no decimals kept, i starts at -1 and the carry goes straight to the integer part: 2.5
      // becomes 3.
      int i = static_cast<int>(d.fracPart.size()) - 1;
      bool carry = true;
      for (; i >= 0 && carry; --i) {
        if (d.fracPart[i] == '9') {
          d.fracPart[i] = '0';
        } else {
          ++d.fracPart[i];
          carry = false;
        }
      }
      for (i = static_cast<int>(d.intPart.size()) - 1; i >= 0 && carry; --i) {
        if (d.intPart[i] == '9') {
          d.intPart[i] = '0';
        } else {
          ++d.intPart[i];
          carry = false;
        }
      }
      // The carry ran through nines only, so the number gains a digit: 9.995 at two decimals turns
      // "9" and "99" into "0" and "00", then "10" and "00".
      if (carry) {
        std::string t(1, '1');
        t.append(d.intPart);
        d.intPart.swap(t);
      }
    }
  } else {
    d.fracPart.append(want - d.fracPart.size(), '0');
  }
  // A value rounded away to zero loses its sign, so -0.004 at two decimals is not shown as
  // "-0,00".
  if (IsZero(d)) d.negative = false;
  return d;
}

double ToDouble(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// A negative count must not reach RoundedDigits, where the cast to size_t would make it enormous.
int ClampDecimals(int decimals) {
  return decimals < 0 ? 0 : (decimals > 15 ? 15 : decimals);
}

QString GroupThousands(const std::string& intPart) {
  QString out;
  int n = static_cast<int>(intPart.size());
  for (int i = 0; i < n; ++i) {
    // A dot goes in where a multiple of three digits remains: in "1234567" before the 2 (six left)
    // and the 5 (three left), giving "1.234.567".
    if (i > 0 && (n - i) % 3 == 0) out += u'.';
    out += QChar(intPart[i]);
  }
  return out;
}

// One section of a format string, analysed.
struct Section {
  QString prefix, suffix;
  int intZeros = 0;  // '0' placeholders before the decimal point
  int decZeros = 0;  // '0' placeholders after it
  int decMax = 0;    // all placeholders after it
  bool grouping = false;
  bool hasDigits = false;
};

Section ParseSection(const QString& fmt) {
  Section s;
  bool seenPoint = false;
  bool seenPlaceholder = false;
  QString pendingLiteral;  // literals after the last placeholder seen so far
  for (int i = 0; i < fmt.size(); ++i) {
    QChar c = fmt[i];
    if (c == u'"' || c == u'\'') {
      // An unclosed quote takes the rest of the section as literal text.
      int j = fmt.indexOf(c, i + 1);
      if (j < 0) j = fmt.size();
      QString lit = fmt.mid(i + 1, j - i - 1);
      if (seenPlaceholder)
        pendingLiteral += lit;
      else
        s.prefix += lit;
      i = j;
      continue;
    }
    if (c == u'0' || c == u'#') {
      seenPlaceholder = true;
      s.hasDigits = true;
      // Only text after the last placeholder becomes the suffix; literals between placeholders are
      // discarded here.
      pendingLiteral.clear();
      if (seenPoint) {
        ++s.decMax;
        // The position of the last '0' counts, so a '#' before it is also forced: "0.#0" requires
        // two decimals, "0.00##" requires two and allows four.
        if (c == u'0') s.decZeros = s.decMax;
      } else if (c == u'0') {
        ++s.intZeros;
      }
      continue;
    }
    if (c == u'.' && !seenPoint) {
      seenPoint = true;
      seenPlaceholder = true;
      pendingLiteral.clear();
      continue;
    }
    if (c == u',' && !seenPoint) {
      s.grouping = true;
      continue;
    }
    if (seenPlaceholder)
      pendingLiteral += c;
    else
      s.prefix += c;
  }
  s.suffix = pendingLiteral;
  return s;
}

QStringList SplitSections(const QString& format) {
  QStringList parts;
  QString cur;
  QChar quote;
  for (QChar c : format) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      // Quotes are kept for ParseSection to interpret; here they only stop a quoted ';' from
      // ending the section.
      cur += c;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
      cur += c;
    } else if (c == u';') {
      parts << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts << cur;
  return parts;
}

QString FormatWithSection(const Section& s, double absValue, bool minus) {
  Digits d = RoundedDigits(absValue, ClampDecimals(s.decMax));
  std::string ip = d.intPart;
  // Drop leading zeros, then pad to the '0' placeholders.
  size_t nz = ip.find_first_not_of('0');
  // Zero becomes an empty string here, so without '0' placeholders no integer digit is shown: 0.5
  // under "#.00" gives ",50".
  ip = nz == std::string::npos ? std::string() : ip.substr(nz);
  if (static_cast<int>(ip.size()) < s.intZeros) {
    std::string padded(static_cast<size_t>(s.intZeros) - ip.size(), '0');
    padded.append(ip);
    ip.swap(padded);
  }
  // Zeros beyond the required decimals go: 1.5 under "0.00##" is rounded to "5000", cut to "50"
  // and shown as "1,50".
  std::string fp = d.fracPart;
  while (static_cast<int>(fp.size()) > s.decZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
  // Grouping comes after the padding, so added zeros are grouped too: 7 under "0,000" gives
  // "0.007".
  QString num = s.grouping ? GroupThousands(ip) : QString::fromLatin1(ip.data(), ip.size());
  if (!fp.empty()) num += u',' + QString::fromLatin1(fp.data(), fp.size());
  QString out;
  // The sign goes before the prefix, not next to the digits.
  if (minus) out += u'-';
  return out + s.prefix + num + s.suffix;
}

}  // namespace

double RoundDec(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  if (std::fabs(value) >= 1e17) return value;  // no decimals to round at this magnitude
  Digits d = RoundedDigits(value, ClampDecimals(decimals));
  std::string text;
  text.reserve(d.intPart.size() + d.fracPart.size() + 2);
  text.append(d.intPart);
  text.push_back('.');
  text.append(d.fracPart.empty() ? std::string("0") : d.fracPart);
  double r = ToDouble(text);
  if (r == 0) return 0.0;
  return d.negative ? -r : r;
}

QString FloatToStrBR(double value) {
  if (value == 0) return QStringLiteral("0");
  // Fifteen significant digits hide the binary tail: 0.1 + 0.2 shows as "0,3".
  QString s = QString::number(value, 'g', 15);
  s.replace(u'.', u',');
  return s;
}

namespace {

// A format's sections (positive, negative, zero; the last two when given), analysed once per
// thread and format: a grid or a report formats every row with the same one.
struct TParsedFormat {
  QString format;
  Section pos, neg, zero;
  bool hasNeg = false, hasZero = false;
};

// The reference points at the thread's single entry: a call with another format overwrites it, so
// use it before asking for the next.
const TParsedFormat& Parsed(const QString& format) {
  thread_local TParsedFormat last;
  if (last.format.isNull() || last.format != format) {
    const QStringList parts = SplitSections(format);
    last.format = format;
    last.pos = ParseSection(parts[0]);
    // An empty section counts as not given: under "0.00;;-" a negative value uses the positive
    // section with a minus sign, and zero shows as "-".
    last.hasNeg = parts.size() >= 2 && !parts[1].isEmpty();
    last.neg = last.hasNeg ? ParseSection(parts[1]) : Section();
    last.hasZero = parts.size() >= 3 && !parts[2].isEmpty();
    last.zero = last.hasZero ? ParseSection(parts[2]) : Section();
  }
  return last;
}

}  // namespace

QString FormatFloatBR(const QString& format, double value) {
  if (format.isEmpty()) return FloatToStrBR(value);
  if (!std::isfinite(value)) return FloatToStrBR(value);
  const TParsedFormat& f = Parsed(format);
  bool negative = value < 0;
  // Zero section: applies when the value shows as zero in the positive section.
  if (f.hasZero) {
    // Judged after rounding, so 0.004 under a positive section of two decimals takes the zero
    // section.
    Digits d = RoundedDigits(value, ClampDecimals(f.pos.decMax));
    if (IsZero(d)) return FormatWithSection(f.zero, 0.0, false);
  }
  // No minus is added, because the negative section brings its own marks: -5 under "0.00;(0.00)"
  // gives "(5,00)".
  if (negative && f.hasNeg) return FormatWithSection(f.neg, -value, false);
  Digits d = RoundedDigits(value, ClampDecimals(f.pos.decMax));
  return FormatWithSection(f.pos, std::fabs(value), d.negative);
}

std::optional<double> ParseFloatBR(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    negative = t[0] == u'-';
    t = t.mid(1).trimmed();
  }
  if (t.isEmpty()) return std::nullopt;
  // isDigit also accepts digits of other scripts, which from_chars cannot read, hence the ASCII
  // bound.
  for (QChar c : t)
    if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u',') return std::nullopt;
  QString intPart, fracPart;
  int comma = t.indexOf(u',');
  if (comma >= 0) {
    if (t.indexOf(u',', comma + 1) >= 0) return std::nullopt;
    intPart = t.left(comma);
    fracPart = t.mid(comma + 1);
    if (fracPart.contains(u'.')) return std::nullopt;
    // Dots before a comma must be exact thousands separators: "1.234,56" is read as 1234.56,
    // "12.34,5" is refused.
    if (intPart.contains(u'.')) {
      static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(\\.\\d{3})+$"));
      if (!grouped.match(intPart).hasMatch()) return std::nullopt;
      intPart.remove(u'.');
    }
  } else if (t.contains(u'.')) {
    static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(\\.\\d{3})+$"));
    // Without a comma, grouping wins over a decimal point: "1.234" is 1234, but "1.23" and
    // "1234.567" do not fit the pattern and are read as decimals.
    if (grouped.match(t).hasMatch()) {
      intPart = t;
      intPart.remove(u'.');
    } else if (t.count(u'.') == 1) {
      int dot = t.indexOf(u'.');
      intPart = t.left(dot);
      fracPart = t.mid(dot + 1);
    } else {
      return std::nullopt;
    }
  } else {
    intPart = t;
  }
  // Refuses a lone "," or "."; one empty side is accepted, so ",5" is 0.5 and "5," is 5.
  if (intPart.isEmpty() && fracPart.isEmpty()) return std::nullopt;
  std::string s = (intPart.isEmpty() ? QStringLiteral("0") : intPart).toStdString();
  if (!fracPart.isEmpty()) {
    s.push_back('.');
    s.append(fracPart.toStdString());
  }
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  if (v == 0) return 0.0;
  return negative ? -v : v;
}

std::optional<qint64> ParseIntBR(const QString& text) {
  auto v = ParseFloatBR(text);
  // The bound stays below the qint64 limit of about 9.22e18, which keeps the cast defined. "3,0"
  // is accepted as 3, "3,5" is refused.
  if (!v || *v != std::trunc(*v) || std::fabs(*v) > 9.0e18) return std::nullopt;
  return static_cast<qint64>(*v);
}

QString FloatToRaw(double value) {
  if (value == 0) return QStringLiteral("0");
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, in
  // exponent form where that is shorter.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec != std::errc()) return QString::number(value, 'g', 17);
  return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

std::optional<double> ParseFloatRaw(const QString& text) {
  std::string s = text.trimmed().toStdString();
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  // from_chars accepts a leading minus but not a plus.
  if (*b == '+') ++b;
  double v = 0;
  auto res = std::from_chars(b, s.data() + s.size(), v);
  // The whole text must be consumed, so "1,5" fails at the comma; from_chars also understands
  // "inf" and "nan", which the finite test refuses.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace ps
