#include "commands/install/placement.hpp"

#include <optional>

#include "commands/install/free_space.hpp"
#include "commands/install/ordered_work.hpp"
#include "commands/store/install_locations.hpp"
#include "lib/utf8.hpp"
#include "platform/disk_sync.hpp"
#include "platform/file_copy.hpp"
#include "platform/paths.hpp"
#include "platform/volumes.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

bool something_at(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Opens up a tree that refuses removal because of read-only files or folders
// without write permission (an installed bundle made read-only by its
// owner): every folder gets the owner's full rights and every file the
// owner's write right. Links are left alone, and so is what they point to.
void make_removable(const fs::path& root) {
  const auto add_rights = [](const fs::path& path, fs::file_type type) {
    std::error_code ignored;
    if (type == fs::file_type::directory) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    } else if (type == fs::file_type::regular) {
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  };
  std::error_code error;
  add_rights(root, fs::symlink_status(root, error).type());
  // Each folder is opened up when it is visited, before it is listed.
  for (fs::recursive_directory_iterator entries(root, error), end; !error && entries != end;
       entries.increment(error)) {
    add_rights(entries->path(), entries->symlink_status(error).type());
  }
}

// Removes a tree, read-only parts included.
void remove_tree(const fs::path& path, std::error_code& error) {
  fs::remove_all(path, error);
  if (!error) return;
  make_removable(path);
  error.clear();
  fs::remove_all(path, error);
}

// Empties the way for a fresh copy: a leftover of an interrupted placement.
std::expected<void, std::string> clear_leftover(const fs::path& path, const std::string& failure) {
  if (!something_at(path)) return {};
  std::error_code error;
  remove_tree(path, error);
  if (error) return std::unexpected(failure + ": " + error.message());
  return {};
}

std::expected<std::string, std::string> place_bundle(const fs::path& bundle, const fs::path& target_folder,
                                                     const BundleRenamer& renamer) {
  const fs::path name = bundle.filename();
  if (name.empty()) return std::unexpected("invalid plugin bundle filename");
  const std::string name_text = platform::path_text(name);
  const fs::path destination = target_folder / name;
  const fs::path staging = target_folder / platform::utf8_path("." + name_text + ".bm-install-tmp");
  const fs::path backup = target_folder / platform::utf8_path("." + name_text + ".bm-install-old");

  if (auto cleared = clear_leftover(staging, "failed clearing stale staging bundle"); !cleared) {
    return std::unexpected(cleared.error());
  }
  // A backup without a bundle under its name is the only copy of the old
  // bundle, left by a placement that stopped between its two renames: it goes
  // back into place before anything else happens. Beside a bundle, it is a
  // leftover.
  std::error_code error;
  if (something_at(backup) && !something_at(destination)) {
    renamer.rename(backup, destination, error);
    if (error) return std::unexpected("failed restoring backup bundle: " + error.message());
  }
  if (auto cleared = clear_leftover(backup, "failed clearing stale backup bundle"); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto copied = copy_tree(bundle, staging); !copied) return std::unexpected(copied.error());

  const std::string in_use = name_text + " is in use by another program (close your DAW and try again)";
  if (something_at(destination)) {
    renamer.rename(destination, backup, error);
    if (error) {
      if (platform::held_by_another_program(destination, error)) {
        std::error_code ignored;
        remove_tree(staging, ignored);
        return std::unexpected(in_use);
      }
      return std::unexpected("failed moving existing bundle aside: " + error.message());
    }
  }
  renamer.rename(staging, destination, error);
  std::error_code ignored;
  if (error) {
    const bool held = platform::held_by_another_program(staging, error);
    if (something_at(backup)) renamer.rename(backup, destination, ignored);
    remove_tree(staging, ignored);
    if (held) return std::unexpected(in_use);
    return std::unexpected("failed installing bundle into place: " + error.message());
  }
  // The renames reach the disk before the old copy is removed.
  (void)platform::flush_folder_to_disk(target_folder);
  // A backup that cannot be removed now is cleared by the next placement.
  if (something_at(backup)) remove_tree(backup, ignored);
  return platform::path_text(destination);
}

// One file to copy, or the failure that ended the walk at that point.
struct CopyStep {
  fs::path from;
  fs::path to;
  std::optional<std::string> failure;
};

// Walks `source` as a recursive copy does, making the folders on the way, and
// lists the file copies in walk order and the target folders. A failure of
// the walk is the last step.
bool plan_copy(const fs::path& source, const fs::path& target, std::vector<CopyStep>& steps,
               std::vector<fs::path>& folders) {
  const auto fail = [&steps](std::string message) {
    steps.push_back({{}, {}, std::move(message)});
    return false;
  };
  std::error_code error;
  if (!something_at(target)) {
    fs::create_directories(target, error);
    if (error) return fail("failed to create target directory: " + error.message());
  }
  folders.push_back(target);
  fs::directory_iterator entries(source, error);
  if (error) return fail("failed to read source directory: " + error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::path counterpart = target / entries->path().filename();
    std::error_code unknown_kind;
    if (entries->is_directory(unknown_kind) && !entries->is_symlink(unknown_kind)) {
      if (!plan_copy(entries->path(), counterpart, steps, folders)) return false;
    } else {
      steps.push_back({entries->path(), counterpart, std::nullopt});
    }
  }
  if (error) return fail("failed to read directory entry: " + error.message());
  return true;
}

}  // namespace

