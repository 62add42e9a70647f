#pragma once
#include "window/webview2/com.hpp"
#include "window/webview2/sdk.hpp"

namespace brinmoor::webview2 {

// The options the web view's environment is created with: the SDK's target
// version and the brinmoor scheme, registered as secure and with a host
// ("brinmoor://localhost/"), so the page has the same origin as on Linux.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace brinmoor::webview2
