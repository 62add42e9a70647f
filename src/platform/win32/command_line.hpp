#pragma once
// A command line that CommandLineToArgvW (and the C runtime) splits back
// into exactly the program and arguments it was made from.

#include <expected>
#include <string>
#include <vector>

namespace brinmoor::platform::win32 {

// One argument, quoted where needed. Backslashes count only before a quote.
std::wstring quote_argument(const std::wstring& argument);

// The program (quoted as a whole: its own rules know no escapes, so a name
// with a quote in it cannot be passed) followed by the arguments.
std::expected<std::wstring, std::string> command_line(const std::wstring& program,
                                                      const std::vector<std::string>& args);

}  // namespace brinmoor::platform::win32
