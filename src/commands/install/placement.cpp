#include "commands/install/placement.hpp"

#include <optional>

#include "commands/install/cache_paths.hpp"
#include "commands/install/free_space.hpp"
#include "commands/install/named_locks.hpp"
#include "commands/install/ordered_work.hpp"
#include "commands/store/install_locations.hpp"
#include "lib/utf8.hpp"
#include "platform/disk_sync.hpp"
#include "platform/file_copy.hpp"
#include "platform/files.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "platform/volumes.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

// Something there of any kind, a link to nowhere included.
bool something_at(const fs::path& path) { return platform::entry_kind(path) != platform::EntryKind::none; }

// Empties the way for a fresh copy: a leftover of an interrupted placement.
std::expected<void, std::string> clear_leftover(const fs::path& path, const std::string& failure) {
  if (!something_at(path)) return {};
  std::error_code error;
  platform::remove_tree(path, error);
  if (error) return std::unexpected(failure + ": " + error.message());
  return {};
}

std::expected<std::string, std::string> place_bundle(const fs::path& bundle, const fs::path& target_folder,
                                                     const BundleRenamer& renamer,
                                                     const ReplacedBundleKeeper& keeper, StageTimes* times) {
  const fs::path name = bundle.filename();
  if (name.empty()) return std::unexpected("invalid plugin bundle filename");
  const fs::path destination = target_folder / name;
  const SwapPaths paths = swap_paths(destination);
  if (auto prepared = prepare_swap(paths, renamer); !prepared) return std::unexpected(prepared.error());
  if (auto copied = copy_tree(bundle, paths.staging, 2, times); !copied)
    return std::unexpected(copied.error());
  const StageTimer swap(times, "swap");
  if (auto swapped = swap_into_place(paths.staging, paths, renamer, IncomingOnFailure::remove); !swapped) {
    return std::unexpected(swapped.error());
  }
  finish_swap(paths, keeper);
  return platform::path_text(destination);
}

// One file to copy, or the failure that ended the walk at that point.
struct CopyStep {
  fs::path from;
  fs::path to;
  std::optional<std::string> failure;
  bool regular_file = false;  // one that may get a further name instead
};

// Walks `source` as a recursive copy does, making the folders on the way, and
// lists the file copies in walk order and the target folders. A failure of
// the walk is the last step.
void plan_copy(const fs::path& source, const fs::path& target, std::vector<CopyStep>& steps,
               std::vector<fs::path>& folders) {
  // The target with the parents it lacks; the folders inside it one by one,
  // each in a parent just made.
  const auto make_folder = [&](const fs::path& folder) {
    std::error_code error;
    if (folders.empty() && !something_at(folder)) platform::create_folders(folder, error);
    if (!folders.empty()) platform::create_folder(folder, error);
    if (error) {
      steps.push_back({{}, {}, "failed to create target directory: " + error.message(), false});
      return false;
    }
    folders.push_back(folder);
    return true;
  };
  if (!make_folder(target)) return;
  // Entries are named by appending to the source's path, so the same
  // appended to the target's names the counterpart.
  const std::size_t source_length = source.native().size();
  const auto counterpart = [&](const fs::path& entry) {
    auto rest = entry.native().substr(source_length);
    if (!rest.starts_with(fs::path::preferred_separator))
      rest.insert(rest.begin(), fs::path::preferred_separator);
    return fs::path(target.native() + rest);
  };
  const std::error_code error = platform::walk_tree(
      source, {.before = [&](const platform::FolderEntry& entry) {
        if (entry.kind != platform::EntryKind::folder) {
          steps.push_back(
              {entry.path, counterpart(entry.path), std::nullopt, entry.kind == platform::EntryKind::file});
          return platform::Visit::go_on;
        }
        return make_folder(counterpart(entry.path)) ? platform::Visit::go_on : platform::Visit::stop;
      }});
  if (error) steps.push_back({{}, {}, "failed to read source directory: " + error.message(), false});
}

}  // namespace

void BundleRenamer::rename(const fs::path& from, const fs::path& to, std::error_code& error) const {
  platform::rename_path(from, to, error);
}

void ReplacedBundleKeeper::keep(const fs::path&, const fs::path&) const {}

SwapPaths swap_paths(const fs::path& destination) {
  const std::string name_text = platform::path_text(destination.filename());
  const fs::path folder = destination.parent_path();
  return {destination, folder / platform::utf8_path("." + name_text + ".bm-install-tmp"),
          folder / platform::utf8_path("." + name_text + ".bm-install-old")};
}

std::expected<void, std::string> prepare_swap(const SwapPaths& paths, const BundleRenamer& renamer) {
  if (auto cleared = clear_leftover(paths.staging, "failed clearing stale staging bundle"); !cleared) {
    return std::unexpected(cleared.error());
  }
  // A backup without a bundle under its name is the only copy of the old
  // bundle, left by a placement that stopped between its two renames: it goes
  // back into place before anything else happens. Beside a bundle, it is a
  // leftover.
  std::error_code error;
  if (something_at(paths.backup) && !something_at(paths.destination)) {
    renamer.rename(paths.backup, paths.destination, error);
    if (error) return std::unexpected("failed restoring backup bundle: " + error.message());
  }
  return clear_leftover(paths.backup, "failed clearing stale backup bundle");
}

