// Which requests are report readings, and whether their client is still there.

#include "server/ReportService.h"

#include <poll.h>

#include <string_view>

namespace ps::server {

bool IsReportReading(const QByteArray& body) {
  return std::string_view(body.constData(), size_t(body.size())).find(".GetRelatorio\"") !=
         std::string_view::npos;
}

bool PeerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace ps::server
