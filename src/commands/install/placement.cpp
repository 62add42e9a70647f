#include "commands/install/placement.hpp"

#include <optional>

#include "commands/install/ordered_work.hpp"
#include "commands/install/path_text.hpp"
#include "commands/store/install_locations.hpp"
#include "commands/store/store_paths.hpp"
#include "lib/utf8.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

bool something_at(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Empties the way for a fresh copy: a leftover of an interrupted placement.
std::expected<void, std::string> clear_leftover(const fs::path& path, const std::string& failure) {
  if (!something_at(path)) return {};
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return std::unexpected(failure + ": " + error.message());
  return {};
}

std::expected<std::string, std::string> place_bundle(const fs::path& bundle, const fs::path& target_folder,
                                                     const BundleRenamer& renamer) {
  const fs::path name = bundle.filename();
  if (name.empty()) return std::unexpected("invalid plugin bundle filename");
  const std::string name_text = path_text(name);
  const fs::path destination = target_folder / name;
  const fs::path staging = target_folder / store::utf8_path("." + name_text + ".bm-install-tmp");
  const fs::path backup = target_folder / store::utf8_path("." + name_text + ".bm-install-old");

  if (auto cleared = clear_leftover(staging, "failed clearing stale staging bundle"); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto cleared = clear_leftover(backup, "failed clearing stale backup bundle"); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto copied = copy_tree(bundle, staging); !copied) return std::unexpected(copied.error());

  std::error_code error;
  if (something_at(destination)) {
    renamer.rename(destination, backup, error);
    if (error) return std::unexpected("failed moving existing bundle aside: " + error.message());
  }
  renamer.rename(staging, destination, error);
  std::error_code ignored;
  if (error) {
    if (something_at(backup)) renamer.rename(backup, destination, ignored);
    fs::remove_all(staging, ignored);
    return std::unexpected("failed installing bundle into place: " + error.message());
  }
  // A backup that cannot be removed now is cleared by the next placement.
  if (something_at(backup)) fs::remove_all(backup, ignored);
  return path_text(destination);
}

// One file to copy, or the failure that ended the walk at that point.
struct CopyStep {
  fs::path from;
  fs::path to;
  std::optional<std::string> failure;
};

// Walks `source` as a recursive copy does, making the folders on the way, and
// lists the file copies in walk order. A failure of the walk is the last step.
bool plan_copy(const fs::path& source, const fs::path& target, std::vector<CopyStep>& steps) {
  const auto fail = [&steps](std::string message) {
    steps.push_back({{}, {}, std::move(message)});
    return false;
  };
  std::error_code error;
  if (!something_at(target)) {
    fs::create_directories(target, error);
    if (error) return fail("failed to create target directory: " + error.message());
  }
  fs::directory_iterator entries(source, error);
  if (error) return fail("failed to read source directory: " + error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::path counterpart = target / entries->path().filename();
    std::error_code unknown_kind;
    if (entries->is_directory(unknown_kind) && !entries->is_symlink(unknown_kind)) {
      if (!plan_copy(entries->path(), counterpart, steps)) return false;
    } else {
      steps.push_back({entries->path(), counterpart, std::nullopt});
    }
  }
  if (error) return fail("failed to read directory entry: " + error.message());
  return true;
}

}  // namespace

void BundleRenamer::rename(const fs::path& from, const fs::path& to, std::error_code& error) const {
  fs::rename(from, to, error);
}

std::expected<void, std::string> find_bundles(const fs::path& folder, std::vector<fs::path>& bundles) {
  if (!something_at(folder)) return {};
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::unexpected("failed to scan extraction tree: " + error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code not_a_folder;
    if (!entries->is_directory(not_a_folder)) continue;
    const std::u8string raw_name = entries->path().filename().u8string();
    const std::string name(raw_name.begin(), raw_name.end());
    const bool readable = is_valid_utf8(name);
    if (readable && name.starts_with("__")) continue;
    if (readable && name.ends_with(".vst3")) {
      bundles.push_back(entries->path());
    } else if (auto found = find_bundles(entries->path(), bundles); !found) {
      return found;
    }
  }
  if (error) return std::unexpected("failed to parse extraction entry: " + error.message());
  return {};
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target, unsigned threads) {
  std::vector<CopyStep> steps;
  plan_copy(source, target, steps);
  return run_in_index_order(
      steps.size(), threads, [&steps](unsigned, std::size_t index) -> std::expected<void, std::string> {
        const CopyStep& step = steps[index];
        if (step.failure) return std::unexpected(*step.failure);
        std::error_code error;
        fs::copy_file(step.from, step.to, fs::copy_options::overwrite_existing, error);
        if (error)
          return std::unexpected("failed to copy file " + path_text(step.from) + ": " + error.message());
        return {};
      });
}

std::expected<std::vector<std::string>, std::string> place_bundles(const fs::path& extraction_folder,
                                                                   const BundleRenamer& renamer) {
  auto target_folder = store::resolve_vst3_target_folder();
  if (!target_folder) return std::unexpected(target_folder.error());
  std::vector<fs::path> bundles;
  if (auto found = find_bundles(extraction_folder, bundles); !found) return std::unexpected(found.error());
  std::vector<std::string> placed;
  for (const fs::path& bundle : bundles) {
    auto destination = place_bundle(bundle, *target_folder, renamer);
    if (!destination) return std::unexpected(destination.error());
    placed.push_back(std::move(*destination));
  }
  return placed;
}

}  // namespace brinmoor::install
