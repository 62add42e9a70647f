/*
 * Joins a program and its arguments into one UTF-16 command line, quoting each argument so that
 * splitting gives it back unchanged. The program follows simpler rules and is wrapped in quotes
 * without any escaping.
 */
#include "platform/win32/command_line.hpp"

#include "platform/win32/system_text.hpp"

namespace brinmoor::platform::win32 {

std::wstring quote_argument(const std::wstring& argument) {
  // Without blanks or quotes an argument can go as it is, backslashes included. An empty one still
  // needs its pair of quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  // Backslashes are held back until the next character shows whether they need doubling. For a\"b,
  // the one backslash before the quote becomes 1 * 2 + 1 = 3, giving "a\\\"b"; a trailing one, as
  // in "my dir\", becomes two.
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote they are doubled too.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::expected<std::wstring, std::string> command_line(const std::wstring& program,
                                                      const std::vector<std::string>& args) {
  if (program.empty() || program.find(L'"') != std::wstring::npos) {
    return std::unexpected(std::string("the program name cannot be passed on a command line"));
  }
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) {
    auto wide = widen(arg);
    if (!wide) return std::unexpected(std::string("an argument is not valid UTF-8"));
    line += L' ';
    line += quote_argument(*wide);
  }
  return line;
}

}  // namespace brinmoor::platform::win32
