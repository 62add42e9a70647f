#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {

// The C runtime's argv is in the ANSI code page, which cannot hold every
// name; the command line itself is UTF-16.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    ::LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> arguments;
  for (int index = 0; index < count; ++index) {
    auto text = win32::narrow(wide[index]);
    arguments.push_back(text ? std::move(*text) : std::string(argv[index]));
  }
  ::LocalFree(wide);
  return arguments;
}

}  // namespace brinmoor::platform
