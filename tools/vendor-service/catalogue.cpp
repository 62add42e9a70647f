/*
 * Holds the product list that the service offers and turns it into JSON. Catalogue guards its list
 * with one mutex and hands out copies, so callers can go on using a product while another thread
 * publishes. It also keeps the list it started with, which reset brings back.
 */
#include "catalogue.hpp"

#include <algorithm>

namespace vendor {

// The pointer refers into this product's own platforms, so it is valid only while the product
// lives and that list is unchanged; nullptr means no release for the platform.
const PlatformRelease* Product::release_for(std::string_view platform_key) const {
  for (const auto& [key, release] : platforms) {
    if (key == platform_key) return &release;
  }
  return nullptr;
}

std::string catalogue_key(std::string_view platform) {
  std::string key(platform);
  std::ranges::replace(key, '-', '_');
  return key;
}

nlohmann::ordered_json catalogue_json(const std::vector<Product>& products) {
  auto plugins = nlohmann::ordered_json::array();
  for (const auto& product : products) {
    nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
    for (const auto& [key, release] : product.platforms) {
      nlohmann::ordered_json entry{{"version", release.version}};
      // betaOnly is written only when true, here and on the product below; its absence means
      // stable.
      if (release.beta_only) entry["betaOnly"] = true;
      platforms[key] = entry;
    }
    nlohmann::ordered_json item{
        {"productId", product.product_id}, {"slug", product.slug}, {"name", product.name}};
    if (product.beta_only) item["betaOnly"] = true;
    item["platforms"] = platforms;
    plugins.push_back(item);
  }
  return {{"plugins", plugins}};
}

// initial is copied first and moved second. This relies on initial_ being declared before
// products_, since members are initialised in declaration order.
Catalogue::Catalogue(std::vector<Product> initial) : initial_(initial), products_(std::move(initial)) {}

std::vector<Product> Catalogue::products() const {
  std::lock_guard lock(mutex_);
  return products_;
}

std::optional<Product> Catalogue::find_by_id(std::string_view product_id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(products_, product_id, &Product::product_id);
  if (found == products_.end()) return std::nullopt;
  return *found;
}

std::optional<Product> Catalogue::find_by_slug(std::string_view slug) const {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(products_, slug, &Product::slug);
  if (found == products_.end()) return std::nullopt;
  return *found;
}

// Replaces the whole release, beta flag included, and returns the updated copy. An unknown slug
// gives nullopt and changes nothing.
std::optional<Product> Catalogue::publish(std::string_view slug, std::string_view platform_key,
                                          PlatformRelease release) {
  std::lock_guard lock(mutex_);
  const auto product = std::ranges::find(products_, slug, &Product::slug);
  if (product == products_.end()) return std::nullopt;
  auto& platforms = product->platforms;
  const auto existing =
      std::ranges::find(platforms, platform_key, &std::pair<std::string, PlatformRelease>::first);
  if (existing != platforms.end()) {
    existing->second = std::move(release);
  } else {
    platforms.emplace_back(std::string(platform_key), std::move(release));
  }
  return *product;
}

void Catalogue::reset() {
  std::lock_guard lock(mutex_);
  products_ = initial_;
}

}  // namespace vendor
