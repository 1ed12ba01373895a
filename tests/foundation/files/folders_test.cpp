/*
 * Exercises the folder functions on a real file system: wildcard matching, folder creation,
 * listings, and the copying or linking of files. The wildcard tests are pure string checks, partly
 * against fnmatch. The others run in a temporary root that the fixture makes current, so relative
 * paths fall inside it; they put files in place, call one function and read the disk back. File
 * times decide the copy and link cases, so the order in which files are written and dated matters
 * there.
 */
#include "foundation/files/folders.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/folder_env.h"
#include "foundation/host/file_panels.h"
#include "foundation/files/files.h"
#include "support/test_support.h"

namespace {

// gtest builds a new fixture for each test, so each has its own root. SetUp enters it before the
// body runs; without that, relative names such as "one/two/three" would be made wherever the test
// program was started.
class Folders : public ::testing::Test {
 protected:
  FolderEnv env;
  void SetUp() override { ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0); }
};

// Fixes the places where this matcher departs from fnmatch, then compares the two where they
// should agree. Mind the argument order: MatchWildcard takes the name first, fnmatch the pattern
// first.
TEST(Wildcards, MatchWildcardCases) {
  struct Case { const char* name; const char* pattern; bool match; };
  const Case kCases[] = {
      {"SONG.MID", "*.mid", true},   // letters ignore case
      {"song.mid", "*.mid", true},
      {"song.midi", "*.mid", false},
      {".hidden", "*.*", false},     // "*.*" skips dot names
      {"plain", "*.*", true},        // ... and needs no dot
      {"a.b", "?.?", true},
      {"ab", "?", false},
      {"", "?", false},
      {"x", "x ", false},            // the end of a name never matches
      {"abc", "*", true},
      {"Abc.txt", "A*.txt", true},
      {"abc.txt", "*C.txt", false},  // the letter after "*" compares exactly
      {"abC.txt", "*C.txt", true},
      {"a.mid.mid", "*.mid", true},  // backtracks to a later "."
      {"ab.ab.ac", "*.a?", true},
      {"xay", "*?", false},          // after "*", even "?" compares exactly
      {"x?", "*?", true},
      {"a*", "a**", true},           // ... and so does a second "*"
      {"ab", "a**", false},
      {"a*b", "a**.*", true},        // "*.*" tried at the "*" of the name
      {"a.b.c.d", "*.*.*", true},
      {"a.b", "*.*.*", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match);
  }
  // Where case plays no part, it agrees with fnmatch.
  for (const char* name : {"song.mid", "a.b.c", "xyz", "mid"})
    for (const char* pattern : {"*.mid", "a*", "*c", "x?z", "*.b.*"})
      EXPECT_EQ(MatchWildcard(name, pattern), fnmatch(pattern, name, 0) == 0) << name << " " << pattern;
}

// Guards against a matcher that tries every split. Seven "a" can be picked from 80 in more than 3
// billion ways, so plain recursion over each "*" would seem to hang on the first pattern, which
// fails only at its last letter. The last check puts "b" one place before the end, and must fail
// because the pattern has to use up the whole name.
TEST(Wildcards, ManyStarsAgainstALongName) {
  const std::string name(80, 'a');
  EXPECT_FALSE(MatchWildcard(name.c_str(), "*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchWildcard(name.c_str(), "*a*a*a*a*a*a*a"));
  EXPECT_TRUE(MatchWildcard((name + "b").c_str(), "*a*a*a*a*a*a*a*b"));
  EXPECT_FALSE(MatchWildcard((name + "ba").c_str(), "*a*a*a*a*a*a*a*b"));
  // Random lower-case names and patterns agree with fnmatch (no "*" followed
  // by "?" or "*", where this matcher compares exactly).
  std::mt19937 rng(5);
  // The seed is fixed, so a failure comes back with the same names and patterns on the next run.
  auto pick = [&](const char* alphabet) { return alphabet[rng() % std::strlen(alphabet)]; };
  for (int i = 0; i < 3000; ++i) {
    std::string n, p;
    // Names have 0 to 11 characters, so the empty name is tried too.
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) n += pick("ab.");
    // One to eight draws. The first is always kept, as the skip below needs a previous "*", so a
    // pattern is never empty.
    for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) {
      // "*" stands twice in the alphabet and so comes up in one draw out of three.
      const char c = pick("ab.?**");
      // A skipped draw still counts, which only shortens the pattern: draws of "*", "?" and "a"
      // leave "*a".
      if (!p.empty() && p.back() == '*' && (c == '*' || c == '?')) continue;
      p += c;
    }
    // Here the two differ by design: "*.*" takes "plain" and refuses ".hidden", while fnmatch
    // needs a dot and, with flags 0, gives a leading one no special treatment.
    if (p == "*.*") continue;
    EXPECT_EQ(MatchWildcard(n.c_str(), p.c_str()), fnmatch(p.c_str(), n.c_str(), 0) == 0) << n << " ~ " << p;
  }
}

