/*
 * Keeps one process-wide text behind a mutex; reading returns a copy made under the lock, never a
 * reference.
 */
#include "lib/web_view_version.hpp"

#include <mutex>
#include <utility>

namespace brinmoor {
namespace {

std::mutex guard;
std::string current = "none (no window)";

}  // namespace

void set_web_view_version(std::string version) {
  std::lock_guard lock(guard);
  current = std::move(version);
}

std::string web_view_version() {
  std::lock_guard lock(guard);
  return current;
}

}  // namespace brinmoor
