#pragma once
#include <string>

namespace brinmoor {

// The web view the window shows the interface in, as its host finds it at
// start ("WebKitGTK 2.42.5", "WebView2 120.0.2210.91"); until a host sets
// it, as in the headless runner, "none (no window)".
void set_web_view_version(std::string version);
std::string web_view_version();

}  // namespace brinmoor
