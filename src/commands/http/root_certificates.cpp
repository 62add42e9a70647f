#include "commands/http/root_certificates.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/embedded_file.hpp"

namespace brinmoor {
extern const std::vector<EmbeddedFile> root_certificate_files;
}

namespace brinmoor::http {

std::string_view root_certificates_pem() {
  static const std::string pem = [] {
    auto text = decompress(root_certificate_files.at(0));
    // The data was compressed by the build itself; failing here is a build fault.
    if (!text) throw std::logic_error("embedded root certificates are damaged: " + text.error());
    return std::move(*text);
  }();
  return pem;
}

}  // namespace brinmoor::http
