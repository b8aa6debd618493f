#pragma once
// HTTP/1.1 framing: the checks of a request's header and the bytes of a reply.

#include <boost/beast/http.hpp>

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace ps::server {

// RFC 9112 6.1: the only transfer coding accepted is a lone "chunked". A request whose last
// coding is not chunked has no knowable end (400); other codings before it are not
// implemented (501); Content-Length with Transfer-Encoding is refused as a smuggling attempt.
std::optional<boost::beast::http::status> BadFraming(
    const boost::beast::http::request_parser<boost::beast::http::string_body>& parser);

// The media type before any parameter, without surrounding blanks, in any case. Besides
// application/json, the two types JSON-RPC clients send by habit (Python's jsonrpclib sends
// application/json-rpc, older browser libraries application/jsonrequest).
bool IsJson(boost::beast::string_view contentType);

// The whole reply in one buffer; a kept connection tells the idle time it is kept for. The
// reply to HEAD keeps the fields of the reply to POST, but never a body: the client would
// read it as the start of the next reply.
std::string ReplyText(boost::beast::http::status status, const QByteArray& body, bool keepAlive,
                      bool head, int idleTimeoutSeconds,
                      std::string_view type = "application/json; charset=utf-8");

}  // namespace ps::server
