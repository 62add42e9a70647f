// press_through SECONDS: goes through the installer's pages as a user who
// accepts every default would: presses the default button of the
// installer's window whenever it can be pressed, and OK on every message
// box (the started manager's too), printing one line for each, for SECONDS.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t installer_title[] = L"Brinmoor Audio Download Manager Setup";

std::string narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

BOOL CALLBACK visit(HWND window, LPARAM) {
  wchar_t type[16] = {};
  GetClassNameW(window, type, 16);
  if (std::wstring(type) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  const HWND message = GetDlgItem(window, 0xFFFF);
  if (message != nullptr && text_of(window) != installer_title) {
    std::printf("message box: %s\n", narrow(text_of(message)).c_str());
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  if (text_of(window).rfind(installer_title, 0) != 0) return TRUE;
  const HWND next = GetDlgItem(window, 1);
  if (next != nullptr && IsWindowEnabled(next) && IsWindowVisible(next)) {
    std::printf("pressed: %s\n", narrow(text_of(next)).c_str());
    SendMessageW(next, BM_CLICK, 0, 0);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: press_through SECONDS\n", stderr);
    return 2;
  }
  const ULONGLONG end = GetTickCount64() + std::strtoull(argv[1], nullptr, 10) * 1000;
  while (GetTickCount64() < end) {
    EnumWindows(visit, 0);
    std::fflush(stdout);
    Sleep(300);
  }
  return 0;
}
