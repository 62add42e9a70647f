#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vendor {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

// Access tokens live for the configured lifetime; refresh tokens until used
// (each refresh rotates it) or revoked.
class TokenStore {
 public:
  explicit TokenStore(int ttl_seconds) : ttl_seconds_(ttl_seconds) {}

  TokenPair issue(const std::string& email);
  std::expected<std::pair<TokenPair, std::string>, std::string> refresh(const std::string& refresh_token);
  // The account an access token belongs to, or why it is refused.
  std::expected<std::string, std::string> account_of(const std::string& access_token);

  void set_ttl_seconds(int seconds) { ttl_seconds_ = seconds; }
  int ttl_seconds() const { return ttl_seconds_; }
  void expire_access_tokens();
  void revoke_refresh_tokens();
  // Every pair issued since start, expired, rotated and revoked ones included,
  // so tests can look for them where they must not be.
  std::vector<TokenPair> issued() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct AccessGrant {
    std::string email;
    Clock::time_point expires_at;
  };

  TokenPair issue_locked(const std::string& email);

  std::atomic<int> ttl_seconds_;
  mutable std::mutex mutex_;
  std::map<std::string, AccessGrant> access_;
  std::map<std::string, std::string> refresh_;  // refresh token -> account
  std::vector<TokenPair> issued_;
};

}  // namespace vendor
