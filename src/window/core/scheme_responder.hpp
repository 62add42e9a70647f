#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/core/ui_files.hpp"

namespace brinmoor {

// The answer to a request for a brinmoor:// address: always a file (unknown
// paths get the entry page, so the interface's own routes load), with the
// full set of headers the host sends.
struct SchemeResponse {
  int status;
  std::string_view reason;
  const UiFile& file;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The Content-Security-Policy sent with every interface file: the program's
// own files, and connections to the vendor service at `service_base_url` only.
std::string content_security_policy(std::string_view service_base_url);

// The path of a full address ("brinmoor://localhost/app.js?v=1#top" gives
// "/app.js").
std::string_view address_path(std::string_view address);

SchemeResponse respond_to_scheme_request(const UiFiles& files, std::string_view csp, std::string_view path);

}  // namespace brinmoor