// The two functions report in opposite ways: CreateFolderPath gives 1 for success and 0 for
// failure, MakeFolderPath gives 0 for success and something else for failure.
TEST_F(Folders, CreatingNestedFolders) {
  EXPECT_EQ(CreateFolderPath("one/two/three"), 1);
  EXPECT_TRUE(IsDir(env.File("one/two/three")));
  // umask can only be read by setting it, so the lambda sets 0 and at once puts the old value
  // back. With a umask of 022 the expected mode is 0775 & ~022 = 0755.
  EXPECT_EQ(ModeOf(env.File("one/two")), 0775u & ~[] { mode_t m = umask(0); umask(m); return m; }());
  // A folder's time changes when an entry is added to it, so an unchanged time shows that "two"
  // was not made again.
  const auto before = std::filesystem::last_write_time(env.File("one"));
  EXPECT_EQ(CreateFolderPath(env.File("one/two").c_str()), 1);  // all there: nothing made
  EXPECT_EQ(std::filesystem::last_write_time(env.File("one")), before);
  EXPECT_EQ(MakeFolderPath(env.File("m/n").c_str(), kPrivateFolderMode), 0);
  EXPECT_EQ(ModeOf(env.File("m/n")), 0700u);
  // Drive and server forms are refused rather than read as plain names. Taken literally, "c:/x"
  // would make a folder "c:" in the current folder and "//server/share" would start at "/server";
  // the two IsDir checks below look for just those.
  for (const char* foreign : {"c:/x", "C:x", "//server/share", "\\\\server\\share"}) {
    EXPECT_EQ(CreateFolderPath(foreign), 0) << foreign;
    EXPECT_NE(MakeFolderPath(foreign), 0) << foreign;
  }
  EXPECT_FALSE(IsDir("/server"));
  EXPECT_FALSE(IsDir(env.File("c:")));
  WriteWholeFile(env.File("file"), "x");
  // "file" is a regular file, so no folder can be made below it.
  EXPECT_EQ(CreateFolderPath("file/sub"), 0);
  EXPECT_NE(MakeFolderPath("file/sub"), 0);
}

// DirCreate takes a parent by its registered id and a path relative to it. A final "/" is
// accepted, and the id it hands back is that of the innermost folder.
TEST_F(Folders, DirCreateMakesEveryComponentAndStaysInside) {
  std::filesystem::create_directories(env.File("parent"));
  const int32_t parent = RegisterFolderPath(env.File("parent"));
  int32_t made = 0;
  EXPECT_EQ(DirCreate(kFolderVolume, parent, "Chorivox/Voices/", &made), noErr);
  EXPECT_TRUE(IsDir(env.File("parent/Chorivox/Voices")));
  char path[1024];
  ASSERT_EQ(GetDirectoryPath(made, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), env.File("parent/Chorivox/Voices/"));
  // "../outside" would land beside "parent", still in the test's root, which is where the check
  // below looks for it.
  EXPECT_EQ(DirCreate(kFolderVolume, parent, "../outside"), kNoSuchFolderErr);
  EXPECT_EQ(DirCreate(kFolderVolume, parent, "/abs"), kNoSuchFolderErr);
  EXPECT_FALSE(IsDir(env.File("outside")));
  EXPECT_EQ(DirCreate(kFolderVolume, 9999, "x"), kNoSuchFolderErr);
  EXPECT_EQ(CurrentFolderPath(), env.Root());
}

