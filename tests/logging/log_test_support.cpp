/*
 * Runs the logging helper in a child process and reads back what it wrote. A LogSandbox gives
 * run_helper its environment and names the places where the two log files then appear, so its
 * paths must match those the programs build from the same variables. file_lines splits a file, and
 * records removes the time stamps, which leaves text a test can compare exactly.
 */
#include "log_test_support.hpp"

#include <fstream>
#include <regex>

#include "lib/build_config.hpp"
#include "platform/paths.hpp"

namespace brinmoor::testing {

std::filesystem::path LogSandbox::log_file() const {
  return data_home / config::app_identifier / "logs" / "manager.log";
}

std::filesystem::path LogSandbox::panic_file() const {
  return home / "Library" / "Logs" / config::app_identifier / "panic.log";
}

std::map<std::string, std::optional<std::string>> LogSandbox::env() const {
  return {{"XDG_DATA_HOME", data_home.string()}, {"HOME", home.string()}};
}

ProcessResult run_helper(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& env,
                         StandardOutput output) {
  std::vector<std::string> argv{platform::path_text(built_program("tests/logging_helper"))};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_process(argv, env, output);
}

std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A file that could not be opened fails the first getline, which gives the empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> records(const std::vector<std::string>& lines) {
  // Anchored, so a stamp quoted inside a message does not count.
  static const std::regex stamp("^" + time_stamp_pattern);
  std::vector<std::string> result;
  for (const auto& line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, stamp)) result.push_back(match.suffix());
  }
  return result;
}

}  // namespace brinmoor::testing
