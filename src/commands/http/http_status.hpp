#pragma once
#include <string>

namespace brinmoor::http {

// "404 Not Found"; a code without a standard reason phrase gets
// "<unknown status code>" in place of the phrase.
std::string status_text(long code);

}  // namespace brinmoor::http
