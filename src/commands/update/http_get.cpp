/*
 * Runs one blocking GET through libcurl and returns the status with the whole body held in memory.
 * on_body collects the chunks into a Body up to a cap, while CurlHandle frees the curl objects on
 * each return. A status such as 404 still counts as an answer, so callers must check it; the error
 * side covers setup, transport and size failures.
 */
#include "commands/update/http_get.hpp"

#include <curl/curl.h>

#include <mutex>
#include <span>

#include "commands/install/download.hpp"
#include "commands/install/root_certificates.hpp"

namespace brinmoor {
namespace {

struct Body {
  explicit Body(std::size_t cap) : cap(cap) {}
  std::string text;
  std::size_t cap;
  // Tells a refusal by on_body apart from other write errors once the transfer has ended.
  bool over_cap = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t length = size * count;
  // The text stays within the cap, so the subtraction cannot wrap. With a cap of 10 and 8 bytes
  // held, a chunk of 3 is over the 2 left and stops the transfer.
  if (length > body.cap - body.text.size()) {
    body.over_cap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.text.append(data, length);
  return length;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  ~CurlHandle() {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

}  // namespace

std::expected<HttpAnswer, std::string> http_get(const std::string& url) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const install::DownloadLimits limits;
  static const std::string_view pem = install::root_certificates_pem();

  CurlHandle handle;
  if (handle.curl == nullptr || handle.headers == nullptr) {
    return std::unexpected("the HTTP client could not be created");
  }
  CURL* curl = handle.curl;
  Body body(limits.memory_cap);
  char error_text[CURL_ERROR_SIZE] = "";
  // NOCOPY leaves curl reading these very bytes, so they must stay valid through the transfer.
  curl_blob roots{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
  // Rounded up because curl takes whole seconds and 0 turns the stall check off: 500 ms becomes 1,
  // not 0.
  const long stall_seconds =
      static_cast<long>(std::chrono::ceil<std::chrono::seconds>(limits.stall_timeout).count());
  for (const CURLcode code : {
           curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text),
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
           curl_easy_setopt(curl, CURLOPT_URL, url.c_str()),
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"),
           curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L),
           curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L),
           curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
           curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers),
           curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots),
           curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr),
           curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(limits.connect_timeout.count())),
           // Less than one byte a second over the whole stall period: nothing is arriving.
           curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L),
           curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds),
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
           curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body),
       }) {
    if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  }

  const CURLcode code = curl_easy_perform(curl);
  // Comes before the test of `code`, as a refused chunk also makes curl fail, with a less telling
  // write error.
  if (body.over_cap) {
    return std::unexpected("the answer exceeds the in-memory limit of " + std::to_string(body.cap) +
                           " bytes");
  }
  if (code != CURLE_OK) {
    return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return HttpAnswer{.status = status, .body = std::move(body.text)};
}

}  // namespace brinmoor
