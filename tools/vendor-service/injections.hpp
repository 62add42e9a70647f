#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vendor {

// Service endpoints whose next answers a test can replace.
enum class Endpoint {
  login,
  refresh,
  catalogue,
  download_request,
  support,
  manager_latest,
  manager_version,
  package
};

std::optional<Endpoint> parse_endpoint(std::string_view name);
std::string_view endpoint_name(Endpoint endpoint);
std::vector<std::string_view> endpoint_names();

// One replaced answer: a status with a body (JSON, text, or raw bytes that
// need not be UTF-8), or for packages a download whose
// bytes no longer match the published digest.
struct Injection {
  int status = 500;
  std::optional<nlohmann::ordered_json> body;  // text is sent as text/plain, anything else as JSON
  std::optional<std::string> raw_body;         // bytes sent as they are, labelled as JSON
  bool corrupt = false;
};

// Answers queued for the next requests of each endpoint, used up one per request.
class Injections {
 public:
  void add(Endpoint endpoint, const Injection& injection, int times);
  std::optional<Injection> take(Endpoint endpoint);
  nlohmann::ordered_json pending_json() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<Endpoint, std::deque<Injection>> queued_;
};

}  // namespace vendor
