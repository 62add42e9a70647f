// hold_file PATH MILLISECONDS: opens PATH for reading without write or delete
// sharing, as a program still ending holds its own file, prints "held", and
// lets go after MILLISECONDS.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) {
    std::fputs("usage: hold_file PATH MILLISECONDS\n", stderr);
    return 2;
  }
  const HANDLE file = CreateFileW(arguments[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(arguments[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
