#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace brinmoor {

// Keys keep the order in which they are written: results and stored records
// have a fixed key order.
using Json = nlohmann::ordered_json;

// The text of a value as it leaves the host for the page or the runner's
// output: compact, and valid UTF-8 whatever bytes its strings hold. Error
// texts quote servers, files and the system, so the bytes are not trusted;
// each invalid part becomes U+FFFD, as to_valid_utf8 does.
inline std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brinmoor
