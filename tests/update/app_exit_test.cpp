// Ending the application after a hand-over: the installed handler is asked;
// when it cannot deliver, the process ends at once with the same code.

#include <gtest/gtest.h>

#include "command_log.hpp"
#include "commands/update/app_exit.hpp"

namespace brinmoor {
namespace {

TEST(EndApplication, AsksTheInstalledHandlerAndCarriesOn) {
  std::vector<int> requested;
  set_app_exit_handler([&requested](int code) -> std::expected<void, std::string> {
    requested.push_back(code);
    return {};
  });
  end_application(0);
  set_app_exit_handler([](int) -> std::expected<void, std::string> { return {}; });
  EXPECT_EQ(requested, std::vector<int>{0});
}

TEST(EndApplicationDeathTest, UndeliverableRequestEndsTheProcessAtOnce) {
  struct Case {
    AppExitHandler handler;
    std::string logged;
    const char* reason;
  };
  const AppExitHandler failing = [](int) -> std::expected<void, std::string> {
    return std::unexpected(std::string("window gone"));
  };
  const std::string logged = "ERROR install_manager_update: could not ask the application to end (";
  for (const Case& c : {
           Case{failing, logged + "window gone) — ending the process now", "the handler reports a failure"},
           Case{nullptr, logged + "no exit handler is set) — ending the process now", "no handler"},
       }) {
    testing::CommandLog log;
    EXPECT_EXIT(
        {
          set_app_exit_handler(c.handler);
          end_application(0);
          std::abort();  // not reached when the process ends as it should
        },
        ::testing::ExitedWithCode(0), "")
        << c.reason;
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor
