#pragma once
#include <nlohmann/json.hpp>

namespace brinmoor {

// Keys keep the order in which they are written: results and stored records
// have a fixed key order.
using Json = nlohmann::ordered_json;

}  // namespace brinmoor
