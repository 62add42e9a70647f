#include "commands/install/bundle_files.hpp"

#include <algorithm>
#include <system_error>

#include "commands/http/sha256.hpp"
#include "platform/files.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

std::string relative_text(const fs::path& root, const fs::path& entry) {
  auto rest = entry.native().substr(root.native().size());
  while (!rest.empty() && rest.front() == fs::path::preferred_separator) rest.erase(rest.begin());
  std::string text = platform::path_text(fs::path(rest));
  if constexpr (fs::path::preferred_separator == L'\\') std::ranges::replace(text, '\\', '/');
  return text;
}

}  // namespace

std::expected<store::FileRecord, std::string> file_facts(const fs::path& file) {
  auto input = platform::InputFile::open(file);
  if (!input) return std::unexpected(input.error());
  platform::ByteBuffer bytes;
  if (auto read = input->read_all(bytes); !read) return std::unexpected(read.error());
  http::Sha256 digest;
  digest.update(bytes.bytes());
  return store::FileRecord{{}, bytes.size(), digest.finish_hex()};
}

std::expected<std::vector<store::FileRecord>, std::string> bundle_files(const fs::path& bundle) {
  std::vector<store::FileRecord> files;
  std::string failure;
  const std::error_code error = platform::walk_tree(
      bundle, {.before = [&](const platform::FolderEntry& entry) {
        if (entry.kind != platform::EntryKind::file) return platform::Visit::go_on;
        auto facts = file_facts(entry.path);
        if (!facts) {
          failure = "failed to record " + platform::path_text(entry.path) + ": " + facts.error();
          return platform::Visit::stop;
        }
        facts->path = relative_text(bundle, entry.path);
        files.push_back(std::move(*facts));
        return platform::Visit::go_on;
      }});
  if (!failure.empty()) return std::unexpected(failure);
  if (error)
    return std::unexpected("failed to read bundle " + platform::path_text(bundle) + ": " + error.message());
  return files;
}

fs::path file_in_bundle(const fs::path& bundle, const std::string& relative) {
  fs::path path = bundle;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    path /= platform::utf8_path(std::string_view(relative).substr(start, slash - start));
    start = slash + 1;
  }
  return path;
}

}  // namespace brinmoor::install
