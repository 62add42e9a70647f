// Which archive entry names may be unpacked, and as what.

#include <gtest/gtest.h>

#include "commands/install/safe_path.hpp"

namespace brinmoor::install {
namespace {

// Runs a table of archive entry names through safe_relative_path and checks two things: whether a
// name is accepted, and that an accepted name comes back unchanged. The unchanged rule matters for
// names such as "./a.txt" and "a//b.txt", which are let through but must not be tidied on the way.
// Each row carries a reason that is printed when it fails.
TEST(SafeRelativePath, RefusesEveryNameThatCouldLandOutsideAndKeepsTheRestAsStored) {
  struct Case {
    // Held as std::string because two rows contain a NUL. Those rows pass their length, 9 and 17,
    // since a plain literal would end at the NUL.
    std::string name;
    bool safe;
    const char* reason;
  };
  for (const Case& c : {
           // Depth decides the climbing rows. "a/b/../../c.txt" goes 1, 2, 1, 0, 1 and passes,
           // while "a/../../evil.txt" goes 1, 0, -1 and is refused.
           Case{"Foo.vst3/Contents/x86_64-win/Foo.vst3", true, "an ordinary nested file"},
           Case{"folder/", true, "a folder entry"},
           Case{"a/../b.txt", true, "an inner .. that stays inside"},
           Case{"a/b/../../c.txt", true, "climbs back exactly to the top, never above"},
           Case{"./a.txt", true, "a . component is passed over"},
           Case{"a//b.txt", true, "an empty component is passed over"},
           Case{"notes\\", true, "a trailing backslash is a file name, not a climb"},
           Case{"", true, "empty climbs nowhere"},
           Case{"../evil.txt", false, "climbs out at once"},
           Case{"..\\evil.txt", false, "backslash separates like slash"},
           Case{"a/../../evil.txt", false, "more .. than the components before them"},
           Case{"a\\..\\..\\evil.txt", false, "the same with backslashes"},
           Case{"a/b/../../../evil.txt", false, "climbs above the top only at the end"},
           Case{"../a/b.txt", false, "climbing above at any point counts, even if it comes back down"},
           Case{"..", false, "the parent itself"},
           Case{"/etc/evil.txt", false, "a leading slash"},
           Case{"\\evil.txt", false, "a leading backslash"},
           Case{"\\\\server\\share\\evil.txt", false, "a UNC path"},
           Case{"C:evil.txt", false, "a drive-relative prefix"},
           Case{"c:\\evil.txt", false, "a lower-case drive prefix with a root"},
           Case{"Z:/evil.txt", false, "a drive prefix with a slash"},
           Case{std::string("evil\0.txt", 9), false, "a NUL would cut the name short"},
           Case{std::string("a\0/../../evil.txt", 17), false, "a NUL anywhere, even before a climb"},
           Case{"dir:name.txt", false, "a colon that is no drive prefix names a stream on Windows"},
           Case{"a/C:/evil.txt", false, "a drive prefix inside makes a joined path drive-relative"},
           Case{"a/.. /evil.txt", false, "Windows reads \".. \" as the parent"},
       }) {
    const auto result = safe_relative_path(c.name);
    EXPECT_EQ(result.has_value(), c.safe) << c.reason;
    // EXPECT_EQ above does not stop the test, so a wrongly refused name reaches this point with no
    // value to read.
    if (c.safe && result) {
      EXPECT_EQ(*result, c.name) << c.reason << ": kept exactly as stored";
    }
  }
}

}  // namespace
}  // namespace brinmoor::install
