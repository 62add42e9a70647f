/*
 * Issues pairs of access and refresh tokens and looks up the account behind them, all in memory.
 * Each public method here takes the mutex for its whole run, so a refresh token can be exchanged
 * only once even when two requests present it together. A lifetime changed later affects only
 * tokens issued after it.
 */
#include "token_store.hpp"

#include <openssl/rand.h>

#include <array>

#include "text.hpp"

namespace vendor {

namespace {

std::string random_token(std::string_view prefix) {
  std::array<unsigned char, 24> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  return concat(prefix, hex_lower(bytes.data(), bytes.size()));
}

}  // namespace

// The caller must hold mutex_. It is not recursive, so refresh calls this method and not issue,
// which would lock it again.
TokenPair TokenStore::issue_locked(const std::string& email) {
  TokenPair pair{random_token("bat_"), random_token("brt_")};
  access_[pair.access_token] = {email, Clock::now() + std::chrono::seconds(ttl_seconds_.load())};
  refresh_[pair.refresh_token] = email;
  issued_.push_back(pair);
  return pair;
}

TokenPair TokenStore::issue(const std::string& email) {
  std::lock_guard lock(mutex_);
  return issue_locked(email);
}

std::expected<std::pair<TokenPair, std::string>, std::string> TokenStore::refresh(
    const std::string& refresh_token) {
  std::lock_guard lock(mutex_);
  const auto found = refresh_.find(refresh_token);
  if (found == refresh_.end()) return std::unexpected("Invalid refresh token");
  // Copied before the erase, which destroys the string in the map.
  const std::string email = found->second;
  refresh_.erase(found);
  return std::pair{issue_locked(email), email};
}

std::expected<std::string, std::string> TokenStore::account_of(const std::string& access_token) {
  std::lock_guard lock(mutex_);
  const auto found = access_.find(access_token);
  if (found == access_.end()) return std::unexpected("Invalid access token");
  if (Clock::now() >= found->second.expires_at) {
    // The first late lookup answers "expired"; with the entry gone, later ones answer "invalid".
    access_.erase(found);
    return std::unexpected("Access token expired");
  }
  return found->second.email;
}

void TokenStore::expire_access_tokens() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // The entries stay in the map, and account_of compares with >=, so the next lookup already
  // reports expiry.
  for (auto& [token, grant] : access_) grant.expires_at = now;
}

void TokenStore::revoke_refresh_tokens() {
  std::lock_guard lock(mutex_);
  refresh_.clear();
}

std::vector<TokenPair> TokenStore::issued() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

}  // namespace vendor
