#include "schema/fetch.h"

#include <curl/curl.h>

namespace schema {

namespace {
size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}
}  // namespace

FetchFunc DefaultFetch() {
  return [](const std::string& url, std::chrono::seconds timeout) -> base::Result<FetchResponse> {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    CURL* h = curl_easy_init();
    if (!h) return base::Fail("curl: cannot create handle");
    FetchResponse out;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.body);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    out.status = static_cast<int>(status);
    if (rc != CURLE_OK) {
      if (status == 0) return base::Fail(std::string("Get \"") + url + "\": " + curl_easy_strerror(rc));
      out.readError = base::Error(curl_easy_strerror(rc));
    }
    return out;
  };
}

}  // namespace schema
