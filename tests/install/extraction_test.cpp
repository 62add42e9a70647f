// Unpacking archives built here, each holding the fault it is named after.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "commands/install/extraction.hpp"
#include "support/system_errors.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::file_entry;
using testing::folder_entry;
using testing::read_file;
using testing::tree_of;
using testing::ZipEntry;

// Builds zip archives in memory, unpacks them through extract_archive or extract_package, and
// compares the tree left on disk, the file contents and the error text with what is expected.
// bytes_of lends the extractor a view of the archive string without copying it, so the string has
// to outlive the call. The fixture gives a test its own scratch folder; a test that calls extract
// more than once empties the extraction folder before each run, since leftovers of one run could
// satisfy the checks of the next. Many tests are tables whose rows carry a reason, printed when a
// check fails. Where thread timing could matter, the same archive is unpacked on one thread and on
// two, and both must give the same result.
std::span<const unsigned char> bytes_of(const std::string& archive) {
  return {reinterpret_cast<const unsigned char*>(archive.data()), archive.size()};
}

// Takes the entry by value and returns the changed copy, so an entry already in a list can be
// passed in and assigned back, as entries[7] is further down.
ZipEntry with_method(ZipEntry entry, std::uint16_t method) {
  entry.method = method;
  return entry;
}

// Sets where the archive's directory says the entry's header is. Two entries can so claim the same
// bytes, which an archive laid out one entry after another never does.
ZipEntry at_offset(ZipEntry entry, std::uint64_t offset) {
  entry.header_offset = offset;
  return entry;
}

// The extraction folder sits a few levels down in a scratch folder, so that
// anything climbing out of it still lands where the test can see it.
class ExtractionTest : public ::testing::Test {
 protected:
  // Has to stay above folder: members are initialised in the order they are declared, and folder's
  // initialiser reads scratch.
  testing::TempDir scratch;
  const fs::path folder = scratch / "downloads/slug/extracted";

  // Two threads by default, so most tests also run the parallel path. A test that depends on what
  // is on disk after a failure passes 1, because with more threads later entries may already be
  // written.
  std::expected<void, std::string> extract(const std::string& archive, unsigned threads = 2) {
    ExtractionOptions options;
    options.threads = threads;
    return extract_archive(bytes_of(archive), folder, options);
  }
  // Everything under the scratch folder that is not inside the extraction folder.
  std::vector<std::string> outside() {
    // For a clean run this holds exactly "downloads/" and "downloads/slug/", the parents of the
    // extraction folder. Anything more is a file or folder that got out.
    std::vector<std::string> found;
    for (const std::string& entry : tree_of(scratch.path())) {
      // tree_of ends folder names with a slash, so this prefix also drops the extraction folder
      // itself. The slash matters: a sibling such as "downloads/slug/extracted-x" does not match
      // and is reported.
      if (!entry.starts_with("downloads/slug/extracted/")) found.push_back(entry);
    }
    return found;
  }
};

