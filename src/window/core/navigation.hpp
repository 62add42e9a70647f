#pragma once
#include <string_view>

namespace brinmoor {

// Where the interface lives; the web view never leaves it.
inline constexpr std::string_view page_origin = "brinmoor://localhost";
inline constexpr std::string_view entry_address = "brinmoor://localhost/index.html";

enum class NavigationKind {
  in_view,     // the web view itself would go to the address
  new_window,  // a link or script asks for a new window
};

enum class NavigationVerdict {
  allow,            // stay in the view and load it
  open_externally,  // hand it to the system's default handler
  refuse,
};

// Only the program's own pages load in the view; web, mail and phone
// addresses meant for a new window go to the default handler; everything
// else is refused.
NavigationVerdict navigation_verdict(NavigationKind kind, std::string_view address);

}  // namespace brinmoor
