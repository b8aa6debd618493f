#pragma once
// Lists of addresses and networks from the configuration ("10.0.0.10, 192.168.1.0/24, ::1"),
// and the address a request comes from behind a trusted proxy.

#include "server/psServerExport.h"

#include <QString>

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps::server {

class PS_SERVER_EXPORT TAddressList {
 public:
  // Addresses and networks (address/bits) separated by commas; nothing, with *error set to
  // a Portuguese message, for an entry that is neither.
  static std::optional<TAddressList> Parse(const QString& list, QString* error);

  bool Contains(const boost::asio::ip::address& address) const;
  bool Contains(const std::string& address) const;
  bool Empty() const { return entries_.empty(); }

  // The client of a request from peer, with X-Forwarded-For forwardedFor (the header's
  // values joined by commas; empty when absent). Only a listed peer is believed: the
  // nearest address before it that is not itself listed, read from the right, since each
  // proxy appends the address it saw; the peer itself when the header names none.
  std::string ClientOf(const std::string& peer, std::string_view forwardedFor) const;

 private:
  struct TEntry {
    boost::asio::ip::address address;
    int bits;
  };
  std::vector<TEntry> entries_;
};

}  // namespace ps::server
