/*
 * Decides what happens to an address the web view is asked to open, from the kind of request and
 * the address text alone.
 */
#include "window/core/navigation.hpp"

#include <string>

#include "lib/app_commands.hpp"

namespace brinmoor {
namespace {

bool is_own_page(std::string_view address) {
  // The slash after the origin is required, so a host that merely begins with "localhost" does not
  // count as the program's own.
  return address.starts_with(page_origin) && address.substr(page_origin.size()).starts_with('/');
}

bool is_external_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://") ||
         address.starts_with("mailto:") || address.starts_with("tel:");
}

}  // namespace

NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view address) {
  switch (kind) {
    case NavigationKind::in_view:
      return is_own_page(address) ? NavigationVerdict::allow : NavigationVerdict::refuse;
    case NavigationKind::new_window:
      return is_external_address(address) && is_openable_address(std::string(address))
                 ? NavigationVerdict::open_externally
                 : NavigationVerdict::refuse;
  }
  // Reached only for a value outside the enumerators.
  return NavigationVerdict::refuse;
}

}  // namespace brinmoor
