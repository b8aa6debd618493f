// The count of open connections, in all and per peer address.

#include "server/ConnectionCount.h"

namespace ps::server {

bool TConnectionCount::Take(const std::string& peer, int maxLive, int maxPerPeer) {
  std::lock_guard lock(mutex);
  int& n = perPeer[peer];
  if (live >= maxLive || n >= maxPerPeer) {
    if (n == 0) perPeer.erase(peer);
    return false;
  }
  ++live;
  ++n;
  return true;
}

void TConnectionCount::Give(const std::string& peer) {
  std::lock_guard lock(mutex);
  --live;
  auto it = perPeer.find(peer);
  if (it != perPeer.end() && --it->second <= 0) perPeer.erase(it);
}

int TConnectionCount::Live() {
  std::lock_guard lock(mutex);
  return live;
}

}  // namespace ps::server
