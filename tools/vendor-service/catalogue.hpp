#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vendor {

struct PlatformRelease {
  std::string version;
  bool beta_only = false;
};

// How a product's package is laid out, beside the bundles themselves.
struct PackageLayout {
  std::vector<std::string> bundle_names;  // each becomes "<name>.vst3"
  std::string top_folder;                 // folder the bundles sit in; empty for the archive root
  bool mac_metadata_folder = false;       // a "__MACOSX" mirror folder, as macOS archivers add
  bool carries_samples = false;           // the large package
  std::vector<std::string> subcategories;
};

struct Product {
  std::string product_id;
  std::string slug;
  std::string name;
  bool beta_only = false;
  std::vector<std::pair<std::string, PlatformRelease>> platforms;  // keyed like "windows_x64"
  PackageLayout layout;

  const PlatformRelease* release_for(std::string_view platform_key) const;
};

// The catalogue key of a platform: "windows-x64" becomes "windows_x64".
std::string catalogue_key(std::string_view platform);

std::vector<Product> demo_products();

nlohmann::ordered_json catalogue_json(const std::vector<Product>& products);

// The products on offer; versions can be published while the service runs.
class Catalogue {
 public:
  explicit Catalogue(std::vector<Product> initial);

  std::vector<Product> products() const;
  std::optional<Product> find_by_id(std::string_view product_id) const;
  std::optional<Product> find_by_slug(std::string_view slug) const;
  // Sets the release of one platform, adding the platform when the product had none.
  std::optional<Product> publish(std::string_view slug, std::string_view platform_key,
                                 PlatformRelease release);
  void reset();

 private:
  mutable std::mutex mutex_;
  const std::vector<Product> initial_;
  std::vector<Product> products_;
};

}  // namespace vendor
