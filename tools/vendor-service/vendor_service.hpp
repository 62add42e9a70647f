#pragma once

#include <expected>
#include <memory>
#include <string>

#include <httplib.h>

#include "options.hpp"
#include "service_context.hpp"

namespace vendor {

// The demo vendor service: the API, the package and installer downloads, the
// web site pages and the control endpoint, on 127.0.0.1.
class VendorService {
 public:
  // Creates the data folder and the package of every catalogue release.
  static std::expected<std::unique_ptr<VendorService>, std::string> prepare(const Options& options);

  // Binds 127.0.0.1 on the configured port, or a free one for port 0, and gives the port.
  std::expected<int, std::string> bind();
  // Serves until stop() is called from another thread.
  void run();
  void stop();

  ServiceContext& context() { return context_; }

 private:
  explicit VendorService(const Options& options);
  void add_routes();
  void record(const httplib::Request& req, const httplib::Response& res);

  ServiceContext context_;
  httplib::Server server_;
};

}  // namespace vendor
