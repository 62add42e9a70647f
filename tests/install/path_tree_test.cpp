// When two archive names are one file: on a disk that ignores case (NTFS,
// exFAT) or that also normalises (others), and so, after respelling, on all.

#include <gtest/gtest.h>

#include "commands/install/name_key.hpp"
#include "commands/install/path_tree.hpp"

namespace brinmoor::install {
namespace {

TEST(NameKey, GivesOneKeyToNamesADiskMayTakeAsOne) {
  struct Case {
    std::string a;
    std::string b;
    const char* reason;
  };
  // A hex escape takes in every hex digit after it, so the literal with ß is split before its "e".
  // The pair with ΐ needs both steps at once: neither folding case nor normalising alone makes
  // those two spellings equal.
  for (const Case& c : {
           Case{"\xC3\x84.bin", "\xC3\xA4.bin", "non-ASCII case: Ä and ä"},
           Case{"Foo.VST3", "foo.vst3", "ASCII case"},
           Case{"caf\xC3\xA9", "cafe\xCC\x81", "é precomposed and decomposed"},
           Case{"stra\xC3\x9F"
                "e",
                "STRASSE", "full case folding of ß"},
           Case{"\xE1\xBA\x9E", "ss", "capital sharp s folds to ss"},
           Case{"\xC4\xB1.txt", "I.txt", "dotless i uppercases to I, as NTFS compares"},
           Case{"\xC4\xB0", "i\xCC\x87", "I with dot above folds to i and a combining dot"},
           Case{"\xE2\x84\xA6", "\xCF\x89", "the ohm sign is canonically omega"},
           Case{"\xE2\x84\xAB", "\xC3\xA5", "the angstrom sign is canonically å"},
           Case{"a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3", "marks in either order"},
           Case{"\xEA\xB0\x81", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "a Hangul syllable and its jamo"},
           Case{"\xCE\x90", "\xCE\xAA\xCC\x81", "Greek: ΐ and capital Ϊ with acute"},
           Case{"\xEF\xAC\x85", "st", "the ligature ſt folds to st"},
       }) {
    EXPECT_EQ(name_key(c.a), name_key(c.b)) << c.reason;
  }
}

TEST(NameKey, KeepsNamesApartThatEveryDiskKeepsApart) {
  struct Case {
    std::string a;
    std::string b;
    const char* reason;
  };
  // These bound how far the key may go. Accents must survive decomposition, and compatibility
  // normalisation would wrongly turn ① into 1. The last pair are single bytes that would be Ä and
  // ä in Latin-1 but are incomplete in UTF-8.
  for (const Case& c : {
           Case{"e.bin", "\xC3\xA9.bin", "an accent makes another letter"},
           Case{"a.bin", "b.bin", "other letters"},
           Case{"ss", "s", "other lengths"},
           Case{"\xE2\x91\xA0", "1", "① is only compatibly 1, and no disk takes it as 1"},
           Case{"\xC4", "\xE4", "bytes that are not UTF-8 are not folded"},
       }) {
    EXPECT_NE(name_key(c.a), name_key(c.b)) << c.reason;
  }
}

TEST(PathTree, SpellsEachNameAsItFirstAppearedInItsFolder) {
  PathTree tree;
  EXPECT_EQ(tree.add("Foo.vst3/Contents/a.bin", false), "Foo.vst3/Contents/a.bin");
  // Both separators split the path, and each is given back as it came. FOO.VST3 and contents take
  // their earlier spellings, while B.bin is new in its folder and keeps its own.
  EXPECT_EQ(tree.add("FOO.VST3\\contents/B.bin", false), "Foo.vst3\\Contents/B.bin");
  // The dot parts stay in the returned text but are followed: x/.. leads back to Foo.vst3, so
  // Ä.bin is remembered there. That is why ä.bin, added directly to Foo.vst3 further down, meets
  // it.
  EXPECT_EQ(tree.add("foo.vst3/./x/../\xC3\x84.bin", false), "Foo.vst3/./x/../\xC3\x84.bin");
  // Spellings belong to one folder: Contents is known under Foo.vst3 only, so the lower-case name
  // stays here.
  EXPECT_EQ(tree.add("Other/contents/a.bin", false), "Other/contents/a.bin") << "another folder";
  EXPECT_TRUE(tree.entries_apart());
  EXPECT_EQ(tree.add("Foo.vst3/\xC3\xA4.bin", false), "Foo.vst3/\xC3\x84.bin");
  EXPECT_FALSE(tree.entries_apart()) << "Ä.bin and ä.bin are one file";
}

TEST(PathTree, TellsWhetherEntriesMayBeWrittenInAnyOrder) {
  struct Entry {
    std::string path;
    bool folder;
  };
  struct Case {
    std::vector<Entry> entries;
    // False as soon as two entries could touch the same path in a way that makes the result depend
    // on which is written first. A folder named twice does no harm, since making it again changes
    // nothing.
    bool apart;
    const char* reason;
  };
  for (const Case& c : {
           Case{{{"a/", true}, {"a/x", false}, {"A/", true}, {"b/x", false}}, true, "folders may repeat"},
           Case{{{"x", false}, {"y", false}, {"d/x", false}}, true, "distinct files"},
           Case{{{"a/x", false}, {"A/X", false}}, false, "one file, named twice"},
           Case{{{"a", false}, {"A/x", false}}, false, "a file where a folder is needed"},
           Case{{{"A/x", false}, {"a", false}}, false, "a folder where a file is written"},
           Case{{{"d/", true}, {"D", false}}, false, "a folder entry and a file entry"},
           Case{{{"a/../b", false}, {"A", false}}, false, "a folder made on the way through"},
           Case{{{"a/..", true}, {"b", false}}, false, "an entry naming the top folder itself"},
       }) {
    // A new tree for each case, because the names and the verdict build up with every add.
    PathTree tree;
    for (const Entry& entry : c.entries) tree.add(entry.path, entry.folder);
    EXPECT_EQ(tree.entries_apart(), c.apart) << c.reason;
  }
}

}  // namespace
}  // namespace brinmoor::install
