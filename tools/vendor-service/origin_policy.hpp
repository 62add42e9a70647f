#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vendor {

inline constexpr std::string_view kManagerOrigin = "brinmoor://localhost";

// Which browser origins may call the service, and what their preflights may ask for.
class OriginPolicy {
 public:
  explicit OriginPolicy(const std::vector<std::string>& extra_origins);

  bool allows(std::string_view origin) const;
  // Access-Control-Request-Method and Access-Control-Request-Headers of a preflight.
  static bool allows_preflight(std::string_view method, std::string_view request_headers);

  const std::vector<std::string>& origins() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

}  // namespace vendor
