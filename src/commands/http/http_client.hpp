#pragma once
#include <curl/curl.h>

#include <chrono>
#include <string>

namespace brinmoor::http {

// One libcurl handle for one request, with the rules every request of the
// host follows: http and https only, at most 10 redirects and only to http or
// https, Accept "*/*" as the only header of our own (no user agent), server
// certificates checked against the built-in root set, and a connect limit.
class HttpRequest {
 public:
  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool valid() const { return curl_ != nullptr && headers_ != nullptr; }
  CURL* curl() const { return curl_; }
  // What went wrong with a failed transfer, in libcurl's words.
  std::string failure_text(CURLcode code) const {
    return error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(code);
  }

  // Adds a request header ("Name: value") before the rules are applied.
  // A header that cannot be added is missing from the request.
  void add_header(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(headers_, line.c_str())) headers_ = grown;
  }

  // Applies the shared rules for `url`; gives the first option libcurl refuses.
  CURLcode apply_client_rules(const std::string& url, std::chrono::milliseconds connect_timeout);

 private:
  CURL* curl_;
  curl_slist* headers_;
  char error_text_[CURL_ERROR_SIZE] = "";
};

}  // namespace brinmoor::http
