// The call log's lines, as written for each kind of call record.

#include "server/CallLog.h"
#include "server/LogWriter.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace pstest {
namespace {

using ps::server::TCallRecord;

// Checks the text of the call log and the writer that carries it to a descriptor. Call records
// built by hand go through CallLogLine with a fixed duration, and the result is compared from
// position 24 on, since the time in front changes with every run. A separate test covers that
// time, taking a line from LogLine between two clock readings. The writer is tested over a pipe:
// first while it lives, then through its destruction, with ReadFor collecting the bytes under a
// deadline so that a lost line fails the test instead of hanging it.
TCallRecord Record(const char* method, const char* op, int error = 0) {
  TCallRecord r;
  r.method = QString::fromUtf8(method);
  r.operatorName = QString::fromUtf8(op);
  r.errorCode = error;
  return r;
}

TEST(CallLog, EachKindOfCallGetsItsLine) {
  TCallRecord batch = Record("TSR01300.rdmPrevSaida.GetFornData", "ana");
  batch.batchIndex = 2;
  batch.batchSize = 3;
  TCallRecord write = Record("TSR01300.rdmPrevSaida.SetFornData", "ana");
  write.callId = QStringLiteral("00ab34cd56ef7890");
  TCallRecord failed = Record("TSR01300.rdmPrevSaida.GetFornForn", "ana", -32020);
  failed.failureDetail = QStringLiteral("ref 1a2b: disk I/O error\nsecond line");
  TCallRecord copy = Record("TSR01300.rdmPrevSaida.CopiaMes", "ana");
  copy.callId = QStringLiteral("1122334455667788");
  copy.note = QStringLiteral("empresa 01: 1 não copiada\nS1 Alfa");
  const struct {
    const char* name;
    TCallRecord record;
    double ms;
    const char* rest;  // the line after its time
  } cases[] = {
      {"a read", Record("TSR01300.rdmPrevSaida.GetFornData", "ana"), 0.456,
       "TSR01300.rdmPrevSaida.GetFornData operador=ana 0.46ms ok"},
      {"no method, no operator", Record("", "", -32700), 12.0, "- operador=- 12.00ms erro -32700"},
      {"a call of a batch", batch, 1.0,
       "TSR01300.rdmPrevSaida.GetFornData operador=ana 1.00ms ok lote=2/3"},
      {"a write with its call id", write, 3.14159,
       "TSR01300.rdmPrevSaida.SetFornData operador=ana 3.14ms ok chamada=00ab34cd56ef7890"},
      {"a failure with its detail on the same line", failed, 0.5,
       "TSR01300.rdmPrevSaida.GetFornForn operador=ana 0.50ms erro -32020 ref 1a2b: disk I/O "
       "error?second line"},
      {"a write with a note of its own", copy, 2.0,
       "TSR01300.rdmPrevSaida.CopiaMes operador=ana 2.00ms ok chamada=1122334455667788 "
       "empresa 01: 1 não copiada?S1 Alfa"},
      {"control characters a client sent", Record("Get\r\nFalso ok\x1b", "ana\tlu\x7f"), 1.0,
       "Get??Falso ok? operador=ana?lu? 1.00ms ok"},
      {"a name past 80 characters cut", Record(std::string(100, 'M').c_str(), "ana"), 1.0,
       "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM "
       "operador=ana 1.00ms ok"},
      {"accents kept", Record("TSR01300.rdmPrevSaida.GetDataData", "joão"), 2.0,
       "TSR01300.rdmPrevSaida.GetDataData operador=joão 2.00ms ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString line = ps::server::CallLogLine(c.record, c.ms);
    // The time takes 23 characters and a space follows, so the compared text starts at 24. The
    // assertion stops a shorter line here.
    ASSERT_GT(line.size(), 24);
    EXPECT_EQ(line.mid(24), QString::fromUtf8(c.rest));
  }
}

TEST(CallLog, ALineStartsWithTheLocalTimeToTheMillisecond) {
  const QDateTime before = QDateTime::currentDateTime();
  const QString line = ps::server::LogLine(u"bloqueio de ana\u0007 até 10:00");
  const QDateTime after = QDateTime::currentDateTime();
  ASSERT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )"))
                  .match(line)
                  .hasMatch())
      << line.toStdString();
  // The 23 characters carry no zone, so they are read back as local time and can be compared with
  // currentDateTime().
  const QDateTime at = QDateTime::fromString(line.left(23), Qt::ISODateWithMs);
  // One millisecond of slack on either side allows for the time being cut to whole milliseconds.
  EXPECT_GE(at, before.addMSecs(-1));
  EXPECT_LE(at, after.addMSecs(1));
  EXPECT_EQ(line.mid(24), QStringLiteral("bloqueio de ana? até 10:00"));
}

// What a pipe holds within wait (or until it is closed), read as it comes.
std::string ReadFor(int fd, std::chrono::milliseconds wait, size_t enough) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + wait;
  // The deadline covers the whole loop, not each read. The result may run past enough by part of a
  // buffer, or fall short on a time-out, so callers compare the content themselves.
  while (out.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative time-out would make poll wait without limit, so the time left is tested first.
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

// The writer's lines leave on their own while the server runs, and none is lost or
// reordered when it stops, however many there are.
TEST(LogWriter, LinesGoOutOnTheirOwnAndEveryOneBeforeTheEnd) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Held in an optional so that the test can destroy the writer while the pipe is still open.
  std::optional<ps::server::TLogWriter> writer(std::in_place, pipe[1]);
  writer->Write(QStringLiteral("primeira"));
  writer->Write(QStringLiteral("segunda linha, ação"));
  // Spelled as UTF-8 bytes: early.size() must count bytes, as the pipe does, and not characters.
  const std::string early = "primeira\nsegunda linha, a\xC3\xA7\xC3\xA3o\n";
  EXPECT_EQ(ReadFor(pipe[0], std::chrono::seconds(10), early.size()), early);

  std::string many;
  // The lines add up to 228,890 bytes, from 8 for "linha 0" to 12 for "linha 19999", newline
  // included.
  for (int i = 0; i < 20000; ++i) {
    const QString line = QStringLiteral("linha %1").arg(i);
    writer->Write(line);
    many += line.toStdString() + '\n';
  }
  // More than the pipe holds: read beside the writer, which blocks while the pipe is full.
  std::string got;
  std::thread reader([&] { got = ReadFor(pipe[0], std::chrono::seconds(30), many.size()); });
  // Destroying the writer must push out what is still queued, so it comes before the write end is
  // closed and after the reader has started.
  writer.reset();
  ::close(pipe[1]);
  reader.join();
  EXPECT_EQ(got.size(), many.size());
  // Compared as a bool so that a failure does not print both long texts.
  EXPECT_TRUE(got == many);
  ::close(pipe[0]);
}

}  // namespace
}  // namespace pstest
