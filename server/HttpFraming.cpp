// HTTP/1.1 framing: the checks of a request's header and the bytes of a reply.

#include "server/HttpFraming.h"

#include <QByteArrayView>
#include <QList>

#include <charconv>

namespace ps::server {

namespace http = boost::beast::http;
namespace beast = boost::beast;

// Judges how a request's body is delimited, whether its media type is JSON, and lays out the bytes
// of a reply. The three functions share no state and do no input or output: the caller passes a
// parsed header or a finished body and acts on the result. An empty optional from BadFraming means
// the framing is acceptable.
std::optional<http::status> BadFraming(const http::request_parser<http::string_body>& parser) {
  const auto& req = parser.get();
  QList<QByteArray> codings;
  // Repeated fields of one name sit side by side in Beast's container, so the loop gathers their
  // codings in order as one list.
  for (auto it = req.find(http::field::transfer_encoding);
       it != req.end() && it->name() == http::field::transfer_encoding; ++it) {
    const QByteArray value(it->value().data(), qsizetype(it->value().size()));
    for (const QByteArray& c : value.split(',')) codings << c.trimmed().toLower();
  }
  if (codings.isEmpty() && req.find(http::field::transfer_encoding) == req.end())
    return std::nullopt;
  // An empty field value ends here too: "chunked, gzip" gives 400, while "gzip, chunked" passes on
  // to the 501 below.
  if (codings.isEmpty() || codings.last() != "chunked") return http::status::bad_request;
  if (req.find(http::field::content_length) != req.end()) return http::status::bad_request;
  if (codings.size() != 1) return http::status::not_implemented;
  return std::nullopt;
}

bool IsJson(beast::string_view contentType) {
  const std::string_view text(contentType.data(), contentType.size());
  // Without a semicolon find gives npos, and substr then keeps the whole text.
  const std::string_view type = text.substr(0, text.find(';'));
  const QByteArrayView media = QByteArrayView(type.data(), qsizetype(type.size())).trimmed();
  for (const char* accepted :
       {"application/json", "application/json-rpc", "application/jsonrequest"})
    if (media.compare(accepted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

std::string ReplyText(http::status status, const QByteArray& body, bool keepAlive, bool head,
                      int idleTimeoutSeconds, std::string_view type) {
  std::string out;
  out.reserve(size_t(body.size()) + 200);
  out += "HTTP/1.1 ";
  char number[24];
  // to_chars writes no terminating zero, so the text is appended up to the end pointer it returns.
  out.append(number, std::to_chars(number, number + sizeof number, unsigned(status)).ptr);
  out += ' ';
  const auto reason = http::obsolete_reason(status);
  out.append(reason.data(), reason.size());
  out += "\r\nServer: prevsaida-server\r\n";
  if (!body.isEmpty()) {
    out += "Content-Type: ";
    out += type;
    out += "\r\n";
  }
  // Clients replace a kept socket before it has been idle this long.
  if (keepAlive) {
    out += "Keep-Alive: timeout=";
    out.append(number, std::to_chars(number, number + sizeof number, idleTimeoutSeconds).ptr);
    out += "\r\n";
  } else {
    out += "Connection: close\r\n";
  }
  // A 204 has no body and says no length.
  if (status != http::status::no_content) {
    out += "Content-Length: ";
    // The length is that of the full body even for HEAD, which sends none; an empty body gives 0.
    out.append(number, std::to_chars(number, number + sizeof number, body.size()).ptr);
    out += "\r\n";
  }
  out += "\r\n";
  if (!head) out.append(body.constData(), size_t(body.size()));
  return out;
}

}  // namespace ps::server
