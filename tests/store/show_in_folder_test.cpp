// show_in_folder starts the file manager with the path as its one argument,
// without a shell, and does not wait for it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store_env.hpp"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in file manager found through PATH: it writes its argument count
// and each argument to $RECORD, then lingers like a real one would.
class FakeFileManager {
 public:
  FakeFileManager()
      : env_({{"PATH", (dir_ / "bin").string()},
              {"RECORD", (dir_ / "record").string()},
              {"APPDATA", std::nullopt}}) {
    const fs::path script = dir_ / "bin" / "xdg-open";
    // The record is written under another name and then renamed, so a reader that finds it finds
    // it whole. mv and sleep are called by absolute path because PATH names just the bin folder.
    // The sleep lasts 2 seconds, longer than the 1500 ms the test allows the command.
    testing::write_file(script,
                        "#!/bin/sh\n"
                        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
                        " > \"$RECORD.part\"\n"
                        "/bin/mv \"$RECORD.part\" \"$RECORD\"\n"
                        "exec /bin/sleep 2 </dev/null >/dev/null 2>&1\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // Polls every 20 ms for about 10 s, as the command may return before the script has written
  // anything. On a timeout the empty optional compares unequal to the expected text, so the test
  // fails instead of hanging.
  std::optional<std::string> wait_for_record() const {
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
      if (fs::exists(dir_ / "record")) return testing::read_file(dir_ / "record");
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  const testing::TempDir& dir() const { return dir_; }

 private:
  // Declared before env_ because the variables are built from its path, and members are
  // initialised in order of declaration.
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

TEST(ShowInFolder, PassesThePathAsOneArgumentWithoutAShellAndReturnsAtOnce) {
  BRINMOOR_LINUX_ONLY("puts a stand-in for xdg-open, the Linux file manager, on PATH");
  FakeFileManager file_manager;
  // Passed unquoted through a shell, this would be split at the spaces and the semicolon and have
  // its $(...) expanded, so the recorded count or text would differ.
  const std::string path =
      (file_manager.dir() / "no such folder; touch shell-ran $(touch shell-ran)").string();

  const auto started = std::chrono::steady_clock::now();
  const auto result = testing::run_command("show_in_folder", {{"path", path}});
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json(nullptr));
  EXPECT_LT(took, 1500ms) << "waited for the file manager";
  EXPECT_EQ(file_manager.wait_for_record(), "1\n[" + path + "]\n");
  EXPECT_FALSE(fs::exists(file_manager.dir() / "shell-ran"));
  EXPECT_FALSE(fs::exists("shell-ran"));
}

TEST(ShowInFolder, AFileManagerThatCannotStartIsReported) {
  BRINMOOR_LINUX_ONLY("puts a stand-in for xdg-open, the Linux file manager, on PATH");
  testing::TempDir empty;
  testing::ScopedEnv no_file_manager({{"PATH", empty.path().string()}});
  // "/" exists, so the error concerns the program that was not found, not the folder to show.
  EXPECT_EQ(testing::run_command("show_in_folder", {{"path", "/"}}).error(),
            "failed to open folder: No such file or directory");
}

}  // namespace
}  // namespace brinmoor