std::expected<void, std::string> swap_into_place(const fs::path& incoming, const SwapPaths& paths,
                                                 const BundleRenamer& renamer, IncomingOnFailure on_failure) {
  const auto discard_incoming = [&] {
    std::error_code ignored;
    if (on_failure == IncomingOnFailure::remove) platform::remove_tree(incoming, ignored);
  };
  const std::string in_use = platform::path_text(paths.destination.filename()) +
                             " is in use by another program (close your DAW and try again)";
  std::error_code error;
  if (something_at(paths.destination)) {
    renamer.rename(paths.destination, paths.backup, error);
    if (error) {
      if (platform::held_by_another_program(paths.destination, error)) {
        discard_incoming();
        return std::unexpected(in_use);
      }
      return std::unexpected("failed moving existing bundle aside: " + error.message());
    }
  }
  renamer.rename(incoming, paths.destination, error);
  if (error) {
    const bool held = platform::held_by_another_program(incoming, error);
    std::error_code ignored;
    if (something_at(paths.backup)) renamer.rename(paths.backup, paths.destination, ignored);
    discard_incoming();
    if (held) return std::unexpected(in_use);
    return std::unexpected("failed installing bundle into place: " + error.message());
  }
  return {};
}

void finish_swap(const SwapPaths& paths, const ReplacedBundleKeeper& keeper) {
  // The renames reach the disk before the old copy is moved or removed.
  (void)platform::flush_folder_to_disk(paths.destination.parent_path());
  if (something_at(paths.backup)) keeper.keep(paths.backup, paths.destination);
  // A backup that cannot be removed now is cleared by the next placement.
  std::error_code ignored;
  if (something_at(paths.backup)) platform::remove_tree(paths.backup, ignored);
}

std::expected<NamedLocks::Held, std::string> lock_bundle(const fs::path& destination) {
  static NamedLocks bundle_locks;
  auto lock_file = bundle_lock_file(destination);
  if (!lock_file) return std::unexpected("failed to lock bundle folder: " + lock_file.error());
  auto held = bundle_locks.acquire(platform::path_text(*lock_file), *lock_file);
  if (!held) return std::unexpected("failed to lock bundle folder: " + held.error());
  return held;
}

std::expected<void, std::string> find_bundles(const fs::path& folder, std::vector<fs::path>& bundles) {
  if (!something_at(folder)) return {};
  const std::error_code error =
      platform::walk_tree(folder, {.before = [&](const platform::FolderEntry& entry) {
                            if (entry.kind != platform::EntryKind::folder) return platform::Visit::go_on;
                            const std::u8string raw_name = entry.path.filename().u8string();
                            const std::string name(raw_name.begin(), raw_name.end());
                            const bool readable = is_valid_utf8(name);
                            if (readable && name.starts_with("__")) return platform::Visit::pass_by;
                            if (readable && name.ends_with(".vst3")) {
                              bundles.push_back(entry.path);
                              return platform::Visit::pass_by;
                            }
                            return platform::Visit::go_on;
                          }});
  if (error) return std::unexpected("failed to scan extraction tree: " + error.message());
  return {};
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target, unsigned threads,
                                           StageTimes* times) {
  StageTimer copying(times, "copy into staging");
  std::vector<CopyStep> steps;
  std::vector<fs::path> folders;
  plan_copy(source, target, steps, folders);
  auto copied = run_in_index_order(
      steps.size(), threads, [&steps](unsigned, std::size_t index) -> std::expected<void, std::string> {
        const CopyStep& step = steps[index];
        if (step.failure) return std::unexpected(*step.failure);
        // Only a file the copy could read is linked, so that what is placed,
        // and what fails, is what copying would place or fail at.
        if (step.regular_file && platform::InputFile::open(step.from) &&
            platform::link_file(step.from, step.to)) {
          platform::start_flush_to_disk(step.to);
          return {};
        }
        if (auto copied = platform::copy_file(step.from, step.to); !copied) {
          return std::unexpected("failed to copy file " + platform::path_text(step.from) + ": " +
                                 copied.error());
        }
        platform::start_flush_to_disk(step.to);
        return {};
      });
  if (!copied) return copied;
  copying.stop();
  const StageTimer flushing(times, "flush");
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
                                                                   const BundleRenamer& renamer,
                                                                   const ReplacedBundleKeeper& keeper,
                                                                   StageTimes* times) {
  std::vector<fs::path> bundles;
  if (auto found = find_bundles(extraction_folder, bundles); !found) return std::unexpected(found.error());
  return place_found_bundles(bundles, renamer, keeper, times);
}

std::expected<std::vector<std::string>, std::string> place_found_bundles(const std::vector<fs::path>& bundles,
                                                                         const BundleRenamer& renamer,
                                                                         const ReplacedBundleKeeper& keeper,
                                                                         StageTimes* times) {
  auto target_folder = store::resolve_vst3_target_folder();
  if (!target_folder) return std::unexpected(target_folder.error());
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
    auto held = lock_bundle(*target_folder / bundle.filename());
    if (!held) return std::unexpected(held.error());
    auto destination = place_bundle(bundle, *target_folder, renamer, keeper, times);
    if (!destination) return std::unexpected(destination.error());
    placed.push_back(std::move(*destination));
  }
  return placed;
}

}  // namespace brinmoor::install
