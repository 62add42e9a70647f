/*
 * Answers two questions about the machine: where the user's Downloads folder is, and which system
 * the program runs on. The system text is put together from parts, and the version number or the
 * Wine mark is left out when ntdll does not export the function that would supply it.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

// ntdll's own exports, found at run time: RtlGetVersion tells the true version
// where GetVersionEx answers by the manifest, and wine_get_version exists only
// under Wine.
template <class Function>
Function ntdll_function(const char* name) {
  // This takes no reference on the module, so there is nothing to release afterwards.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // The step through a plain function pointer type keeps compilers from warning about a cast
  // between unrelated signatures. A name that is not exported stays null, which callers test for.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, name)));
}

std::string architecture() {
  // The native call matters for a 32-bit process on 64-bit Windows, where GetSystemInfo would
  // describe the emulated processor.
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "arm64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown architecture";
  }
}

}  // namespace

std::expected<std::string, std::string> downloads_dir() {
  wchar_t* folder = nullptr;
  // The flag skips the check that the folder exists, so a returned path may still have to be
  // created.
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    return std::unexpected("the Downloads folder is unknown: " +
                           win32::error_text(static_cast<DWORD>(result)));
  }
  // Converted before the buffer is freed. `text` owns its own characters, so both outcomes below
  // can use it afterwards.
  auto text = win32::narrow(folder);
  ::CoTaskMemFree(folder);
  if (!text) return std::unexpected(std::string("the Downloads folder is not valid Unicode"));
  return *text;
}

std::string os_version() {
  std::string text = "Windows";
  using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  if (const auto get_version = ntdll_function<GetVersionFunction>("RtlGetVersion")) {
    OSVERSIONINFOW version{};
    // RtlGetVersion reads this size to tell which structure it was given, so it must be set before
    // the call.
    version.dwOSVersionInfoSize = sizeof(version);
    // Zero is STATUS_SUCCESS. Major 10, minor 0 and build 19045 on an x64 machine give "Windows
    // 10.0.19045 x64".
    if (get_version(&version) == 0) {
      text.append(" ")
          .append(std::to_string(version.dwMajorVersion))
          .append(".")
          .append(std::to_string(version.dwMinorVersion))
          .append(".")
          .append(std::to_string(version.dwBuildNumber));
    }
  }
  text.append(" ").append(architecture());
  using WineVersionFunction = const char*(CDECL*)();
  if (const auto wine_version = ntdll_function<WineVersionFunction>("wine_get_version")) {
    text.append(" (Wine ").append(wine_version()).append(")");
  }
  return text;
}

}  // namespace brinmoor::platform
