#pragma once
// The report service: the threads that read reports apart from the workers, and the
// requests that go to them.

#include <boost/asio/io_context.hpp>

#include <QByteArray>

namespace ps::server {

// Report readings run on threads of their own (TServerConfig::reportThreads).
struct TReportService {
  boost::asio::io_context context;
};

// A body that asks for a report's rows: it goes to a report thread. One that spells the
// method with escapes runs on its worker, under the same rules and time limit.
bool IsReportReading(const QByteArray& body);

// True once the peer of the socket fd has closed its side or the socket failed: a report's
// reading for it stops. Asked from the report thread; a poll does not touch the socket.
bool PeerGone(int fd);

}  // namespace ps::server
