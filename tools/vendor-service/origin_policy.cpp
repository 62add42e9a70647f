/*
 * Decides which browser origins and preflight requests are let in. Origins are matched exactly,
 * case included, against the manager's own plus the extras, while header names in a preflight are
 * compared after trimming and lowering.
 */
#include "origin_policy.hpp"

#include <algorithm>
#include <cctype>
#include <ranges>

namespace vendor {

namespace {

std::string trimmed_lower(std::string_view text) {
  const auto not_space = [](unsigned char c) { return std::isspace(c) == 0; };
  const auto* const first = std::ranges::find_if(text, not_space);
  const auto* const last = std::ranges::find_if(text | std::views::reverse, not_space).base();
  std::string out;
  // For blank text first is the end and last the beginning, so the test must be < and not != to
  // give an empty string.
  for (const auto* it = first; it < last; ++it)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*it)));
  return out;
}

}  // namespace

OriginPolicy::OriginPolicy(const std::vector<std::string>& extra_origins) {
  origins_.emplace_back(kManagerOrigin);
  for (const auto& origin : extra_origins) {
    // allows looks at the list built so far, which drops repeated origins.
    if (!allows(origin)) origins_.push_back(origin);
  }
}

bool OriginPolicy::allows(std::string_view origin) const {
  return std::ranges::find(origins_, origin) != origins_.end();
}

bool OriginPolicy::allows_preflight(std::string_view method, std::string_view request_headers) {
  if (method != "GET" && method != "POST") return false;
  return std::ranges::all_of(request_headers | std::views::split(','), [](const auto header) {
    const std::string name = trimmed_lower(std::string_view(header.begin(), header.end()));
    // Empty names pass, so "content-type," is accepted.
    return name.empty() || name == "content-type" || name == "authorization";
  });
}

}  // namespace vendor
