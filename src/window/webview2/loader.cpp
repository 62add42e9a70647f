/*
 * Loads WebView2Loader.dll from the program's own folder and looks up the two functions the window
 * host needs. load_loader must succeed first, as installed_runtime_version calls through the
 * pointers it returns. Failures come back as text.
 */
#include "window/webview2/loader.hpp"

#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::webview2 {
namespace {

// `Function` is not checked against the export, so callers take it from the matching Loader field
// with decltype.
template <typename Function>
std::expected<Function, std::string> entry_point(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) return std::unexpected(std::string("WebView2Loader.dll has no ") + name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

std::expected<Loader, std::string> load_loader() {
  auto program = platform::current_exe_path();
  if (!program) return std::unexpected(program.error());
  auto folder = platform::win32::widen_for_call(*program);
  if (!folder) return std::unexpected(folder.error());
  // Keeps the last backslash: `C:\Apps\manager.exe` becomes `C:\Apps\`. The path must contain one,
  // because npos + 1 is 0 and would erase it all.
  folder->erase(folder->find_last_of(L'\\') + 1);
  const std::wstring dll = *folder + L"WebView2Loader.dll";
  // Only the copy beside the program, never one found on the search path.
  const HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    return std::unexpected("WebView2Loader.dll could not be loaded: " + platform::win32::last_error_text());
  // Filled in only once both lookups have succeeded, so a returned Loader has no null pointer. The
  // module is not freed, which keeps the pointers valid.
  Loader loader;
  auto create =
      entry_point<decltype(loader.create_environment)>(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!create) return std::unexpected(create.error());
  auto version =
      entry_point<decltype(loader.runtime_version)>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (!version) return std::unexpected(version.error());
  loader.create_environment = *create;
  loader.runtime_version = *version;
  return loader;
}

std::expected<std::string, std::string> installed_runtime_version(const Loader& loader) {
  LPWSTR version = nullptr;
  // The null folder asks for the installed runtime rather than one at a given path.
  const HRESULT result = loader.runtime_version(nullptr, &version);
  if (FAILED(result) || version == nullptr) {
    if (version != nullptr) CoTaskMemFree(version);
    return std::unexpected("no WebView2 runtime is installed (" +
                           platform::win32::error_text(static_cast<DWORD>(result)) + ")");
  }
  auto text = platform::win32::narrow(version);
  CoTaskMemFree(version);
  // A version that cannot be converted still means a runtime was found, so this is not an error.
  return text.value_or("unknown");
}

}  // namespace brinmoor::webview2
