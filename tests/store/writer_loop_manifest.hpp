#pragma once
// The two manifests that manifest-writer-loop alternates between: large
// enough that writing one takes a while, so kills land in the middle of it.

#include <string>

#include "commands/store/installed_manifest.hpp"

namespace brinmoor::testing {

inline store::InstalledManifest writer_loop_manifest(int generation) {
  store::InstalledPluginRecord record{.plugin_slug = "alpha",
                                      .version = std::to_string(generation),
                                      .installed_at = "2024-05-01T10:00:00.000Z",
                                      .install_paths = {},
                                      .package_path = "/cache/alpha.zip",
                                      .beta_only = generation % 2 == 0};
  for (int i = 0; i < 5000; ++i) {
    record.install_paths.push_back("C:\\Program Files\\Common Files\\VST3\\Generation " +
                                   std::to_string(generation) + " Bundle " + std::to_string(i) + ".vst3");
  }
  return {record};
}

}  // namespace brinmoor::testing
