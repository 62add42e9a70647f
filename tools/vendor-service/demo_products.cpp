#include "catalogue.hpp"

namespace vendor {

// Chosen so that the library view shows every kind of row: stable plug-ins, a
// beta-only product, a beta build for Windows, a product without a Windows
// release, a package with two bundles, a nested package with macOS archive
// metadata, and one large package.
std::vector<Product> demo_products() {
  return {
      {.product_id = "prd_aurora_reverb",
       .slug = "aurora-reverb",
       .name = "Aurora Reverb",
       .platforms = {{"windows_x64", {"1.4.2"}}, {"macos_arm64", {"1.4.2"}}},
       .layout = {.bundle_names = {"Aurora Reverb"}, .subcategories = {"Fx", "Reverb"}}},
      {.product_id = "prd_harrow_compressor",
       .slug = "harrow-compressor",
       .name = "Harrow Compressor",
       .platforms = {{"windows_x64", {"2.0.1"}}, {"macos_arm64", {"2.0.1"}}},
       .layout = {.bundle_names = {"Harrow Compressor", "Harrow Compressor Mono"},
                  .subcategories = {"Fx", "Dynamics"}}},
      {.product_id = "prd_tidewater_strings",
       .slug = "tidewater-strings",
       .name = "Tidewater Strings",
       .platforms = {{"windows_x64", {"2.1.0"}}, {"macos_arm64", {"2.1.0"}}},
       .layout = {.bundle_names = {"Tidewater Strings"},
                  .carries_samples = true,
                  .subcategories = {"Instrument", "Sampler"}}},
      {.product_id = "prd_fenwick_tape_echo",
       .slug = "fenwick-tape-echo",
       .name = "Fenwick Tape Echo",
       .platforms = {{"windows_x64", {"1.0.7"}}, {"macos_arm64", {"1.0.7"}}},
       .layout = {.bundle_names = {"Fenwick Tape Echo"},
                  .top_folder = "Fenwick Tape Echo/VST3",
                  .mac_metadata_folder = true,
                  .subcategories = {"Fx", "Delay"}}},
      {.product_id = "prd_lumen_eq",
       .slug = "lumen-eq",
       .name = "Lumen EQ",
       .platforms = {{"windows_x64", {"3.1.0", true}}, {"macos_arm64", {"3.0.4"}}},
       .layout = {.bundle_names = {"Lumen EQ"}, .subcategories = {"Fx", "EQ"}}},
      {.product_id = "prd_granite_chorus_beta",
       .slug = "granite-chorus-beta",
       .name = "Granite Chorus Beta",
       .beta_only = true,
       .platforms = {{"windows_x64", {"0.9.2", true}}, {"macos_arm64", {"0.9.2", true}}},
       .layout = {.bundle_names = {"Granite Chorus"}, .subcategories = {"Fx", "Modulation"}}},
      {.product_id = "prd_mosswood_synth",
       .slug = "mosswood-synth",
       .name = "Mosswood Synth",
       .platforms = {{"macos_arm64", {"1.0.3"}}},
       .layout = {.bundle_names = {"Mosswood Synth"}, .subcategories = {"Instrument", "Synth"}}},
      {.product_id = "prd_cinder_saturator",
       .slug = "cinder-saturator",
       .name = "Cinder Saturator",
       .platforms = {{"windows_x64", {"1.2.0"}}, {"macos_arm64", {"1.2.0"}}},
       .layout = {.bundle_names = {"Cinder Saturator"}, .subcategories = {"Fx", "Distortion"}}},
  };
}

}  // namespace vendor
