/*
 * Builds the fixed list of demo products. The helper product fills in the fields that every entry
 * has, and demo_products sets the rarer layout and beta flags on named products before it
 * assembles the list. The order of that list is the order in which catalogue_json writes the
 * plug-ins.
 */
#include <algorithm>

#include "catalogue.hpp"

namespace vendor {

namespace {

using Platforms = std::vector<std::pair<std::string, PlatformRelease>>;

PlatformRelease stable(std::string version) { return {std::move(version), false}; }
PlatformRelease beta(std::string version) { return {std::move(version), true}; }

// Makes a product with a default layout: bundles at the archive root, no macOS metadata, no
// samples, and not marked as beta.
Product product(std::string slug, std::string name, Platforms platforms, std::vector<std::string> bundles,
                std::vector<std::string> subcategories) {
  Product made;
  // The id is derived from the slug, so tidewater-strings becomes prd_tidewater_strings. This must
  // happen before slug is moved from below.
  made.product_id = "prd_" + slug;
  std::ranges::replace(made.product_id, '-', '_');
  made.slug = std::move(slug);
  made.name = std::move(name);
  made.platforms = std::move(platforms);
  made.layout.bundle_names = std::move(bundles);
  made.layout.subcategories = std::move(subcategories);
  return made;
}

}  // namespace

// Chosen so that the library view shows every kind of row: stable plug-ins, a
// beta-only product, a beta build for Windows, a product without a Windows
// release, a package with two bundles, a nested package with macOS archive
// metadata, and one large package.
std::vector<Product> demo_products() {
  auto strings = product("tidewater-strings", "Tidewater Strings",
                         {{"windows_x64", stable("2.1.0")}, {"macos_arm64", stable("2.1.0")}},
                         {"Tidewater Strings"}, {"Instrument", "Sampler"});
  strings.layout.carries_samples = true;

  auto echo = product("fenwick-tape-echo", "Fenwick Tape Echo",
                      {{"windows_x64", stable("1.0.7")}, {"macos_arm64", stable("1.0.7")}},
                      {"Fenwick Tape Echo"}, {"Fx", "Delay"});
  // Two levels deep, so an installer has to search below the archive root to find the bundle.
  echo.layout.top_folder = "Fenwick Tape Echo/VST3";
  echo.layout.mac_metadata_folder = true;

  // The bundle is called "Granite Chorus", without the "Beta" of the product name, so the one
  // cannot be derived from the other.
  auto chorus = product("granite-chorus-beta", "Granite Chorus Beta",
                        {{"windows_x64", beta("0.9.2")}, {"macos_arm64", beta("0.9.2")}}, {"Granite Chorus"},
                        {"Fx", "Modulation"});
  // The product's flag is separate from the flags of its releases; catalogue_json writes betaOnly
  // at both levels here. Lumen EQ below has only a beta Windows release, and the product itself
  // stays unmarked.
  chorus.beta_only = true;

  // Mosswood Synth has no windows_x64 entry, so release_for gives nullptr for that key.
  return {
      product("aurora-reverb", "Aurora Reverb",
              {{"windows_x64", stable("1.4.2")}, {"macos_arm64", stable("1.4.2")}}, {"Aurora Reverb"},
              {"Fx", "Reverb"}),
      product("harrow-compressor", "Harrow Compressor",
              {{"windows_x64", stable("2.0.1")}, {"macos_arm64", stable("2.0.1")}},
              {"Harrow Compressor", "Harrow Compressor Mono"}, {"Fx", "Dynamics"}),
      strings,
      echo,
      product("lumen-eq", "Lumen EQ", {{"windows_x64", beta("3.1.0")}, {"macos_arm64", stable("3.0.4")}},
              {"Lumen EQ"}, {"Fx", "EQ"}),
      chorus,
      product("mosswood-synth", "Mosswood Synth", {{"macos_arm64", stable("1.0.3")}}, {"Mosswood Synth"},
              {"Instrument", "Synth"}),
      product("cinder-saturator", "Cinder Saturator",
              {{"windows_x64", stable("1.2.0")}, {"macos_arm64", stable("1.2.0")}}, {"Cinder Saturator"},
              {"Fx", "Distortion"}),
  };
}

}  // namespace vendor
