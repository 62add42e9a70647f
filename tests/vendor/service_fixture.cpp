/*
 * Runs a vendor service inside the test process and wraps the HTTP calls the tests make to it. A
 * test creates a TempFolder, turns its path into options, starts a RunningService with them and
 * talks to it through client(). The folder has to be declared before the service, so that the
 * service stops before its data is removed. Sign-in, control calls and download requests all go
 * through post_json, and body_of turns their results into JSON without throwing on a bad body.
 */
#include "service_fixture.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vendor_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brinmoor-vendor-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string itself, so path_ can be set only after the
  // call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal through its argument; a destructor must not
  // let an exception out.
  std::filesystem::remove_all(path_, ignored);
}

vendor::Options test_options(const std::filesystem::path& data_dir) {
  vendor::Options options;
  // Port 0 lets the system pick a free port. The real number is known only after bind(), which
  // RunningService keeps in port_.
  options.port = 0;
  options.data_dir = data_dir;
  options.big_package_mb = 1;
  return options;
}

RunningService::RunningService(const vendor::Options& options) {
  auto prepared = vendor::VendorService::prepare(options);
  if (!prepared) throw std::runtime_error("prepare failed: " + prepared.error());
  service_ = std::move(*prepared);
  // Binding comes before the thread starts, so the port is known once the constructor returns, and
  // a failure is thrown to the test while there is no thread to join.
  const auto port = service_->bind();
  if (!port) throw std::runtime_error("bind failed: " + port.error());
  port_ = *port;
  runner_ = std::thread([this] { service_->run(); });
}

RunningService::~RunningService() {
  // stop() has to come first, because join() waits until run() returns. Destroying a thread that
  // was not joined would end the process.
  service_->stop();
  runner_.join();
}

httplib::Client RunningService::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  return client;
}

Tokens sign_in(httplib::Client& client) {
  const auto result = post_json(client, "/api/auth/login",
                                {{"email", vendor::kDefaultEmail}, {"password", vendor::kDefaultPassword}});
  // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. After a
  // refusal the code goes on and returns empty tokens.
  EXPECT_TRUE(result && result->status == 200) << "sign-in was refused";
  const Json body = body_of(result);
  if (!body.is_object() || !body.contains("accessToken")) return {};
  return {body["accessToken"].get<std::string>(), body["refreshToken"].get<std::string>()};
}

httplib::Headers bearer(const std::string& access_token) {
  return {{"Authorization", "Bearer " + access_token}};
}

httplib::Headers with_origin(const std::string& origin) { return {{"Origin", origin}}; }

Json body_of(const httplib::Result& result) {
  // A request that got no response ends like a body that is not JSON. is_object() is false for
  // both, which sign_in relies on.
  if (!result) return Json(Json::value_t::discarded);
  return Json::parse(result->body, nullptr, false);
}

httplib::Result post_json(httplib::Client& client, const std::string& path, const Json& body,
                          const httplib::Headers& headers) {
  return client.Post(path.c_str(), headers, body.dump(), "application/json");
}

httplib::Result control(httplib::Client& client, const std::string& action, const Json& body) {
  return post_json(client, "/__control/" + action, body);
}

Json request_download(httplib::Client& client, const std::string& product_id) {
  const Tokens tokens = sign_in(client);
  const auto result = post_json(client, "/api/downloads/request",
                                {{"productId", product_id}, {"platform", "windows-x64"}, {"betaOnly", false}},
                                bearer(tokens.access));
  EXPECT_TRUE(result && result->status == 200) << "download request for " << product_id << " refused";
  return body_of(result);
}

// Computed here rather than with the service's own helper, so a wrong digest
// on the service's side cannot hide.
std::string sha256_of(const std::string& bytes) {
  // The buffer fits the longest digest OpenSSL knows; length tells how many bytes SHA-256 filled,
  // 32, which gives 64 hex digits.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits and the closing zero. "%02x" keeps the leading zero, so byte 10 becomes "0a" and
    // not "a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace vendor_test
