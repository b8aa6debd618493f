#pragma once
// The count of open connections, in all and per peer address.

#include <mutex>
#include <string>
#include <unordered_map>

namespace ps::server {

// Open connections in all and per peer address; a session holds its place until it ends.
struct TConnectionCount {
  std::mutex mutex;
  int live = 0;
  std::unordered_map<std::string, int> perPeer;

  // Takes a place for peer; false when all places, or all of peer's, are taken.
  bool Take(const std::string& peer, int maxLive, int maxPerPeer);
  void Give(const std::string& peer);
  int Live();
};

}  // namespace ps::server
