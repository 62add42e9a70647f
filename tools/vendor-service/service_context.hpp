#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "catalogue.hpp"
#include "injections.hpp"
#include "manager_releases.hpp"
#include "options.hpp"
#include "origin_policy.hpp"
#include "package_shelf.hpp"
#include "release_signer.hpp"
#include "request_log.hpp"
#include "support_inbox.hpp"
#include "token_store.hpp"
#include "transfer_cuts.hpp"

namespace vendor {

// Everything the request handlers share. Each member guards itself.
struct ServiceContext {
  explicit ServiceContext(const Options& start_options);

  std::string base_url() const;
  // Back to the settings and catalogue of the start; logs and received messages are cleared.
  void reset();

  const Options options;
  const OriginPolicy origins;
  TokenStore tokens;
  Catalogue catalogue;
  PackageShelf packages;
  ManagerReleases releases;
  SupportInbox inbox;
  Injections injections;
  TransferCuts cuts;
  RequestLog requests;
  ReleaseSigner signer;
  std::atomic<ReleaseMode> release_mode;
  std::atomic<std::uint64_t> throttle_bytes_per_second;
  std::atomic<bool> offers_ranges{true};  // byte ranges and validators on downloads
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};
};

}  // namespace vendor
