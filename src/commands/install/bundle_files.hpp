#pragma once
// The record of a bundle's files: relative path, size and SHA-256 of each.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/store/install_records.hpp"

namespace brinmoor::install {

// Every regular file under `bundle`, in walk order, with "/" between names;
// links are not followed and not listed. The files are read on `threads`
// threads.
std::expected<std::vector<store::FileRecord>, std::string> bundle_files(const std::filesystem::path& bundle,
                                                                        unsigned threads = 1);

// bundle_files of each of `bundles`, in their order.
std::expected<std::vector<std::vector<store::FileRecord>>, std::string> files_of_bundles(
    const std::vector<std::filesystem::path>& bundles, unsigned threads);

// The size and SHA-256 (lower-case hexadecimal) of one file; no path.
std::expected<store::FileRecord, std::string> file_facts(const std::filesystem::path& file);

// The relative path of a file record as a path below `bundle`.
std::filesystem::path file_in_bundle(const std::filesystem::path& bundle, const std::string& relative);

}  // namespace brinmoor::install