TEST_F(ExtractionTest, SkipsUnsafeNamesSilentlyAndUnpacksTheEntriesAroundThem) {
  // The absolute name points into the scratch folder, so an extractor that obeyed it would write
  // where outside() looks and not somewhere else on the machine.
  const std::string absolute = (scratch / "absolute-evil.txt").string();
  struct Case {
    std::string archive_name;
    std::string bad_name;
    const char* reason;
  };
  // The depth of the folder decides where a climb would land: from downloads/slug/extracted,
  // "../../../evil.txt" reaches the scratch root, and "a/../../evil.txt" reaches downloads/slug.
  // The NUL row gives its length, 4 + 1 + 4 = 9, because a string built from the literal alone
  // would stop at "evil" and test an ordinary name.
  for (const Case& c : {
           Case{"zip-slip-dotdot.zip", "../../../evil.txt", "climbs out with .."},
           Case{"zip-slip-backslash-dotdot.zip", "..\\..\\..\\evil.txt", "climbs out with ..\\"},
           Case{"zip-slip-inner-climb.zip", "a/../../evil.txt", "more .. than components before them"},
           Case{"zip-slip-leading-slash.zip", absolute, "an absolute name"},
           Case{"zip-slip-leading-backslash.zip", "\\evil.txt", "a leading backslash"},
           Case{"zip-slip-drive-prefix.zip", "C:evil.txt", "a drive prefix"},
           Case{"zip-slip-drive-root.zip", "C:\\evil.txt", "a drive prefix with a root"},
           Case{"nul-in-name.zip", std::string("evil\0.txt", 9), "a NUL in the name"},
       }) {
    SCOPED_TRACE(c.archive_name);
    fs::remove_all(folder);
    // The bad entry stands between two good ones, so the check shows both that it is skipped and
    // that the entries after it are still unpacked.
    const std::string archive = build_zip(
        {file_entry("before.txt", "1"), file_entry(c.bad_name, "evil"), file_entry("after/after.txt", "2")});
    // A skipped name is not an error: the extraction as a whole must succeed.
    ASSERT_TRUE(extract(archive).has_value()) << c.reason;
    EXPECT_EQ(tree_of(folder), (std::vector<std::string>{"after/", "after/after.txt", "before.txt"}))
        << c.reason;
    EXPECT_EQ(outside(), (std::vector<std::string>{"downloads/", "downloads/slug/"})) << c.reason;
  }
}

