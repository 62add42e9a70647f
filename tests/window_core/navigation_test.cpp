// Where the web view may go, for every kind of navigation.

#include <gtest/gtest.h>

#include "window/core/navigation.hpp"

namespace brinmoor {
namespace {

TEST(NavigationVerdict, KeepsTheViewOnItsOriginAndSendsOnlyOpenableAddressesOut) {
  using enum NavigationKind;
  using enum NavigationVerdict;
  struct Case {
    NavigationKind kind;
    std::string_view address;
    NavigationVerdict verdict;
    // Printed only when the row fails, so it says what the row stands for.
    const char* reason;
  };
  for (const Case& c : {
           Case{in_view, "brinmoor://localhost/index.html", allow, "the entry page"},
           Case{in_view, "brinmoor://localhost/library?tab=2#top", allow, "an interface route"},
           Case{in_view, "brinmoor://localhost", refuse, "no path: not a page of ours as written"},
           Case{in_view, "brinmoor://localhost.evil.test/", refuse, "a host that only starts like ours"},
           Case{in_view, "brinmoor://localhostx/", refuse, "another host on our scheme"},
           Case{in_view, "brinmoor://other/index.html", refuse, "another host"},
           Case{in_view, "https://vendor.test/account", refuse, "the web, even the vendor's"},
           Case{in_view, "http://127.0.0.1:8787/", refuse, "the vendor service itself"},
           Case{in_view, "file:///C:/Windows/win.ini", refuse, "local files"},
           Case{in_view, "about:blank", refuse, "a blank page"},
           Case{in_view, "data:text/html,<b>x</b>", refuse, "a data address"},
           Case{in_view, "javascript:alert(1)", refuse, "script addresses"},
           Case{in_view, "", refuse, "nothing"},
           Case{new_window, "https://vendor.test/help", open_externally, "a web page"},
           Case{new_window, "http://vendor.test/help", open_externally, "plain http too"},
           Case{new_window, "mailto:support@vendor.test", open_externally, "mail"},
           Case{new_window, "tel:0123456", open_externally, "phone"},
           Case{new_window, "https://", refuse, "a web address without a host"},
           Case{new_window, "mailto:", refuse, "mail without an address"},
           Case{new_window, "brinmoor://localhost/index.html", refuse,
                "our own page never in a second window"},
           Case{new_window, "file:///C:/Windows/System32/calc.exe", refuse, "programs and files"},
           Case{new_window, "ms-settings:privacy", refuse, "other system handlers"},
           Case{new_window, "javascript:alert(1)", refuse, "script addresses"},
       }) {
    // EXPECT rather than ASSERT: a wrong row does not stop the loop, so one run shows every
    // address whose verdict changed.
    EXPECT_EQ(navigation_verdict(c.kind, c.address), c.verdict) << c.reason << ": " << c.address;
  }
}

}  // namespace
}  // namespace brinmoor
