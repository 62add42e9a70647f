/*
 * Wraps a libcurl easy handle and its header list for one request. Headers are added first, then
 * apply_client_rules() hands the list to libcurl, and the caller sets its own options and runs the
 * transfer. The object owns both pointers and frees them together.
 */
#include "commands/http/http_client.hpp"

#include <mutex>
#include <string_view>

#include "commands/http/root_certificates.hpp"

namespace brinmoor::http {
namespace {

constexpr long max_redirects = 10;

CURL* new_handle() {
  static std::once_flag once;
  // The global set-up has to finish before the first handle is made, even when several threads
  // make their first requests together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}

}  // namespace

HttpRequest::HttpRequest() : curl_(new_handle()), headers_(curl_slist_append(nullptr, "Accept: */*")) {}

HttpRequest::~HttpRequest() {
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

CURLcode HttpRequest::apply_client_rules(const std::string& url, std::chrono::milliseconds connect_timeout) {
  static const std::string_view pem = root_certificates_pem();
  // NOCOPY makes libcurl read the certificates in place, so their bytes must outlive the transfer.
  curl_blob roots{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
  // Every option in the list is set before the loop looks at the first code; the earliest failure
  // in list order is returned.
  for (const CURLcode code : {
           curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_text_),
           curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L),
           curl_easy_setopt(curl_, CURLOPT_URL, url.c_str()),
           curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https"),
           curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L),
           curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, max_redirects),
           curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
           curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_),
           curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &roots),
           curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count())),
       }) {
    if (code != CURLE_OK) return code;
  }
  // No folder of system certificates either. A back end that reads no such
  // folder (Schannel) refuses the option, and the roots above stay the only
  // trust set all the same.
  if (const CURLcode code = curl_easy_setopt(curl_, CURLOPT_CAPATH, nullptr);
      code != CURLE_OK && code != CURLE_NOT_BUILT_IN) {
    return code;
  }
  return CURLE_OK;
}

}  // namespace brinmoor::http