// Tests both sides of the limit, which counts the final "/" of the parent's path.
TEST_F(Folders, DirCreateTakesParentPathsOfUpTo254Bytes) {
  const std::string root = env.File("");
  ASSERT_EQ(root.back(), '/');
  ASSERT_LT(root.size(), 200u);
  for (size_t length : {size_t{254}, size_t{255}}) {
    SCOPED_TRACE(length);
    // The root already ends in "/", and one byte is kept for the final "/". With a root of 30
    // bytes and a length of 254 that gives 223 letters, hence a path of 253 bytes plus the slash.
    // The letters form one component, which stays below the usual 255-byte limit for a name.
    const std::string parent = root + std::string(length - root.size() - 1, length == 254 ? 'a' : 'b');
    ASSERT_EQ(parent.size() + 1, length);  // with its final "/"
    std::filesystem::create_directories(parent);
    const int32_t id = RegisterFolderPath(parent);
    ASSERT_GT(id, 0);
    EXPECT_EQ(DirCreate(kFolderVolume, id, "inner"), length == 254 ? noErr : kNoSuchFolderErr);
    EXPECT_EQ(IsDir(parent + "/inner"), length == 254);
  }
}

TEST_F(Folders, ListingsFollowThePatternAndTheMask) {
  std::filesystem::create_directories(env.File("list/sub"));
  for (const char* f : {"a.mid", "B.MID", ".hidden.mid", "c.txt"}) WriteWholeFile(env.File("list/") + f, "x");
  // Collects a whole listing as sorted names, since a folder is read in no fixed order. Folders,
  // marked by attribute 8, get a final "/". Sorting goes by byte value, so "." comes before
  // capitals and capitals before small letters.
  auto list = [&](const std::string& what, uint8_t mask) {
    std::vector<std::string> names;
    FolderListing listing;
    if (OpenFolderListing(what.c_str(), mask, &listing)) {
      // A successful open already holds the first entry, so it is taken before NextFolderEntry is
      // asked for another. When the open fails there is nothing to read or close.
      do names.push_back(std::string(listing.name) + (listing.attribute == 8 ? "/" : ""));
      while (NextFolderEntry(&listing));
      CloseFolderListing(&listing);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(list(env.File("list/*.mid"), 0), (std::vector<std::string>{"B.MID", "a.mid"}));
  EXPECT_EQ(list(env.File("list/*.*"), 8), (std::vector<std::string>{"B.MID", "a.mid", "c.txt", "sub/"}));
  std::filesystem::create_directories(env.File("list/.cache"));
  EXPECT_EQ(list(env.File("list/*"), kListFolders | kListHiddenNames),
            (std::vector<std::string>{".cache/", ".hidden.mid", "B.MID", "a.mid", "c.txt", "sub/"}))
      << "hidden names when asked, never . or ..";
  // Files and folders differ here: ".cache/" is listed although "*.*" refuses dot names, while
  // ".hidden.mid" is left out.
  EXPECT_EQ(list(env.File("list/*.*"), kListFolders | kListHiddenNames),
            (std::vector<std::string>{".cache/", "B.MID", "a.mid", "c.txt", "sub/"}))
      << "\"*.*\" itself takes no hidden file";
  EXPECT_EQ(list(env.File("list/*.*"), kListFolders), (std::vector<std::string>{"B.MID", "a.mid", "c.txt", "sub/"}));
  // From here a pattern without a folder reads the current one.
  ASSERT_EQ(ChangeDirectory(env.File("list").c_str()), 0);
  EXPECT_EQ(list("*.txt", 0), (std::vector<std::string>{"c.txt"}));
  EXPECT_TRUE(list("*.wav", 0).empty());
  EXPECT_TRUE(list(env.File("missing/*.*"), 0).empty());
  EXPECT_TRUE(list(env.File("list/") + std::string(40, '*'), 0).empty());  // pattern over 31
}

// Covers the tree copy first, then the single file copy, whose results are 1 for copied, 0 for
// kept and -1 for a missing source.
TEST_F(Folders, TreeCopySkipsLinksAndOnlyReplacesOlderFiles) {
  std::filesystem::create_directories(env.File("src/deep/er"));
  WriteWholeFile(env.File("src/top.txt"), "top");
  WriteWholeFile(env.File("src/deep/er/leaf.txt"), "leaf");
  WriteWholeFile(env.File("src/printable.htm"), "<html>");
  WriteWholeFile(env.File("secret"), "secret");
  ASSERT_EQ(symlink(env.File("secret").c_str(), env.File("src/link").c_str()), 0);
  // This link leads back to the top of the tree, so a copy that followed it would go round through
  // "deep/loop/deep/loop" without end.
  ASSERT_EQ(symlink(env.File("src").c_str(), env.File("src/deep/loop").c_str()), 0);

  // Static, so that the lambda below can reach it without a capture. It outlives the test, hence
  // the clear, which matters when tests are repeated in one process.
  static std::vector<std::string> built;
  built.clear();
  ScopedFileHost host({.BuildHelpPages = [](const char* path) { built.emplace_back(path); }});
  EXPECT_EQ(CopyFolderTree(env.File("src").c_str(), env.File("dst").c_str(), 1), 1);
  EXPECT_EQ(ReadWholeFile(env.File("dst/top.txt")), "top");
  EXPECT_EQ(ReadWholeFile(env.File("dst/deep/er/leaf.txt")), "leaf");
  // symlink_status looks at the name itself, so even a copied link that leads nowhere would be
  // noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(env.File("dst/link"))));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(env.File("dst/deep/loop"))));
  EXPECT_EQ(built, std::vector<std::string>{env.File("dst/printable.htm")});
  EXPECT_EQ(CurrentFolderPath(), env.Root());

  // A newer destination is kept; an older one is replaced.
  WriteWholeFile(env.File("dst/top.txt"), "edited");
  // Access and modification time, both 1000 seconds after the epoch and so older than anything
  // written by the test.
  const struct timespec past[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, env.File("src/top.txt").c_str(), past, 0), 0);
  // CopyFileIfNewer is given a bare name, which it takes from the current folder.
  ASSERT_EQ(ChangeDirectory(env.File("src").c_str()), 0);
  EXPECT_EQ(CopyFileIfNewer(env.File("dst").c_str(), "top.txt", 0), 0);
  EXPECT_EQ(ReadWholeFile(env.File("dst/top.txt")), "edited");
  ASSERT_EQ(utimensat(AT_FDCWD, env.File("dst/top.txt").c_str(), past, 0), 0);
  // Writing again also renews the source's time. Without it both files would be dated 1000 and
  // neither would be newer.
  WriteWholeFile(env.File("src/top.txt"), "fresh");
  EXPECT_EQ(CopyFileIfNewer(env.File("dst").c_str(), "top.txt", 0), 1);
  EXPECT_EQ(ReadWholeFile(env.File("dst/top.txt")), "fresh");
  EXPECT_EQ(CopyFileIfNewer(env.File("dst").c_str(), "missing", 0), -1);
  EXPECT_EQ(CopyFolderTree(env.File("nothing").c_str(), env.File("dst").c_str(), 0), 0);
}

// The user's folder holds the installed files by links: what a link
// replaces, what it keeps, and what it refuses.
TEST_F(Folders, LinkFileIfNewerReplacesOnlyWhatIsMissingOlderOrLinkedElsewhere) {
  namespace fs = std::filesystem;
  fs::create_directories(env.File("installed"));
  fs::create_directories(env.File("user"));
  const std::string source = env.File("installed/base.rsd");
  WriteWholeFile(source, "installed");
  WriteWholeFile(env.File("elsewhere.rsd"), "elsewhere");

  // What stands at the user's name before the call.
  enum class There { Nothing, OlderCopy, NewerCopy, LinkElsewhere, LinkNowhere };
  struct Case {
    There there;
    // 1 when the link was made, 0 when there was nothing to do; refusals, tested further down,
    // give -1.
    int16_t result;
    const char* content;  // what the user's name reads afterwards
    bool link;            // whether it is a link to the source afterwards
  };
  const Case cases[] = {
      {There::Nothing, 1, "installed", true},     {There::OlderCopy, 1, "installed", true},
      {There::NewerCopy, 0, "own copy", false},   {There::LinkElsewhere, 1, "installed", true},
      {There::LinkNowhere, 1, "installed", true},
  };
  const std::string target = env.File("user/base.rsd");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.there));
    // Clears the previous case. On a link this removes the link and not the file it leads to, and
    // a name that is absent is no error.
    fs::remove(target);
    // The source was written just now, so it lies between these two dates; 4000000000 seconds
    // falls in 2096.
    const struct timespec past[2] = {{1000, 0}, {1000, 0}}, future[2] = {{4000000000, 0}, {4000000000, 0}};
    switch (c.there) {
      case There::Nothing: break;
      case There::OlderCopy:
      case There::NewerCopy:
        WriteWholeFile(target, c.there == There::OlderCopy ? "old copy" : "own copy");
        ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), c.there == There::OlderCopy ? past : future, 0), 0);
        break;
      case There::LinkElsewhere: ASSERT_EQ(symlink(env.File("elsewhere.rsd").c_str(), target.c_str()), 0); break;
      case There::LinkNowhere: ASSERT_EQ(symlink(env.File("gone.rsd").c_str(), target.c_str()), 0); break;
    }
    EXPECT_EQ(LinkFileIfNewer(source.c_str(), env.File("user").c_str()), c.result);
    // Reading follows links, so "installed" is seen through the new link.
    EXPECT_EQ(ReadWholeFile(target), c.content);
    EXPECT_EQ(fs::is_symlink(target), c.link);
    if (c.link) {
      EXPECT_EQ(fs::read_symlink(target), source);
    }
    // A second pass finds nothing to do, and leaves no temporary file.
    EXPECT_EQ(LinkFileIfNewer(source.c_str(), env.File("user").c_str()), 0);
    // One entry means the target alone; a temporary file left behind would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(env.File("user")), fs::directory_iterator()), 1);
  }

  // The source itself, reached through a destination that leads to its
  // folder, is never replaced.
  fs::create_directory_symlink(env.File("installed"), env.File("alias"));
  // Here the target name is the source itself. Replacing it would leave a link that leads to
  // itself, and the contents would be lost.
  EXPECT_EQ(LinkFileIfNewer(source.c_str(), env.File("alias").c_str()), 0);
  EXPECT_FALSE(fs::is_symlink(source));
  EXPECT_EQ(ReadWholeFile(source), "installed");

  // Refused, with what was there kept: a missing source, a source that is no
  // file, no destination folder, and a folder of the source's name.
  EXPECT_EQ(LinkFileIfNewer(env.File("installed/missing.rsd").c_str(), env.File("user").c_str()), -1);
  EXPECT_EQ(LinkFileIfNewer(env.File("installed").c_str(), env.File("user").c_str()), -1);
  EXPECT_EQ(LinkFileIfNewer(source.c_str(), env.File("absent").c_str()), -1);
  EXPECT_FALSE(fs::exists(env.File("absent")));
  // Takes away the link left by the last case, so that a folder can stand at that name.
  fs::remove(env.File("user/base.rsd"));
  // The inner folder makes it non-empty, so any removal of it would show.
  fs::create_directories(env.File("user/base.rsd/inside"));
  EXPECT_EQ(LinkFileIfNewer(source.c_str(), env.File("user").c_str()), -1);
  EXPECT_TRUE(fs::is_directory(env.File("user/base.rsd/inside")));
  EXPECT_EQ(std::distance(fs::directory_iterator(env.File("user")), fs::directory_iterator()), 1);
}

}  // namespace