void BundleRenamer::rename(const fs::path& from, const fs::path& to, std::error_code& error) const {
  platform::rename_path(from, to, error);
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
  std::vector<fs::path> folders;
  plan_copy(source, target, steps, folders);
  auto copied = run_in_index_order(
      steps.size(), threads, [&steps](unsigned, std::size_t index) -> std::expected<void, std::string> {
        const CopyStep& step = steps[index];
        if (step.failure) return std::unexpected(*step.failure);
        if (auto copied = platform::copy_file(step.from, step.to); !copied) {
          return std::unexpected("failed to copy file " + platform::path_text(step.from) + ": " +
                                 copied.error());
        }
        platform::start_flush_to_disk(step.to);
        return {};
      });
  if (!copied) return copied;
  // Waited for only once everything is copied and on its way to the disk: a
  // flush right after each copy would wait for the disk once per file.
  auto flushed = run_in_index_order(
      steps.size(), threads, [&steps](unsigned, std::size_t index) -> std::expected<void, std::string> {
        if (auto done = platform::flush_file_to_disk(steps[index].to); !done) {
          return std::unexpected("failed to flush staged bundle to disk: " + done.error());
        }
        return {};
      });
  if (!flushed) return flushed;
  for (const fs::path& folder : folders) {
    if (auto done = platform::flush_folder_to_disk(folder); !done) {
      return std::unexpected("failed to flush staged bundle to disk: " + done.error());
    }
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> place_bundles(const fs::path& extraction_folder,
                                                                   const BundleRenamer& renamer) {
  auto target_folder = store::resolve_vst3_target_folder();
  if (!target_folder) return std::unexpected(target_folder.error());
  std::vector<fs::path> bundles;
  if (auto found = find_bundles(extraction_folder, bundles); !found) return std::unexpected(found.error());
  // Each new copy is whole beside the bundle it replaces before that one goes.
  std::uint64_t needed = 0;
  for (const fs::path& bundle : bundles) needed += tree_size(bundle);
  if (auto room = ensure_free_space(*target_folder, needed); !room) {
    // A file system that is no place for files reports no free space either:
    // its refusal to make anything there is then the cause to tell.
    if (auto made = ensure_folder_can_be_made_in(*target_folder); !made) {
      return std::unexpected("failed to create target directory: " + made.error());
    }
    return std::unexpected(room.error());
  }
  std::vector<std::string> placed;
  for (const fs::path& bundle : bundles) {
    auto destination = place_bundle(bundle, *target_folder, renamer);
    if (!destination) return std::unexpected(destination.error());
    placed.push_back(std::move(*destination));
  }
  return placed;
}

}  // namespace brinmoor::install
