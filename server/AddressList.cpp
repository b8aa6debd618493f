// Lists of addresses and networks, and the client behind a trusted proxy.

#include "server/AddressList.h"

#include <QStringList>

namespace ps::server {

namespace ip = boost::asio::ip;

namespace {

// An IPv4 address seen through IPv6 (::ffff:a.b.c.d) is the IPv4 address.
ip::address Plain(const ip::address& a) {
  // Parsed entries and looked-up addresses both pass through here, so a mapped address and its
  // IPv4 form compare as one family.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

std::optional<ip::address> AddressOf(std::string_view text) {
  // "[2001:db8::1]:443" and "10.0.0.1:8080", as some proxies write them.
  if (text.size() > 2 && text.front() == '[') {
    const auto close = text.find(']');
    if (close == text.npos) return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // Exactly one colon can only be a port separator; a bare IPv6 address has at least two and is
    // kept whole.
    text = text.substr(0, text.find(':'));
  }
  boost::system::error_code ec;
  const ip::address a = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return Plain(a);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Blank items are skipped, so an empty text gives an empty list and not an error. One bad entry
// discards the whole list.
std::optional<TAddressList> TAddressList::Parse(const QString& list, QString* error) {
  TAddressList out;
  for (const QString& raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString item = raw.trimmed();
    if (item.isEmpty()) continue;
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    boost::system::error_code ec;
    const ip::address a = ip::make_address((slash < 0 ? item : item.left(slash)).toStdString(), ec);
    bool ok = !ec;
    int bits = a.is_v4() ? 32 : 128;
    if (ok && slash >= 0) {
      // The prefix must be a number from 0 to the family's width: /24 passes for IPv4, while /33
      // or a slash with nothing after it is refused.
      const int given = item.mid(slash + 1).toInt(&ok);
      ok = ok && given >= 0 && given <= bits;
      bits = given;
    }
    if (!ok) {
      if (error)
        *error = QStringLiteral("\"%1\" não é um endereço nem uma rede (ENDEREÇO/BITS).")
                     .arg(item.left(80));
      return std::nullopt;
    }
    // A mapped IPv6 network is stored as IPv4, so the 96 bits of the mapping prefix come off its
    // length: /104 becomes /8.
    out.entries_.push_back({Plain(a), a.is_v6() && a.to_v6().is_v4_mapped() ? bits - 96 : bits});
  }
  return out;
}

bool TAddressList::Contains(const ip::address& given) const {
  const ip::address a = Plain(given);
  for (const TEntry& e : entries_) {
    if (a.is_v4() != e.address.is_v4()) continue;
    const auto bytes = [](const ip::address& x) {
      std::vector<unsigned char> out;
      if (x.is_v4()) {
        const auto b = x.to_v4().to_bytes();
        out.assign(b.begin(), b.end());
      } else {
        const auto b = x.to_v6().to_bytes();
        out.assign(b.begin(), b.end());
      }
      return out;
    };
    const auto x = bytes(a), y = bytes(e.address);
    bool same = true;
    // Only the first e.bits bits count, highest bit of each byte first; bit 9 is byte 1 with mask
    // 0x40. Host bits written in an entry are thus ignored, and a length of 0 matches its whole
    // family.
    for (int bit = 0; bit < e.bits && same; ++bit) {
      const int mask = 0x80 >> (bit % 8);
      same = (x[size_t(bit / 8)] & mask) == (y[size_t(bit / 8)] & mask);
    }
    if (same) return true;
  }
  return false;
}

bool TAddressList::Contains(const std::string& address) const {
  const auto a = AddressOf(address);
  return a && Contains(*a);
}

// With "a, b, c" from a listed peer, c is read first; if c is listed and b is not, b is the answer
// and a is never looked at.
std::string TAddressList::ClientOf(const std::string& peer, std::string_view forwardedFor) const {
  if (forwardedFor.empty() || !Contains(peer)) return peer;
  std::string client = peer;
  while (!forwardedFor.empty()) {
    const auto comma = forwardedFor.rfind(',');
    const std::string_view item =
        Trimmed(comma == forwardedFor.npos ? forwardedFor : forwardedFor.substr(comma + 1));
    forwardedFor = comma == forwardedFor.npos ? std::string_view() : forwardedFor.substr(0, comma);
    const auto a = AddressOf(item);
    // Past what a trusted proxy wrote, nothing can be believed.
    if (!a) break;
    // Taken before the list is checked, so when every address in the header is listed the leftmost
    // one is returned, and an unreadable item leaves the last one read.
    client = a->to_string();
    if (!Contains(*a)) break;
  }
  return client;
}

}  // namespace ps::server
