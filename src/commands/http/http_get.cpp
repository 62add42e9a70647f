/*
 * Runs one blocking GET and collects the answer in memory. The request gets the shared client
 * rules first, then a stall limit and a write callback that fills a local Body. The status is read
 * only after the transfer has succeeded.
 */
#include "commands/http/http_get.hpp"

#include <curl/curl.h>

#include <span>

#include "commands/http/download.hpp"
#include "commands/http/http_client.hpp"

namespace brinmoor::http {
namespace {

struct Body {
  explicit Body(std::size_t cap) : cap(cap) {}
  std::string text;
  std::size_t cap;
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t length = size * count;
  // text never grows past cap, so the subtraction cannot wrap, while adding the lengths could
  // overflow. With a cap of 100 and 90 bytes held, 10 more fit and 11 stop the transfer.
  if (length > body.cap - body.text.size()) {
    body.over_cap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.text.append(data, length);
  return length;
}

}  // namespace

std::expected<HttpAnswer, std::string> http_get(const std::string& url) {
  const DownloadLimits limits;
  HttpRequest request;
  if (!request.valid()) return std::unexpected("the HTTP client could not be created");
  CURL* curl = request.curl();
  Body body(limits.memory_cap);
  // libcurl takes this limit in whole seconds, so it is rounded up: 60'000 ms gives 60, and 1'500
  // ms would give 2.
  const long stall_seconds =
      static_cast<long>(std::chrono::ceil<std::chrono::seconds>(limits.stall_timeout).count());
  if (const CURLcode code = request.apply_client_rules(url, limits.connect_timeout); code != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  for (const CURLcode code : {
           // Less than one byte a second over the whole stall period: nothing is arriving.
           curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L),
           curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds),
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
           curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body),
       }) {
    if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  }

  const CURLcode code = curl_easy_perform(curl);
  // Checked before the code, because the callback's refusal also makes the transfer fail, and
  // libcurl's text would not name the limit.
  if (body.over_cap) {
    return std::unexpected("the answer exceeds the in-memory limit of " + std::to_string(body.cap) +
                           " bytes");
  }
  if (code != CURLE_OK) {
    return std::unexpected(request.failure_text(code));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return HttpAnswer{.status = status, .body = std::move(body.text)};
}

}  // namespace brinmoor::http
