/*
 * Builds the answers to the web view's requests for interface files. `address_path` cuts a full
 * address down to its path, `UiFiles` picks the file for a path, and the response adds the
 * headers, including the policy text the caller passes in.
 */
#include "window/core/scheme_responder.hpp"

namespace brinmoor {

std::string content_security_policy(std::string_view service_base_url) {
  // default-src 'none' refuses each kind of load without a directive of its own, so a new kind of
  // resource needs one here. base-uri, form-action and frame-ancestors do not fall back to
  // default-src and are therefore spelled out.
  return std::string(
             "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self' data:; "
             "img-src 'self' data:; connect-src ") +
         std::string(service_base_url) +
         "; base-uri 'none'; form-action 'none'; frame-src 'none'; frame-ancestors 'none'; object-src 'none'";
}

std::string_view address_path(std::string_view address) {
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
    const auto path_start = address.find_first_of("/?#");
    address.remove_prefix(path_start == std::string_view::npos ? address.size() : path_start);
  }
  return address.substr(0, address.find_first_of("?#"));
}

SchemeResponse respond_to_scheme_request(const UiFiles& files, std::string_view csp, std::string_view path) {
  // The response keeps a reference to this file, so `files` must outlive it.
  const UiFile& file = files.lookup(path);
  return SchemeResponse{200,
                        "OK",
                        file,
                        {{"Content-Type", file.mime_type},
                         {"Content-Security-Policy", std::string(csp)},
                         {"X-Content-Type-Options", "nosniff"}}};
}

}  // namespace brinmoor
