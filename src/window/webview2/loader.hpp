#pragma once
#include <expected>
#include <string>

#include "window/webview2/sdk.hpp"

namespace brinmoor::webview2 {

// The entry points of WebView2Loader.dll, which lies beside the program and
// finds the installed WebView2 runtime.
struct Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version = nullptr;
};

std::expected<Loader, std::string> load_loader();

// The version of the installed WebView2 runtime, or why there is none.
std::expected<std::string, std::string> installed_runtime_version(const Loader& loader);

}  // namespace brinmoor::webview2
