/*
 * Turns a tree on disk into records of path, size and digest, and a recorded path back into a path
 * on disk. A walk first gathers the paths of the regular files; only then does run_in_index_order
 * hash them, calling file_facts once per index. Each job stores its record under the index of its
 * path, so the result keeps walk order however many threads run. A failed walk or file gives an
 * error in place of a partial list.
 */
#include "commands/install/bundle_files.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "commands/http/sha256.hpp"
#include "commands/install/ordered_work.hpp"
#include "platform/files.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

// Cuts by length alone, so `entry` must start with `root` in the very same spelling. With root
// "/b" and entry "/b/x/y" the cut leaves "/x/y", and dropping the leading separator gives "x/y"; a
// root that ends in a separator gives the same.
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
  // One block for every file this thread reads: memory new to the process
  // costs more to take than the reading itself.
  thread_local std::vector<unsigned char> block(std::size_t{256} * 1024);
  http::Sha256 digest;
  std::uint64_t size = 0;
  for (;;) {
    auto got = input->read(block);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    // The block keeps bytes of earlier reads past `*got`, so only the part just filled is hashed.
    digest.update(std::span(block).first(*got));
    size += *got;
  }
  return store::FileRecord{{}, size, digest.finish_hex()};
}

std::expected<std::vector<store::FileRecord>, std::string> bundle_files(const fs::path& bundle,
                                                                        unsigned threads) {
  std::vector<fs::path> paths;
  const std::error_code error =
      platform::walk_tree(bundle, {.before = [&](const platform::FolderEntry& entry) {
                            if (entry.kind == platform::EntryKind::file) {
                              paths.push_back(entry.path);
                            }
                            return platform::Visit::go_on;
                          }});
  if (error)
    return std::unexpected("failed to read bundle " + platform::path_text(bundle) + ": " + error.message());
  // Sized before the work starts, so each job assigns its own element and the vector never moves
  // while threads use it.
  std::vector<store::FileRecord> files(paths.size());
  auto read = run_in_index_order(
      paths.size(), threads, [&](unsigned, std::size_t index) -> std::expected<void, std::string> {
        auto facts = file_facts(paths[index]);
        if (!facts) {
          return std::unexpected("failed to record " + platform::path_text(paths[index]) + ": " +
                                 facts.error());
        }
        files[index] = std::move(*facts);
        // Set after the move, which would otherwise overwrite it with the empty path from
        // file_facts.
        files[index].path = relative_text(bundle, paths[index]);
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return files;
}

std::expected<std::vector<std::vector<store::FileRecord>>, std::string> files_of_bundles(
    const std::vector<fs::path>& bundles, unsigned threads) {
  std::vector<std::vector<store::FileRecord>> files;
  for (const fs::path& bundle : bundles) {
    auto read = bundle_files(bundle, threads);
    if (!read) return std::unexpected(read.error());
    files.push_back(std::move(*read));
  }
  return files;
}

fs::path file_in_bundle(const fs::path& bundle, const std::string& relative) {
  fs::path path = bundle;
  std::size_t start = 0;
  while (start <= relative.size()) {
    // Without a further slash, npos is cut to the text's length. For "a/b" the passes take "a",
    // then "b", and `start` goes 0, 2, 4, which ends the loop.
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    path /= platform::utf8_path(std::string_view(relative).substr(start, slash - start));
    start = slash + 1;
  }
  return path;
}

}  // namespace brinmoor::install
