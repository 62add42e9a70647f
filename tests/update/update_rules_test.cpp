// The version triple and the update file name rule.

#include <gtest/gtest.h>

#include "commands/update/update_file_name.hpp"
#include "lib/build_config.hpp"
#include "lib/version_triple.hpp"

namespace brinmoor {
namespace {

// Pieces that are not unsigned 32-bit numbers are dropped before positions are given out, so the
// survivors move left. In "+.-.-1.3" just the 3 survives and becomes the major number; the two
// places left over are filled with 0.
TEST(VersionTriple, KeepsOnlyWholeNumberPiecesInOrder) {
  struct Case {
    const char* text;
    VersionTriple expected;
    const char* reason;
  };
  for (const Case& c : {
           Case{"0.3.1", {0, 3, 1}, "plain triple"},
           Case{"1", {1, 0, 0}, "missing numbers are 0"},
           Case{"0.3.0.9", {0, 3, 0}, "a fourth number is ignored"},
           Case{"0.3.1-beta", {0, 3, 0}, "\"1-beta\" is dropped"},
           Case{"1.0.0-rc1", {1, 0, 0}, "\"0-rc1\" is dropped, the next number moves up"},
           Case{"v0.4.0", {4, 0, 0}, "\"v0\" is dropped and 4 becomes major"},
           Case{"+0.+4", {0, 4, 0}, "a single leading + is allowed"},
           Case{"++1.2", {2, 0, 0}, "two pluses are not a number"},
           Case{"+.-.-1.3", {3, 0, 0}, "a lone +, a lone - and a negative number are dropped"},
           Case{"1..2", {1, 2, 0}, "an empty piece is dropped"},
           Case{" 1.2", {2, 0, 0}, "a blank makes the piece unreadable"},
           Case{"007.010", {7, 10, 0}, "leading zeros are allowed"},
           Case{"4294967295.1", {4294967295u, 1, 0}, "the largest 32-bit value fits"},
           Case{"4294967296.1", {1, 0, 0}, "one more does not fit and is dropped"},
           Case{"latest", {0, 0, 0}, "no number at all"},
           Case{"", {0, 0, 0}, "empty text"},
       }) {
    // The message puts quotes around the text so that a leading blank or an empty text can be
    // seen.
    EXPECT_EQ(read_version_triple(c.text), c.expected) << c.reason << ": \"" << c.text << '"';
  }
}

// Against a running 0.3.0; the next test ties the running version to the build.
TEST(VersionTriple, NewerMeansAGreaterTripleThanTheRunningOne) {
  struct Case {
    const char* candidate;
    bool newer;
    const char* reason;
  };
  // Both sides are read as triples before they are compared, so a suffix can decide the result.
  // "0.3.1-beta" loses its last piece and equals 0.3.0, so it is not newer; "1.0.0-rc1" loses its
  // last piece too, but its major number already wins.
  for (const Case& c : {
           Case{"0.3.1", true, "higher patch"},
           Case{"0.4", true, "higher minor"},
           Case{"1", true, "higher major"},
           Case{"1.0.0-rc1", true, "reads as 1.0.0"},
           Case{"v0.4.0", true, "reads as 4.0.0"},
           Case{"0.3.0", false, "the running version itself"},
           Case{"0.3", false, "reads as the running version"},
           Case{"0.2.9", false, "older"},
           Case{"0.3.0.9", false, "a fourth number does not count"},
           Case{"0.3.1-beta", false, "reads as 0.3.0"},
           Case{"+0.+4", true, "reads as 0.4.0"},
           Case{"latest", false, "reads as 0.0.0"},
       }) {
    EXPECT_EQ(is_newer(c.candidate, "0.3.0"), c.newer) << c.reason << ": \"" << c.candidate << '"';
  }
}

// The two checks enclose the running triple: it is not below config::version, and it is below the
// numeric constants with the patch raised by one. A running version read as 0.0.0 would fail the
// first check in any build with a higher version.
TEST(VersionTriple, TheRunningVersionIsTheBuildsVersion) {
  const std::string next_patch = std::to_string(config::version_major) + "." +
                                 std::to_string(config::version_minor) + "." +
                                 std::to_string(config::version_patch + 1);
  EXPECT_FALSE(is_newer_than_running(config::version));
  EXPECT_TRUE(is_newer_than_running(next_patch)) << next_patch;
}

// The query has to go before the last slash is looked for. For a URL ending in
// "/get?file=a/b.exe", cutting at the ? leaves "/get" and the name get; the other order would give
// b.exe. An empty result is replaced by a fixed name, so there is still something to save under.
TEST(UpdateFileName, TakesTheLastSegmentBeforeTheQueryAsPlainText) {
  struct Case {
    const char* url;
    const char* name;
    const char* reason;
  };
  for (const Case& c : {
           Case{"https://cdn.example/a/Setup-1.2.exe?sig=x", "Setup-1.2.exe", "the query is cut off"},
           Case{"https://cdn.example/a/", "BrinmoorAudioManager-update", "an empty last segment"},
           Case{"https://cdn.example/get?file=a/b.exe", "get", "slashes after the ? do not count"},
           Case{"https://cdn.example/a/b.exe#x", "b.exe#x", "a fragment stays in the name"},
           Case{"https://cdn.example/a/Setup%201.exe", "Setup%201.exe", "percent escapes are not decoded"},
           Case{"Setup.exe", "Setup.exe", "no slash: the whole text"},
           Case{"?x=1", "BrinmoorAudioManager-update", "nothing before the ?"},
           Case{"", "BrinmoorAudioManager-update", "empty text"},
       }) {
    EXPECT_EQ(update_file_name(c.url), c.name) << c.reason << ": " << c.url;
  }
}

}  // namespace
}  // namespace brinmoor
