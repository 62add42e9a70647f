#pragma once
#include <string_view>

namespace brinmoor::http {

// The root certificates that server certificates are checked against, in PEM:
// the Mozilla set as packaged when the program was built. The system's own
// store is never consulted.
std::string_view root_certificates_pem();

}  // namespace brinmoor::http