// Names Windows would not store as themselves are skipped on every system,
// so a package unpacks to the same tree everywhere; names close to them are
// kept. Each row's entry sits between the same two neighbours.
TEST_F(ExtractionTest, SkipsNamesWindowsReservesOrReadsAsAnotherName) {
  const std::string module = "LongBundleName.vst3/Contents/x86_64-win/LongBundleName.vst3";
  // Listed in the order tree_of returns, since the vectors are compared element by element:
  // capitals sort before small letters, so the bundle comes before "a/".
  const std::vector<std::string> neighbours{"LongBundleName.vst3/",
                                            "LongBundleName.vst3/Contents/",
                                            "LongBundleName.vst3/Contents/x86_64-win/",
                                            module,
                                            "a/",
                                            "a/kept.txt"};
  struct Case {
    bool kept;
    std::string name;
    const char* reason;
  };
  // A kept row must name a file directly in the top folder or in one the neighbours already make.
  // A new parent folder would add a second line to the tree and break the count checked below.
  for (const Case& c : {
           Case{false, "Probe.vst3/C:/evil.txt", "a drive prefix inside: the copy recursed without end"},
           Case{false, "LongBundleName.vst3/.. /.. /escape.txt", "\".. \" is the parent on Windows"},
           Case{false, "a/. /x.txt", "\". \" is the folder itself on Windows"},
           Case{false, "a/.../x.txt", "\"...\" loses its dots on Windows"},
           Case{false, "LongBundleName.vst3/Contents/NUL", "a device"},
           Case{false, "AUX", "a device at the top"},
           Case{false, "a/COM1", "a serial port"},
           Case{false, "a/nul.dll", "a device with an extension"},
           Case{false, "a/NUL .txt", "a device with a blank before the extension"},
           Case{false, "a/con", "a device in lower case"},
           Case{false, "a/PRN", "the printer"},
           Case{false, "a/LPT1", "a parallel port"},
           Case{false, "a/lpt9.dll", "the last parallel port, with an extension"},
           Case{false, "a/Com0", "port zero"},
           Case{false, "a/COM\xC2\xB9", "a port with a superscript digit"},
           Case{false, "a/LPT\xC2\xB3.txt", "the same with an extension"},
           Case{false, "a/CONIN$", "the console's input"},
           Case{false, "a/conout$.txt", "the console's output, with an extension"},
           Case{false, "LongBundleName.vst3./Contents/evil.dll",
                "a trailing dot: inside the bundle on Windows"},
           Case{false, "LongBundleName.vst3/Contents./x86_64-win/LongBundleName.vst3",
                "a trailing dot on a folder: it replaced the module"},
           Case{false, "a/kept.txt.", "a trailing dot: the file beside it"},
           Case{false, "a/kept.txt ", "a trailing blank: the file beside it"},
           Case{false, module + "::$DATA", "the module's own data stream"},
           Case{false, "a/kept.txt:hidden", "an alternate stream of the file beside it"},
           Case{false, "a/<x>.txt", "angle brackets"},
           Case{false, "a/\"q\".txt", "quotes"},
           Case{false, "a/p|q.txt", "a bar"},
           Case{false, "a/what?.txt", "a question mark"},
           Case{false, "a/star*.txt", "a star"},
           Case{false, "a/tab\t.txt", "a control character"},
           Case{false, "LONGBU~1.VST3/evil.txt", "the short name Windows gives the bundle"},
           Case{false, "longbu~2.vst/Contents/evil.dll", "another short name of it, in lower case"},
           Case{false, "LONG~RAB.VST/evil.txt", "the short name Wine gives the bundle"},
           Case{false, "LO1A2B~1.VST/evil.txt", "the hashed short name Windows gives after four of a kind"},
           Case{true, "a/CONSOLE.txt", "a device name only begins it"},
           Case{true, "a/COM10.txt", "no port has two digits"},
           Case{true, "a/LPT.txt", "no port without a digit"},
           Case{true, "a/nul_.txt", "a device name with more after it"},
           Case{true, "a/ leading blank.txt", "a leading blank stays"},
           Case{true, "a/x.y.z", "dots inside stay"},
           Case{true, "a/A~1.TXT", "a short name with no long name beside it that it could stand for"},
           Case{true, "a/KEPT~1.TXT", "kept.txt is a short name already, so it gets no other"},
           Case{true, "LONG~1.DLL", "the bundle's extension differs"},
           Case{true, "a/LONGBU~1.VST3", "the bundle is not in this folder"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    // The module comes before the row's entry. If the name were taken for the module under another
    // spelling, the later entry would overwrite it, and the check of the module's content below
    // would show that even where the tree looks right.
    ASSERT_TRUE(extract(build_zip({file_entry(module, "module"), utf8(file_entry(c.name, "entry")),
                                   file_entry("a/kept.txt", "kept")}))
                    .has_value())
        << c.reason;
    if (c.kept) {
      EXPECT_EQ(read_file(folder / platform::utf8_path(c.name)), "entry") << c.reason;
      // Six neighbours plus the kept file make seven. Together with the content check this shows
      // that the entry became a file of its own and did not replace a neighbour.
      EXPECT_EQ(tree_of(folder).size(), neighbours.size() + 1) << c.reason;
    } else {
      EXPECT_EQ(tree_of(folder), neighbours) << c.reason;
    }
    EXPECT_EQ(read_file(folder / module), "module") << c.reason;
    EXPECT_EQ(read_file(folder / "a/kept.txt"), "kept") << c.reason;
    EXPECT_EQ(outside(), (std::vector<std::string>{"downloads/", "downloads/slug/"})) << c.reason;
  }
}

TEST_F(ExtractionTest, KeepsNamesThatStayInsideExactlyAsStored) {
  struct Case {
    std::string archive_name;
    std::vector<ZipEntry> entries;
    std::vector<std::string> tree;
    const char* reason;
    const char* linux_only = nullptr;  // why the row cannot hold on Windows
  };
  // The expected trees include folders that are made on the way: "a/../kept.txt" puts the file at
  // the top but still leaves an "a/". The row for stored and deflated entries has to stay last,
  // because its files are read after the loop.
  for (const Case& c : {
           Case{"inner-dotdot-stays-inside.zip",
                {file_entry("a/../kept.txt", "k")},
                {"a/", "kept.txt"},
                "an inner .. that stays inside is not skipped"},
           Case{"trailing-backslash-is-a-file.zip",
                {file_entry("notes\\", "n")},
                {"notes\\"},
                "only a trailing slash marks a folder",
                "a backslash separates names on Windows, so no file there has one in its name"},
           Case{"only-folder-entries.zip",
                {folder_entry("a/"), folder_entry("a/b/"), folder_entry("c/")},
                {"a/", "a/b/", "c/"},
                "folders and no files"},
           Case{"no-folder-entries.zip",
                {file_entry("Foo.vst3/Contents/x86_64-win/Foo.vst3", "bin"),
                 file_entry("Foo.vst3/desktop.ini", "i")},
                {"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/x86_64-win/",
                 "Foo.vst3/Contents/x86_64-win/Foo.vst3", "Foo.vst3/desktop.ini"},
                "parents are made for each file"},
           Case{"stored-and-deflate.zip",
                {with_method(file_entry("stored.txt", "s"), 0), file_entry("deflated.txt", "d")},
                {"deflated.txt", "stored.txt"},
                "both supported methods"},
       }) {
#ifdef _WIN32
    // Skips the row before the folder is emptied, so the tree of the row before it stays on disk.
    // That does no harm as long as the last row runs on every system.
    if (c.linux_only != nullptr) continue;
#endif
    SCOPED_TRACE(c.archive_name);
    fs::remove_all(folder);
    ASSERT_TRUE(extract(build_zip(c.entries)).has_value()) << c.reason;
    EXPECT_EQ(tree_of(folder), c.tree) << c.reason;
  }
  // Reads what the last row left behind; nothing empties the folder after the loop. The trees
  // compared above hold names alone, so this is where both methods are shown to give back the
  // right bytes.
  EXPECT_EQ(read_file(folder / "stored.txt"), "s");
  EXPECT_EQ(read_file(folder / "deflated.txt"), "d");
}

TEST_F(ExtractionTest, LetsTheLaterOfTwoEntriesWithOneNameWin) {
  for (const unsigned threads : {1u, 2u}) {
    fs::remove_all(folder);
    // The first content is longer than the second on purpose. Were the file overwritten without
    // being cut to length, it would read "second and longer". The entry between the two keeps them
    // from being neighbours, and with two threads the first could finish last if nothing held the
    // order.
    const std::string archive =
        build_zip({file_entry("dir/same.txt", "first, and longer"), file_entry("other.txt", "o"),
                   file_entry("dir/same.txt", "second")});
    ASSERT_TRUE(extract(archive, threads).has_value());
    EXPECT_EQ(read_file(folder / "dir/same.txt"), "second") << threads << " threads";
  }
}

// Names a disk could take as one file are unpacked as one file on every disk,
// spelled as the first entry spelled it and holding what the last one holds,
// whatever the threads.
TEST_F(ExtractionTest, UnpacksNamesThatDifferInCaseOrNormalisationAsOneFile) {
  std::vector<ZipEntry> entries;
  std::vector<std::string> tree{"Foo.vst3/"};
  // Thirty entries, of which 3, 10, 20 and 25 are placeholders replaced below. The expected tree
  // is the folder, the 26 remaining files and one name for each of the two pairs: 29 lines.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "Foo.vst3/file" + std::to_string(100 + i) + ".bin";
    entries.push_back(file_entry(name, testing::random_bytes(20'000, i)));
    if (i != 3 && i != 10 && i != 20 && i != 25) tree.push_back(name);
  }
  // Entries 3 and 25 differ in case, 10 and 20 in case and in how the accent is composed, and the
  // folder's own spelling varies too. The spelling of 3 and 10 must survive with the content of 25
  // and 20, so name and content come from different entries.
  entries[3] = utf8(file_entry("Foo.vst3/\xC3\x84.bin", "earlier"));      // Ä
  entries[25] = utf8(file_entry("FOO.VST3/\xC3\xA4.bin", "later"));       // ä
  entries[10] = utf8(file_entry("foo.vst3/cafe\xCC\x81", "decomposed"));  // e and a combining acute
  entries[20] = utf8(file_entry("Foo.vst3/CAF\xC3\x89", "precomposed"));  // É
  tree.push_back("Foo.vst3/\xC3\x84.bin");
  tree.push_back("Foo.vst3/cafe\xCC\x81");
  // The two merged names were appended at the end, but tree_of lists names in byte order, where
  // "cafe" comes before "file100.bin" and the name starting with byte C3 after all of them.
  std::ranges::sort(tree);
  for (const unsigned threads : {1u, 2u}) {
    fs::remove_all(folder);
    ASSERT_TRUE(extract(build_zip(entries), threads).has_value());
    EXPECT_EQ(tree_of(folder), tree) << threads << " threads";
    EXPECT_EQ(read_file(folder / platform::utf8_path("Foo.vst3/\xC3\x84.bin")), "later")
        << threads << " threads";
    EXPECT_EQ(read_file(folder / platform::utf8_path("Foo.vst3/cafe\xCC\x81")), "precomposed")
        << threads << " threads";
  }
}

TEST_F(ExtractionTest, DecodesNamesAsUtf8OnlyWhenFlaggedAndAsCodePage437Otherwise) {
  // The bytes C3 A9 appear both with and without the flag: as UTF-8 they are one letter, é, and in
  // code page 437 they are the two characters ├⌐. The byte 82 is é in code page 437, which gives
  // "café.txt".
  ZipEntry flagged = file_entry("\xC3\xA9t\xC3\xA9.txt", "u");
  flagged.utf8_name = true;
  const std::string archive =
      build_zip({file_entry("caf\x82.txt", "c"), flagged, file_entry("\xC3\xA9.txt", "x")});
  ASSERT_TRUE(extract(archive).has_value());
  EXPECT_EQ(tree_of(folder), (std::vector<std::string>{"café.txt", "été.txt", "├⌐.txt"}));
}

// A Unicode path extra field names the entry in UTF-8 when its checksum
// matches the stored name; a stale one (the name changed after it was
// written) is passed over.
TEST_F(ExtractionTest, ReadsTheUnicodePathFieldOfACodePage437Name) {
  // The field's checksum is taken over the same bytes that are stored as the name, so the UTF-8
  // name in it wins and "caf\x82.txt" does not appear in the tree.
  ZipEntry current = file_entry("caf\x82.txt", "c");
  current.extra = testing::unicode_path_field("caf\x82.txt", "na\xC3\xAFve.txt");
  // Here the checksum belongs to "resume.txt" while the stored name has the byte 82 in place of
  // each e, so they disagree. The name then falls back to code page 437 and reads "résumé.txt".
  ZipEntry stale = file_entry("r\x82sum\x82.txt", "r");
  stale.extra = testing::unicode_path_field("resume.txt", "wrong.txt");
  // A ZIP64 archive keeps sizes and offsets in an extra field as well, so the path field has to be
  // found when it is not the sole one.
  for (const bool zip64 : {false, true}) {
    fs::remove_all(folder);
    const auto result = extract(build_zip({current, stale}, {.zip64 = zip64, .comment = {}}));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(tree_of(folder), (std::vector<std::string>{"naïve.txt", "résumé.txt"})) << zip64;
  }
}

// The end record is found as a standard reader finds it: the last one whose
// directory is where it says, not a copy of its signature in the comment.
TEST_F(ExtractionTest, PassesOverAnEndRecordSignatureInTheArchiveComment) {
  // The length has to be given: built from the literal alone, the string would end at the first
  // NUL, after four characters. 22 bytes is the size of an end record that has no comment.
  const std::string quoted_end_record("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\x39\x30\0\0\0\0", 22);
  // Both forms are tried because a ZIP64 archive has a further end record and a locator in front
  // of the ordinary one, so the reader takes another path to the directory.
  for (const bool zip64 : {false, true}) {
    fs::remove_all(folder);
    const std::string archive =
        build_zip({file_entry("Foo.vst3/a.bin", "a"), file_entry("b.txt", "b")},
                  {.zip64 = zip64, .comment = "quoted: " + quoted_end_record + " end"});
    const auto result = extract(archive);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(tree_of(folder), (std::vector<std::string>{"Foo.vst3/", "Foo.vst3/a.bin", "b.txt"})) << zip64;
  }
}

TEST_F(ExtractionTest, UnpacksZip64Archives) {
  const std::string content = testing::random_bytes(100'000);
  const std::string archive = build_zip(
      {file_entry("Bar.vst3/Contents/x86_64-win/Bar.vst3", content), folder_entry("Bar.vst3/Resources/")},
      {.zip64 = true, .comment = {}});
  ASSERT_TRUE(extract(archive).has_value());
  EXPECT_EQ(read_file(folder / "Bar.vst3/Contents/x86_64-win/Bar.vst3"), content);
  // No file lies in this folder, so nothing but its own entry can have made it.
  EXPECT_TRUE(fs::is_directory(folder / "Bar.vst3/Resources"));
}

TEST_F(ExtractionTest, FailsWithTheReadersTextForDamagedArchivesAndEntries) {
  ZipEntry damaged = file_entry("damaged.txt", "the content");
  // The content itself is intact and just the recorded checksum is wrong, so the fault shows up
  // when the content is read and not when the archive is opened.
  damaged.crc = 0x12345678;
  struct Case {
    std::string archive_name;
    std::string archive;
    std::string error;
    std::vector<std::string> tree;
    const char* reason;
  };
  // Error texts are compared whole, so a change of wording in the extractor has to be made here
  // too. The index in a text counts from zero: in the bzip2 row the second entry fails as #1,
  // after "first.txt" was written and before "third.txt" is reached.
  for (const Case& c : {
           Case{"not-a-zip.zip",
                "this is not an archive",
                "invalid zip file: Not a zip archive",
                {},
                "plain text"},
           Case{"empty-file.zip",
                "",
                "invalid zip file: no end of central directory record",
                {},
                "zero bytes are no archive, even though the reader would open them as an empty one"},
           Case{"bzip2-method.zip",
                build_zip({file_entry("first.txt", "1"), with_method(file_entry("second.txt", "2"), 12),
                           file_entry("third.txt", "3")}),
                "failed to read zip entry #1: Compression method not supported",
                {"first.txt"},
                "a method other than stored or Deflate, named by its index"},
           Case{"unknown-method-unsafe-name.zip",
                build_zip({with_method(file_entry("../skipped.txt", "2"), 98)}),
                "failed to read zip entry #0: Compression method not supported",
                {},
                "an entry is read before its name is judged"},
           Case{"damaged-crc.zip",
                build_zip({file_entry("ok.txt", "fine"), damaged}),
                "failed to write extracted file " + (folder / "damaged.txt").string() + ": CRC error",
                {"damaged.txt", "ok.txt"},
                "the checksum is checked as the content is read; what was written stays"},
       }) {
    SCOPED_TRACE(c.archive_name);
    fs::remove_all(folder);
    // One thread: a second may already have written entries after the
    // failing one (what threads may do is the next test's matter).
    const auto result = extract(c.archive, 1);
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    EXPECT_EQ(tree_of(folder), c.tree) << c.reason;
  }
}

// Entries whose bytes overlap unpack the same data many times over: 64 names
// for one run of zeros (of 1 GiB, in the real thing) fill a disk from a
// package of 1 MiB.
TEST_F(ExtractionTest, RefusesArchivesWhoseEntriesOverlapBeforeWritingAnything) {
  // 256 KiB of zeros under 64 names would unpack to 16 MiB: enough to have the shape of the real
  // thing, small enough to do no harm should the check fail to stop it.
  const ZipEntry kernel = file_entry("Bomb.vst3/00.bin", std::string(std::size_t{256} << 10, '\0'));
  std::vector<ZipEntry> shared_header{kernel};
  for (int i = 1; i < 64; ++i) {
    ZipEntry copy = kernel;
    copy.name = "Bomb.vst3/" + std::to_string(10 + i) + ".bin";
    // Offset 0 is where the first entry's header lies, so all 64 directory entries lead to the
    // same header and data. The numbers in the names run from 11 to 73, so none repeats the "00"
    // of the first.
    shared_header.push_back(at_offset(copy, 0));
  }
  // The second entry's header and data sit inside the first entry's data.
  const ZipEntry inner = with_method(file_entry("inner.txt", "inner"), 0);
  std::string inner_record = build_zip({inner});
  // Cuts off the directory and end record and keeps the entry alone: 30 bytes of fixed header, 9
  // of name and 5 of stored content, 44 in all. The entry has to be stored and not deflated, or
  // its data would not be as long as its content.
  inner_record.resize(30 + inner.name.size() + inner.content.size());
  const std::string outer_name = "outer.bin";
  struct Case {
    std::string archive_name;
    std::string archive;
    std::string error;
    const char* reason;
  };
  // In the nested row the first record takes 30 + 9 + 1 = 40 bytes, so the outer entry's data
  // begins at 40 + 30 + 9 = 79, which is the offset given to the inner entry. Changing a name or
  // content in front of it moves that number. The outer entry is stored so that the header inside
  // it stays readable in the archive.
  for (const Case& c : {
           Case{"overlapping-entries-share-a-header.zip", build_zip(shared_header),
                "invalid zip file: entries #0 and #1 overlap in the archive", "the usual bomb"},
           Case{"overlapping-entries-zip64.zip", build_zip(shared_header, {.zip64 = true, .comment = {}}),
                "invalid zip file: entries #0 and #1 overlap in the archive", "offsets in ZIP64 fields"},
           Case{"overlapping-entries-nested.zip",
                build_zip({with_method(file_entry("first.txt", "1"), 0),
                           with_method(file_entry(outer_name, inner_record), 0),
                           at_offset(inner, 30 + 9 + 1 + 30 + outer_name.size())}),
                "invalid zip file: entries #1 and #2 overlap in the archive", "a header inside other data"},
       }) {
    SCOPED_TRACE(c.archive_name);
    fs::remove_all(folder);
    const auto result = extract(c.archive);
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    // In the nested row entry #0 overlaps nothing, yet even "first.txt" must be missing: the whole
    // archive is checked before the first write.
    EXPECT_EQ(tree_of(folder), std::vector<std::string>{}) << c.reason;
  }
}

// The check that unpacking can run in parallel once stored every prefix of
// every name: three names of 64 KiB took 3 GB and half a minute.
TEST_F(ExtractionTest, JudgesLongNamesInTimeAndMemoryInLineWithTheirLength) {
  std::vector<ZipEntry> entries;
  // A different first letter for each name means the three share no prefix, so storing prefixes
  // could not be made cheap by reusing them.
  for (const char first : {'b', 'c', 'd'}) {
    std::string name(1, first);
    // 1 + 2 * 32,767 = 65,535 bytes, the longest name the format's 16-bit length can hold. Its
    // prefixes, one for each slash, add up to about 1 GB, which is where the 3 GB for three names
    // came from.
    for (int i = 0; i < 32'767; ++i) name += "/a";
    entries.push_back(file_entry(name, "x"));
  }
  const std::string archive = build_zip(entries);
  // The clock starts after the archive is built, so building it does not count, and a steady clock
  // is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  const auto result = extract(archive);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t peak = testing::peak_memory_bytes();
  ASSERT_FALSE(result.has_value()) << "no disk takes a path of 64 KiB";
  // The error has to come from making folders, which shows that the names got through the check.
  // The rest of the text is left open, as it depends on the path and the system.
  EXPECT_TRUE(result.error().starts_with("failed to create extraction parent directory: ")) << result.error();
  EXPECT_LT(seconds, 10.0);
  // About 1 GB, a third of what storing the prefixes took, so that mistake cannot come back
  // unnoticed while ordinary use has plenty of room.
  EXPECT_LT(peak, std::uint64_t{1'000'000} * 1024) << "peak memory in bytes";
}

// On two threads the outcome must be the one of unpacking in archive order:
// the lowest failing index is reported and every entry before it is written.
TEST_F(ExtractionTest, ReportsTheFirstFailureInArchiveOrderWhateverTheThreads) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(
        file_entry("file" + std::to_string(100 + i) + ".bin", testing::random_bytes(20'000, i)));
  }
  // Two entries fail, and the one with the higher index must not be reported even if a thread
  // reaches it first. The lower is set second here, but the order of these two lines has no
  // effect.
  entries[31] = with_method(entries[31], 12);
  entries[7] = with_method(entries[7], 12);
  for (const unsigned threads : {1u, 2u}) {
    fs::remove_all(folder);
    const auto result = extract(build_zip(entries), threads);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "failed to read zip entry #7: Compression method not supported") << threads;
    // Checks entries 0 to 6, the ones before the failure. Later files are not looked at, since
    // with two threads some of them may have been written.
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(read_file(folder / entries[i].name), entries[i].content)
          << entries[i].name << ", " << threads;
    }
  }
}

// Neighbouring entries need the same new folders, so the threads make them at
// the same moment, again and again: each must find what the other made.
TEST_F(ExtractionTest, ThreadsMakingTheSameNewFoldersAtOnceEachUnpackTheirEntry) {
  // 200 pairs need four new folders each, so there are 800 folders for four threads to meet over.
  // A file's content is its own name, so an entry written to the wrong place shows up as well.
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 200; ++i) {
    for (const char* file : {"left", "right"}) {
      const std::string name = "pair " + std::to_string(i) + "/a/b/c/" + file;
      entries.push_back(file_entry(name, name));
    }
  }
  const auto result = extract(build_zip(entries), 4);
  ASSERT_TRUE(result.has_value()) << result.error();
  for (const ZipEntry& entry : entries) EXPECT_EQ(read_file(folder / entry.name), entry.content);
}

// A plain TEST without the fixture: the paths are made up and do not exist on disk, so the answer
// has to come from the name alone.
TEST(ZipPackageName, IsJudgedByTheExtensionAfterTheLastDotAlone) {
  struct Case {
    const char* name;
    bool zip;
    const char* reason;
  };
  for (const Case& c : {
           Case{"foo-1.2.0-windows-x64.zip", true, "the usual package name"},
           Case{"FOO.ZIP", true, "capitals"},
           Case{"foo.Zip", true, "mixed case"},
           Case{"foo.zip.part", false, "a partial-download suffix after .zip"},
           Case{"setup.exe", false, "an installer"},
           Case{".zip", false, "a dot that starts the name is no extension"},
           Case{"zip", false, "no dot at all"},
           Case{"foo.zipx", false, "a longer extension"},
       }) {
    EXPECT_EQ(is_zip_package(fs::path("/cache/downloads/foo") / c.name), c.zip) << c.reason;
  }
}

TEST_F(ExtractionTest, ExtractPackageReplacesThePreviousTreeOfTheSlug) {
  const fs::path cache = scratch / "downloads/slug";
  testing::write_file(cache / "first.zip", build_zip({file_entry("Old.vst3/old.txt", "old")}));
  testing::write_file(cache / "second.zip", build_zip({file_entry("New.vst3/new.txt", "new")}));
  // One buffer serves all four calls, so the later ones also show that a package does not depend
  // on what an earlier one left in it.
  platform::ByteBuffer scratch_buffer;
  // The extraction folder is deliberately not emptied between these two calls: removing "Old.vst3"
  // is the work of extract_package that this test is about.
  ASSERT_TRUE(extract_package(cache / "first.zip", cache, scratch_buffer).has_value());
  const auto second = extract_package(cache / "second.zip", cache, scratch_buffer);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, (cache / "extracted").string());
  EXPECT_EQ(tree_of(cache / "extracted"), (std::vector<std::string>{"New.vst3/", "New.vst3/new.txt"}));
  EXPECT_TRUE(fs::exists(cache / "first.zip")) << "the packages themselves are left alone";

  // The first entry of this package is good and is unpacked before the second fails.
  // extract_archive leaves such files in place, as the damaged archives above show;
  // extract_package has to clear them away, or a later step could take half a bundle for a whole
  // one.
  ZipEntry damaged = file_entry("Broken.vst3/b.bin", "the content");
  damaged.crc = 0x12345678;
  testing::write_file(cache / "damaged-crc.zip", build_zip({file_entry("Broken.vst3/a.bin", "a"), damaged}));
  const auto failed = extract_package(cache / "damaged-crc.zip", cache, scratch_buffer);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().ends_with(": CRC error")) << failed.error();
  EXPECT_FALSE(fs::exists(cache / "extracted")) << "a failed extraction leaves no partial tree";

  const auto missing = extract_package(cache / "missing.zip", cache, scratch_buffer);
  ASSERT_FALSE(missing.has_value());
  // The system's own message is part of the error and differs between systems, so the expected
  // text is asked for at run time and not written out.
  EXPECT_EQ(missing.error(), "failed to open downloaded zip: " +
                                 testing::system_error_text(std::errc::no_such_file_or_directory,
                                                            testing::windows_file_not_found));
}

}  // namespace
}  // namespace brinmoor::install
