// GLib, GTK and WebKit messages: warnings and worse go into the log.

#include <gtest/gtest.h>

#include "log_test_support.hpp"

namespace brinmoor {
namespace {

TEST(GlibLog, WarningsAndWorseAreLoggedUnderTheirDomainAndChatterIsNot) {
  testing::LogSandbox sandbox;
  const auto result = testing::run_helper({"glib"}, sandbox.env());
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(testing::records(testing::file_lines(sandbox.log_file())),
            (std::vector<std::string>{
                "[glib::Gtk][WARN] gtk warning 1",
                "[glib::WebKit][ERROR] webkit critical",
                "[glib][WARN] warning without a domain",
            }));
}

}  // namespace
}  // namespace brinmoor
