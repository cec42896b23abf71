// Decoders for compressed response bodies, and the request layer that asks
// sites for compressed pages and decodes them on the way up.
//
// Decoding is streamed: a decoder pulls from the body below it only as far as
// its reader asks, so a cap applied by the reader counts decoded bytes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http.h"

namespace http {

// gzip (RFC 1952), several members in a row read as one stream. The member
// header is read at once: a body that does not start with one fails here
// ("gzip: invalid header", or "EOF" / "unexpected EOF" when it is too short),
// and the body below is closed.
base::Result<std::unique_ptr<Body>> NewGzipBody(std::unique_ptr<Body> compressed);
// HTTP's "deflate" coding: the zlib format (RFC 1950). The two header bytes
// are read at once ("zlib: invalid header" when they are wrong).
base::Result<std::unique_ptr<Body>> NewDeflateBody(std::unique_ptr<Body> compressed);
// Brotli (RFC 7932); errors show up when reading.
std::unique_ptr<Body> NewBrotliBody(std::unique_ptr<Body> compressed);

// Called with the request's address and the Content-Encoding the server sent.
using EncodingRecorder = std::function<void(const std::string& url, const std::string& encoding)>;

// The compression layer of a crawl's client:
//  - a request without Accept-Encoding gets "br, gzip, deflate"; a value
//    already there is sent unchanged;
//  - with a recorder, the first Content-Encoding value of the answer, when
//    not empty, is handed to it and copied into the response header
//    X-Original-Content-Encoding;
//  - exactly "br", "gzip" or "deflate" (case-sensitive, one coding) is
//    decoded; the Content-Encoding header is then removed and the length
//    marked unknown. Any other value leaves body and header as received.
//  - a gzip body without a readable header fails the request with
//    "failed to create gzip reader: <cause>"; a deflate one with the cause.
class DecompressTransport : public Transport {
 public:
  DecompressTransport(TransportPtr base, EncodingRecorder recorder = nullptr)
      : base_(std::move(base)), recorder_(std::move(recorder)) {}
  base::Result<Response> RoundTrip(Request req) override;

 private:
  TransportPtr base_;
  EncodingRecorder recorder_;
};

}  // namespace http
