/*
 * Builds the shared state from the start options and can return it to them later. The options are
 * kept unchanged for this, since tests may alter the live settings.
 */
#include "service_context.hpp"

#include "text.hpp"

namespace vendor {

ServiceContext::ServiceContext(const Options& start_options)
    : options(start_options),
      origins(start_options.extra_origins),
      tokens(start_options.token_ttl_seconds),
      catalogue(demo_products()),
      packages(start_options.data_dir, start_options.big_package_mb),
      inbox(start_options.data_dir),
      release_mode(start_options.release),
      throttle_bytes_per_second(start_options.throttle_bytes_per_second) {}

std::string ServiceContext::base_url() const { return concat("http://127.0.0.1:", port.load()); }

// Leaves the packages, releases, port and stop flag alone, so a running server keeps its address.
// The members are reset one after another, not under a common lock.
void ServiceContext::reset() {
  tokens.set_ttl_seconds(options.token_ttl_seconds);
  catalogue.reset();
  inbox.clear();
  injections.clear();
  cuts.clear();
  requests.clear();
  release_mode = options.release;
  throttle_bytes_per_second = options.throttle_bytes_per_second;
  offers_ranges = true;
  signer.mode = StatementMode::signed_demo;
}

}  // namespace vendor
