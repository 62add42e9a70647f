// The central-directory reader and the overlap check over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/install/zip_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> archive(data, size);
  const auto entries = brinmoor::install::read_central_directory(archive);
  if (entries) (void)brinmoor::install::check_entries_apart(archive, *entries);
  return 0;
}
