// The lenient version reader over arbitrary text: any triple it gives reads
// back the same when written as "major.minor.patch".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/version_triple.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const brinmoor::VersionTriple version = brinmoor::read_version_triple(text);
  const std::string written = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                              std::to_string(version.patch);
  if (brinmoor::read_version_triple(written) != version) std::abort();
  return 0;
}
