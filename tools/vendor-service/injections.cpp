/*
 * Keeps a first-in, first-out queue of replacement answers for each endpoint, and translates
 * between endpoints and their names. Control requests add answers and request handlers take them,
 * possibly on different threads, so each access to the queues holds the mutex.
 */
#include "injections.hpp"

#include <array>
#include <utility>

namespace vendor {

namespace {

// The single source for both directions of the name lookup. An Endpoint without a row here could
// not be parsed and would have an empty name.
constexpr std::array kEndpointNames{
    std::pair{Endpoint::login, std::string_view{"login"}},
    std::pair{Endpoint::refresh, std::string_view{"refresh"}},
    std::pair{Endpoint::catalogue, std::string_view{"catalogue"}},
    std::pair{Endpoint::download_request, std::string_view{"download-request"}},
    std::pair{Endpoint::support, std::string_view{"support"}},
    std::pair{Endpoint::manager_latest, std::string_view{"manager-latest"}},
    std::pair{Endpoint::manager_version, std::string_view{"manager-version"}},
    std::pair{Endpoint::package, std::string_view{"package"}},
};

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view name) {
  for (const auto& [endpoint, text] : kEndpointNames) {
    if (text == name) return endpoint;
  }
  return std::nullopt;
}

std::string_view endpoint_name(Endpoint endpoint) {
  for (const auto& [candidate, text] : kEndpointNames) {
    if (candidate == endpoint) return text;
  }
  return "";
}

std::vector<std::string_view> endpoint_names() {
  std::vector<std::string_view> names;
  names.reserve(kEndpointNames.size());
  for (const auto& entry : kEndpointNames) names.push_back(entry.second);
  return names;
}

// Appends behind answers already waiting, so differing injections are served in the order they
// were added.
void Injections::add(Endpoint endpoint, const Injection& injection, int times) {
  std::lock_guard lock(mutex_);
  auto& queue = queued_[endpoint];
  for (int i = 0; i < times; ++i) queue.push_back(injection);
}

// Removes the answer under the same lock that finds it, so two requests cannot both get it.
// nullopt means nothing is queued.
std::optional<Injection> Injections::take(Endpoint endpoint) {
  std::lock_guard lock(mutex_);
  const auto found = queued_.find(endpoint);
  if (found == queued_.end() || found->second.empty()) return std::nullopt;
  Injection next = std::move(found->second.front());
  found->second.pop_front();
  return next;
}

nlohmann::ordered_json Injections::pending_json() const {
  std::lock_guard lock(mutex_);
  auto pending = nlohmann::ordered_json::object();
  for (const auto& [endpoint, queue] : queued_) {
    // take leaves emptied queues in the map, so they are skipped here. Three logins queued and one
    // taken gives {"login": 2}.
    if (!queue.empty()) pending[std::string(endpoint_name(endpoint))] = queue.size();
  }
  return pending;
}

void Injections::clear() {
  std::lock_guard lock(mutex_);
  queued_.clear();
}

}  // namespace vendor
