// Unpacking arbitrary bytes as a package, into a folder emptied after each
// input. Whatever the archive holds, nothing may land outside that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "commands/install/extraction.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& sandbox() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "brinmoor-extraction-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return fs::path(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path target = sandbox() / "extracted";
  // The first byte picks one or two unpacking threads.
  const brinmoor::install::ExtractionOptions options{.threads = size > 0 && (data[0] & 1) != 0 ? 2U : 1U};
  (void)brinmoor::install::extract_archive(std::span<const unsigned char>(data, size), target, options);
  for (const auto& item : fs::directory_iterator(sandbox())) {
    if (item.path() != target) std::abort();
  }
  fs::remove_all(target);
  return 0;
}
