#pragma once
// What the manager knows about installed bundles beyond the manifest, kept in
// "install_records.json" beside it: each placed bundle's files (relative
// path, size, SHA-256), the previous version kept of a plug-in, its hold,
// and the digest and release statement of each saved package. The layout is in
// docs/ARCHITECTURE.md ("The install records").

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"

namespace brinmoor::store {

struct FileRecord {
  std::string path;  // relative to the bundle, "/" between names
  std::uint64_t size = 0;
  std::string sha256;
};

// A bundle moved aside by an install or kept as a previous version: where it
// is kept, where it was installed and the files recorded for it then.
struct KeptBundle {
  std::string install_path;
  std::string kept_path;
  std::vector<FileRecord> files;
};

struct KeptVersion {
  std::string version;
  std::string package_path;
  std::vector<KeptBundle> bundles;
};

// A replaced bundle waiting for the manifest record of the install that
// replaced it: kept as the previous version when that install is newer.
struct IncomingBundle {
  std::string version;
  std::string package_path;
  KeptBundle bundle;
};

struct PluginKeep {
  std::optional<KeptVersion> previous;
  std::optional<std::string> held_at;
};

// The release statement a saved package came with, the texts as the vendor
// sent them.
struct PackageStatement {
  std::string statement;
  std::string signature;
};

struct InstallRecords {
  std::map<std::string, std::vector<FileRecord>> bundles;  // by installed bundle path
  std::map<std::string, IncomingBundle> incoming;          // by installed bundle path
  std::map<std::string, PluginKeep> plugins;               // by manifest slug
  std::map<std::string, std::string> packages;             // package path -> SHA-256
  std::map<std::string, PackageStatement> statements;      // package path -> its statement
};

Json records_json(const InstallRecords& records);
std::expected<InstallRecords, std::string> records_from_json(const Json& value);

// A missing file is the empty record.
std::expected<InstallRecords, std::string> read_records();

// Reads, changes and writes the records durably, in turns with every other
// change of them in this process and in others. A file that cannot be read
// is started afresh: it holds facts the manager can learn again, not the
// user's choices.
std::expected<void, std::string> change_records(const std::function<void(InstallRecords&)>& change);

// LocalAppData/<identifier>/kept, where replaced bundles are kept.
std::expected<std::string, std::string> kept_versions_folder();

// Removes the folder a kept bundle was given (its parent, made for it alone).
void remove_kept_bundle(const KeptBundle& bundle);

// Settles the replaced bundles of the paths `install_paths` now installed at
// `version` for `plugin_slug`: those of an older version become the plug-in's
// previous version (replacing the one kept before), the others are removed.
// A hold at another version ends.
std::expected<void, std::string> settle_incoming(const std::string& plugin_slug, const std::string& version,
                                                 const std::vector<std::string>& install_paths);

// Drops what the records hold of an uninstalled plug-in and removes its kept
// version.
std::expected<void, std::string> forget_plugin(const std::string& plugin_slug,
                                               const std::vector<std::string>& install_paths);

}  // namespace brinmoor::store
