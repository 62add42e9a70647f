#pragma once
#include <expected>
#include <string>

namespace brinmoor::http {

// The status and body of an answered request.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

// A GET with a fresh client under the same rules as the package download:
// at most 10 redirects, http and https only, Accept "*/*" and no other header
// of our own, the built-in root certificates, 30 s to connect and 60 s
// without a byte at most, the in-memory limit. Fails with the client's error
// text when no status arrived; any status is an answer.
std::expected<HttpAnswer, std::string> http_get(const std::string& url);

}  // namespace brinmoor::http
