#pragma once
// A real HTTP server on 127.0.0.1 (a free port) for the download tests.

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace brinmoor::testing {

class PackageServer {
 public:
  explicit PackageServer(const std::function<void(httplib::Server&)>& add_routes);
  ~PackageServer();
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brinmoor::testing
