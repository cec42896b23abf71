#include "schema/fetch.h"

#include "net/http.h"

namespace schema {

FetchFunc DefaultFetch() {
  return [](const std::string& url, std::chrono::seconds timeout) -> base::Result<FetchResponse> {
    // No Accept-Encoding of our own: the vocabulary is asked for exactly as a
    // plain GET asks for it.
    static const http::TransportPtr transport = http::NewCurlTransport(http::CurlOptions{.disableCompression = true});
    http::Client client;
    client.transport = transport;
    client.timeout = timeout;
    auto resp = client.Get(base::Context::Background(), url);
    if (!resp) return std::unexpected(resp.error());
    FetchResponse out;
    out.status = resp->status;
    if (resp->status == 200) {
      auto body = resp->ReadBody();
      if (body)
        out.body = std::move(*body);
      else
        out.readError = body.error();
    }
    return out;
  };
}

}  // namespace schema
