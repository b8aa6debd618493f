// The call log's lines.

#include "server/CallLog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace ps::server {

namespace {

// The local time of a log line, "yyyy-MM-ddTHH:mm:ss.zzz". Formatting a QDateTime cost a
// sixth of a read; the calendar part is worked out once per second per thread (the offset
// from UTC only changes on a whole second).
void AppendLogTime(QString& out) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto second = floor<seconds>(now);
  const int ms = int(duration_cast<milliseconds>(now - second).count());
  thread_local time_t shown = -1;
  thread_local char text[64];
  const time_t t = system_clock::to_time_t(second);
  if (t != shown) {
    tm local{};
    localtime_r(&t, &local);
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    shown = t;
  }
  out += QLatin1StringView(text, 20);
  const char millis[] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
  out += QLatin1StringView(millis, 3);
}

}  // namespace

void AppendPrintable(QString& out, QStringView text) {
  // Names are nearly always printable ASCII: appended whole.
  if (std::all_of(text.begin(), text.end(),
                  [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; })) {
    out += text;
    return;
  }
  for (const QChar c : text) out += c.isPrint() ? c : QLatin1Char('?');
}

QString Printable(const QString& text) {
  QString out;
  AppendPrintable(out, text);
  return out;
}

QString CallLogLine(const TCallRecord& record, double ms) {
  // Appended piece by piece into one buffer: the chain of arg() calls it replaces made a
  // string per piece.
  QString line;
  line.reserve(160);
  AppendLogTime(line);
  line += QLatin1Char(' ');
  if (record.method.isEmpty())
    line += QLatin1Char('-');
  else
    AppendPrintable(line, QStringView(record.method).left(80));
  line += QLatin1StringView(" operador=");
  if (record.operatorName.isEmpty())
    line += QLatin1Char('-');
  else
    AppendPrintable(line, record.operatorName);
  char number[32];
  const auto end = std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 2);
  line += QLatin1Char(' ');
  line += QLatin1StringView(number, end.ptr - number);
  line += QLatin1StringView("ms ");
  if (record.errorCode == 0)
    line += QLatin1StringView("ok");
  else
    line += QLatin1StringView("erro ") + QString::number(record.errorCode);
  if (record.batchSize > 0)
    line += QStringLiteral(" lote=%1/%2").arg(record.batchIndex).arg(record.batchSize);
  if (!record.callId.isEmpty()) line += QLatin1StringView(" chamada=") + record.callId;
  for (const QString* detail : {&record.failureDetail, &record.note})
    if (!detail->isEmpty()) {
      line += QLatin1Char(' ');
      AppendPrintable(line, *detail);
    }
  return line;
}

QString LogLine(QStringView text) {
  QString line;
  AppendLogTime(line);
  line += QLatin1Char(' ');
  AppendPrintable(line, text);
  return line;
}

}  // namespace ps::server
