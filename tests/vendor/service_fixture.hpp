#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "vendor_service.hpp"

namespace vendor_test {

using Json = nlohmann::json;

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Options for a test service: a free port, the given data folder and a 1 MB large package.
vendor::Options test_options(const std::filesystem::path& data_dir);

// The service running in this process on 127.0.0.1 until destroyed.
class RunningService {
 public:
  explicit RunningService(const vendor::Options& options);
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  int port() const { return port_; }
  httplib::Client client() const;

 private:
  std::unique_ptr<vendor::VendorService> service_;
  int port_ = 0;
  std::thread runner_;
};

struct Tokens {
  std::string access;
  std::string refresh;
};

// Signs in with the demo account; fails the calling test if that is refused.
Tokens sign_in(httplib::Client& client);

httplib::Headers bearer(const std::string& access_token);
httplib::Headers with_origin(const std::string& origin);

// The body of a response as JSON, or a discarded value when it is not JSON.
Json body_of(const httplib::Result& result);

httplib::Result post_json(httplib::Client& client, const std::string& path, const Json& body,
                          const httplib::Headers& headers = {});
httplib::Result control(httplib::Client& client, const std::string& action,
                        const Json& body = Json::object());

// Asks for a download of the product on windows-x64 with a fresh sign-in.
Json request_download(httplib::Client& client, const std::string& product_id);

std::string sha256_of(const std::string& bytes);

}  // namespace vendor_test
