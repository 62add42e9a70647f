// The constant commands and the shell's open scope, through the real table
// and through the headless runner.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lib/app_commands.hpp"
#include "lib/build_config.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

TEST(AppCommands, AnswerTheBuildConstants) {
  EXPECT_EQ(*testing::run_command("get_manager_version"), config::version);
  // A fixed text, expected on Linux test hosts as well.
  EXPECT_EQ(*testing::run_command("get_current_platform"), "windows-x64");
}

// The table checks the address rule by itself; the two calls after it check that the open command
// applies the rule and words its refusals exactly.
TEST(AppCommands, OpenScopeAcceptsOnlyMailPhoneAndWebAddresses) {
  struct Case {
    const char* target;
    bool allowed;
    const char* reason;
  };
  for (const Case& c : {
           Case{"https://brinmoor.example/account?forgot=1", true, "web address"},
           Case{"http://127.0.0.1:8787/download", true, "plain http"},
           Case{"mailto:support@brinmoor.example", true, "mail"},
           Case{"tel:0123456", true, "phone"},
           Case{"https://", false, "nothing after the scheme"},
           Case{"https:///etc/passwd", false, "a path, not a host"},
           Case{"file:///etc/passwd", false, "local file"},
           Case{"/usr/bin/xterm", false, "a program"},
           Case{"javascript:alert(1)", false, "script"},
           Case{"HTTPS://brinmoor.example", false, "the scheme is matched case-sensitively"},
       }) {
    // The reason and target are printed on failure, as the loop would otherwise not show which
    // case broke.
    EXPECT_EQ(is_openable_address(c.target), c.allowed) << c.reason << ": " << c.target;
  }
  EXPECT_EQ(testing::run_command("plugin:shell|open", Json{{"path", "file:///etc/passwd"}}).error(),
            "address not allowed by the open scope: file:///etc/passwd");
  // The address is an allowed one here, so the error can come only from the `with` argument.
  EXPECT_EQ(testing::run_command("plugin:shell|open",
                                 Json{{"path", "https://brinmoor.example"}, {"with", "/bin/sh"}})
                .error(),
            "opening with a named program is not allowed: /bin/sh")
      << "the page never picks the program that opens an address";
}

TEST(AppCommands, OpensAnAllowedAddressWithTheDefaultHandlerAsItsOneArgument) {
  BRINMOOR_LINUX_ONLY("puts a recording xdg-open, the Linux default handler, on PATH");
  testing::TempDir dir;
  const auto record = dir / "opened.txt";
  // The script records the number of its arguments and then each of them, all followed by a bar.
  testing::write_file(dir / "bin/xdg-open",
                      "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() + "'\n");
  // Without the execute permission the script could not be started as a program.
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  // The blank, the ampersand and the $(id) are there to show a shell: it would split the address,
  // cut it or replace part of it, and the record would differ.
  const std::string address = "https://brinmoor.example/a b?x=1&y=$(id)";
  // The test folder comes first on PATH, so its xdg-open is found before an installed one.
  const auto opened = testing::run_invoke("plugin:shell|open", Json{{"path", address}},
                                          {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(opened.lines().back(), "ok null");
  // The command may answer before the handler has written its record, so the test looks up to 50
  // times, 20 ms apart, about one second in all.
  for (int attempt = 0; attempt < 50 && testing::read_file(record).empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::read_file(record), "1|" + address + "|") << "one argument, passed through no shell";
}

// Success prints `ok` and the result as JSON, which is why the string keeps its quotes, and exits
// with 0. An error prints `err` and the bare message and exits with 1.
TEST(HeadlessRunner, PrintsOkWithJsonOrErrAndExitsAccordingly) {
  const auto platform = testing::run_invoke("get_current_platform");
  EXPECT_EQ(platform.exit_code, 0);
  EXPECT_EQ(platform.lines(), std::vector<std::string>{"ok \"windows-x64\""});

  const auto unknown = testing::run_invoke("nope");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.lines(), std::vector<std::string>{"err Command nope not found"});
}

}  // namespace
}  // namespace brinmoor
