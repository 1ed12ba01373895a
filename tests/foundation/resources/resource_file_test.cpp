/*
 * Exercises the chain of open resource files: opening, searching, closing, and refusing damaged
 * input. Most tests write small files built by ResourceBytes into a private application folder,
 * open them by name and compare what the lookups return. The open files, the current file, the
 * load switch and the last error are shared by all calls, so the order of steps within a test
 * matters. The final tests read the program's compiled files instead and check known words in
 * them.
 */
#include "foundation/resources/resource_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/files/layer_folders.h"
#include "foundation/memory/memory.h"
#include "foundation/text/value_text.h"
#include "foundation/resource_bytes.h"
#include "support/test_support.h"

namespace {

constexpr FourCharTag kSTRs = MakeTag("STR#");
constexpr FourCharTag kTest = MakeTag("TEST");

// A null handle becomes a visible text, so a failed lookup fails the comparison instead of
// crashing. The handle's size sets the length, which keeps zero bytes in the data.
std::string Data(Handle h) { return h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : "<null>"; }

// GoogleTest builds a new fixture for each test, and the folder's destructor closes every file, so
// file numbers begin at 1 again.
class ResourceFiles : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) { folder_.Write(name, bytes); }

  PrivateAppFolder folder_;
  AlertRecorder alerts_;
};

TEST_F(ResourceFiles, ChainNumbersCurrentFileAndClosing) {
  Write("a.rsr", ResourceBytes({{kTest, 1, "a"}}).Done());
  Write("b.rsr", ResourceBytes({{kTest, 1, "b"}}).Done());
  Write("c.rsr", ResourceBytes({{kTest, 1, "c"}}).Done());
  Write("d.rsr", ResourceBytes({{kTest, 2, "d"}}).Done());
  // With nothing open there is no current file, which reads as -1.
  EXPECT_EQ(CurResFile(), -1);
  EXPECT_EQ(OpenResFile("a.rsr"), 1);
  EXPECT_EQ(OpenResFile("b.rsr"), 2);
  EXPECT_EQ(OpenResFile("c.rsr"), 3);
  // Makes the oldest file current while c.rsr stays at the head of the chain, so the search below
  // can only reach a.rsr.
  ASSERT_NE(UseResFile(1), nullptr);
  EXPECT_EQ(OpenResFile("B.RSR"), 2);  // the same requested name: the same file,
  EXPECT_EQ(CurResFile(), 1);          // and the current file is unchanged
  EXPECT_EQ(GetCurrentResFileChainHead(), 3);

  // The search runs from the current file towards the older ones.
  EXPECT_EQ(Data(GetResource(kTest, 1)), "a");
  // From the newest file the search meets c.rsr first, and its resource hides those with the same
  // type and ID in a.rsr and b.rsr.
  UseResFile(3);
  EXPECT_EQ(Data(GetResource(kTest, 1)), "c");

  CloseResFile(3);
  EXPECT_EQ(CurResFile(), 2);  // the newest remaining file
  // The number freed by closing c.rsr is given out again.
  EXPECT_EQ(OpenResFile("d.rsr"), 3);
  EXPECT_EQ(Data(GetResource(kTest, 1)), "b");  // found in an older file
  EXPECT_EQ(Get1Resource(kTest, 1), nullptr);   // not in the current one

  CloseResFile(42);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(UseResFile(42), nullptr);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(OpenResFile("missing.rsr"), -1);
  EXPECT_EQ(ResError(), resFNotFound);
  // Unknown numbers and missing files are reported through the return value and ResError, without
  // an alert.
  EXPECT_TRUE(alerts_.errorAlerts.empty());
}

TEST_F(ResourceFiles, DuplicatesIndexesNamesAndLoadSwitch) {
  Write("dup.rsr", ResourceBytes({{kTest, 5, "first"},
                                  {kTest, 6, "other", "Six"},
                                  {kTest, 5, "later"},
                                  {MakeTag("DRVR"), 1, "", ".Sound"},
                                  {kSTRs, 7, StrList({"x"})},
                                  {kTest, 8, "eight"}})
                       .Done());
  ASSERT_EQ(OpenResFile("dup.rsr"), 1);
  // Of two resources with the same type and ID, the one listed last wins.
  EXPECT_EQ(Data(GetResource(kTest, 5)), "later");
  EXPECT_EQ(Count1Resources(kTest), 4);
  // The file lists the four as first, other, later, eight. Counting from the end makes index 1
  // "eight", 2 "later", 3 "other" and 4 "first", and indexes outside 1 to 4 give null.
  EXPECT_EQ(Data(Get1IndResource(kTest, 2)), "later");  // counted from the one listed last
  EXPECT_EQ(Data(Get1IndResource(kTest, 4)), "first");
  EXPECT_EQ(Get1IndResource(kTest, 5), nullptr);
  EXPECT_EQ(Get1IndResource(kTest, 0), nullptr);
  EXPECT_EQ(Count1Resources(MakeTag("NONE")), 0);

  char name[256];
  int16_t id = 0;
  FourCharTag type = 0;
  GetResInfo(GetResource(MakeTag("DRVR"), 1), &id, &type, name);
  EXPECT_STREQ(name, "Sound");  // a 'DRVR' name loses its first character
  EXPECT_EQ(type, MakeTag("DRVR"));
  GetResInfo(GetResource(kTest, 6), &id, nullptr, name);
  EXPECT_EQ(id, 6);
  EXPECT_STREQ(name, "Six");

  // With loading off, a resource that exists still gets a handle, but an empty one. That tells it
  // apart from a missing resource, which gives null.
  SetResLoad(false);
  Handle empty = GetResource(kTest, 8);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);
  ReleaseResource(empty);
  Handle again = GetResource(kTest, 8);
  EXPECT_EQ(GetHandleSize(again), 0);
  // The switch is global, so it has to be turned on again; the next lookup then fills in the data
  // that was held back.
  SetResLoad(true);
  EXPECT_EQ(Data(GetResource(kTest, 8)), "eight");
  EXPECT_EQ(Data(Get1IndResource(kTest, 1)), "eight");  // the one listed last
}

TEST_F(ResourceFiles, HandleCalls) {
  Write("h.rsr", ResourceBytes({{kTest, 1, "one"}, {kTest, 2, "two"}}).Done());
  ASSERT_EQ(OpenResFile("h.rsr"), 1);
  Handle one = GetResource(kTest, 1);
  EXPECT_EQ(GetHandleResFile(one), 1);
  ReleaseResource(one);
  EXPECT_EQ(ResError(), noErr);
  // The tag matches a type in the file, but the handle came from the memory manager and belongs to
  // no map, so the resource calls must not accept it.
  Handle stranger = NewHandleTagged(4, kTest);
  ReleaseResource(stranger);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(GetHandleResFile(stranger), -1);
  // Both outputs start with other values, so 0 and "" show that they were cleared and not just
  // left alone.
  int16_t id = 9;
  char name[256] = "x";
  GetResInfo(stranger, &id, nullptr, name);
  EXPECT_EQ(id, 0);
  EXPECT_STREQ(name, "");
  DisposeHandle(stranger);

  Handle two = GetResource(kTest, 2);
  // After this the file no longer owns the handle. The caller has to dispose of it, and the next
  // lookup loads a separate copy.
  DetachResource(two);
  EXPECT_EQ(ResError(), noErr);
  Handle fresh = GetResource(kTest, 2);  // loaded again into a new handle
  EXPECT_NE(fresh, two);
  EXPECT_EQ(Data(fresh), "two");
  CloseResFile(1);
  EXPECT_EQ(Data(two), "two");  // a detached handle outlives its file
  DisposeHandle(two);
}

TEST_F(ResourceFiles, StringLists) {
  Write("s.rsr", ResourceBytes({{kSTRs, 1, StrList({"alpha", "", "gamma"})},
                                {kSTRs, 2, StrList({"a", "b"}).substr(0, 5)},  // count 2, one item cut short
                                {kSTRs, 3, std::string("\x7F\xFF\x01z", 4)}})  // a huge count
                       .Done());
  ASSERT_EQ(OpenResFile("s.rsr"), 1);
  char text[256];
  // Items count from 1, and any index without a complete item gives an empty string. In list 2 the
  // second item has its length byte but no text, so it counts as missing.
  struct Case { int16_t list, index; const char* expected; } const cases[] = {
      {1, 1, "alpha"}, {1, 2, ""}, {1, 3, "gamma"}, {1, 0, ""}, {1, 4, ""}, {1, -1, ""},
      {2, 1, "a"},     {2, 2, ""}, {3, 1, "z"},     {3, 2, ""}, {99, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << "/" << c.index);
    // Old text in the buffer makes sure that an expected empty string was really written.
    std::strcpy(text, "junk");
    GetIndStringFromResource(text, c.list, c.index);
    EXPECT_STREQ(text, c.expected);
  }
  // The count covers the items that are really there, whatever the stored count says: list 2
  // claims 2 and list 3 claims 32767, yet each holds one.
  EXPECT_EQ(CountStringsInHandle(GetResource(kSTRs, 1)), 3);
  EXPECT_EQ(CountStringsInHandle(GetResource(kSTRs, 2)), 1);
  EXPECT_EQ(CountStringsInHandle(GetResource(kSTRs, 3)), 1);
}

// The expected value is the result of OpenResFile: -1 for a file that ends at or before its
// 16-byte header, -4 for damage found beyond that.
struct DamagedCase {
  const char* name;
  std::string bytes;
  int16_t expected;
};

// Two types whose reference lists both cover all seven references: each
// list lies inside the map, but together they claim more than it holds.
std::string OverlappingReferenceLists() {
  std::vector<TestResource> resources = {{kTest, 1, "payload", "Name"}};
  for (int16_t id = 1; id <= 6; ++id) resources.push_back({kSTRs, id, StrList({"x"})});
  ResourceBytes b(resources);
  const size_t f = b.firstRefListField;
  // The bytes go through uint8_t because char may be signed, and a value from 0x80 up would
  // otherwise spread its sign over the high byte.
  const auto firstList = static_cast<uint16_t>((uint8_t(b.bytes[f]) << 8) | uint8_t(b.bytes[f + 1]));
  // Counts are stored less one, so 6 claims seven references. Type entries are 8 bytes apart, so
  // adding 8 reaches the same fields of the second type, whose list is pointed at the first.
  // Together they claim 14 references where 7 exist.
  return b.Put16(b.firstTypeCountField, 6)
      .Put16(b.firstTypeCountField + 8, 6)
      .Put16(b.firstRefListField + 8, firstList)
      .Done();
}

std::vector<DamagedCase> DamagedFiles() {
  const std::vector<TestResource> good = {{kTest, 1, "payload", "Name"}, {kSTRs, 2, StrList({"x"})}};
  // Each row damages a new copy, because the Put calls change the object they are called on. The
  // untouched b only supplies field positions.
  auto base = [&]() { return ResourceBytes(good); };
  const ResourceBytes b = base();
  // Positions 0, 4, 8 and 12 are the header's data offset, map offset, data length and map length.
  // In the "abc" row position 20 is the length word before the data; raising it from 3 to 4
  // reaches one byte past the data section, though still inside the file.
  return {
      {"empty file", "", -1},
      {"header only", base().Truncate(16).Done(), -1},
      {"map cut short", base().Truncate(b.bytes.size() - 3).Done(), -4},
      {"data offset past the file", base().Put32(0, 0xFFFFFF00).Done(), -4},
      {"map offset past the file", base().Put32(4, 0x7FFFFFFF).Done(), -4},
      {"data length past the file", base().Put32(8, 0xFFFFFFFF).Done(), -4},
      {"map length huge", base().Put32(12, 0xFFFFFFF0).Done(), -4},
      {"map length below its fixed part", base().Put32(12, 20).Done(), -4},
      {"type list offset past the map", base().Put16(b.typeListOffsetField, 0xFFF0).Done(), -4},
      {"name list offset past the map", base().Put16(b.nameListOffsetField, 0xFFF0).Done(), -4},
      {"type count past the map", base().Put16(b.typeCountField, 0x0FFF).Done(), -4},
      {"resource count past the map", base().Put16(b.firstTypeCountField, 0x7FFF).Done(), -4},
      {"reference list past the map", base().Put16(b.firstRefListField, 0xFFF0).Done(), -4},
      {"name offset past the names", base().Put16(b.firstNameOffsetField, 0x0100).Done(), -4},
      {"data offset past the data", base().Put24(b.firstDataOffsetField, 0xFFFFFF).Done(), -4},
      {"data length huge", base().Put32(b.firstDataLengthField, 0xFFFFFFF0).Done(), -4},
      {"last data length one too long", ResourceBytes({{kTest, 1, "abc"}}).Put32(20, 4).Done(), -4},
      {"reference lists overlapping", OverlappingReferenceLists(), -4},
  };
}

TEST_F(ResourceFiles, DamagedFilesAreRefusedAndLeaveTheChain) {
  Write("good.rsr", ResourceBytes({{kTest, 1, "kept"}}).Done());
  // A good file is opened first, so that each refusal has a current file and a chain head to leave
  // unchanged.
  ASSERT_EQ(OpenResFile("good.rsr"), 1);
  for (const DamagedCase& c : DamagedFiles()) {
    SCOPED_TRACE(c.name);
    // The same name can be used each round only because a refused file leaves the chain; a name
    // that is still open would return its old number without reading the new bytes.
    Write("bad.rsr", c.bytes);
    EXPECT_EQ(OpenResFile("bad.rsr"), c.expected);
    EXPECT_EQ(CurResFile(), 1);
    EXPECT_EQ(GetCurrentResFileChainHead(), 1);
  }
  EXPECT_EQ(Data(GetResource(kTest, 1)), "kept");
  // The first case is the empty file, so the first alert is about the header; the last case has a
  // damaged map, so the last alert names that.
  ASSERT_FALSE(alerts_.errorAlerts.empty());
  EXPECT_EQ(alerts_.errorAlerts.back(), "Resource map read error on file : bad.rsr");
  EXPECT_EQ(alerts_.errorAlerts.front(), "Error #2: RSRC file Header read error on 'bad.rsr'");
}

TEST_F(ResourceFiles, NoMemoryForTheMap) {
  Write("m.rsr", ResourceBytes({{kTest, 1, "x"}}).Done());
  // The count is far above what one open needs, so every allocation fails until it is set back to
  // 0.
  FailNextAllocationsForTesting(1000000);
  EXPECT_EQ(OpenResFile("m.rsr"), -1);
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(GetCurrentResFileChainHead(), -1);
  // Running out of memory must not be reported as a damaged map.
  for (const std::string& a : alerts_.errorAlerts) EXPECT_EQ(a.find("Resource map"), std::string::npos);
  // The same name opens as number 1, so the failed attempt left no entry behind.
  EXPECT_EQ(OpenResFile("m.rsr"), 1);
}

TEST_F(ResourceFiles, DamagedFixturesAreRefused) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CAVELO_TEST_FIXTURES "/resource_file")) {
    SCOPED_TRACE(entry.path().filename().string());
    Write("fixture.rsr", ReadWholeFile(entry.path().string()));
    EXPECT_EQ(OpenResFile("fixture.rsr"), -4);
    ++seen;
  }
  // Without a minimum, an empty fixture folder would let the test pass with nothing checked.
  EXPECT_GE(seen, 5);
}

TEST_F(ResourceFiles, NoTypesAndAFileChangedUnderneath) {
  // The stored type count is 0xFFFF here, which has to be read as no types and not as 65535.
  ResourceBytes none({});
  Write("none.rsr", none.Done());
  ASSERT_EQ(OpenResFile("none.rsr"), 1);
  EXPECT_EQ(Count1Resources(kTest), 0);

  // A file cut after it was opened: the short read gives no handle at all.
  ResourceBytes one({{kTest, 1, "0123456789"}});
  Write("cut.rsr", one.Done());
  ASSERT_EQ(OpenResFile("cut.rsr"), 2);
  // The header and signature take 20 bytes and the length word 4, so 26 leaves two of the ten data
  // bytes. The map was read when the file was opened, so the resource is still found and only its
  // data read fails.
  std::filesystem::resize_file(folder_.File("cut.rsr"), 26);
  EXPECT_EQ(GetResource(kTest, 1), nullptr);
  ASSERT_FALSE(alerts_.errorAlerts.empty());
  EXPECT_EQ(alerts_.errorAlerts.back(), "Erreur lecture datas ressource");
  // Put back, the stream is opened again and the data loads.
  Write("cut.rsr", one.Done());
  EXPECT_EQ(Data(GetResource(kTest, 1)), "0123456789");
}

TEST_F(ResourceFiles, OwnResourceFilesAreNotTakenFromOtherFolders) {
  TempFolder documents;
  WriteWholeFile(documents.File("planted.rsr"), ResourceBytes({{kTest, 1, "x"}}).Done());
  SetLayerFolderCurrent(0);
  // Makes the outside folder current, so a search that followed the caller's current folder would
  // find planted.rsr.
  SetCurrentFolderByPathOrId((documents.path()).c_str(), 0);
  EXPECT_EQ(OpenResFile("planted.rsr"), -1);
  EXPECT_EQ(OpenResFile("../planted.rsr"), -1);
  // The application's Rsrc folder is one of the program's own.
  std::filesystem::create_directories(folder_.File("Rsrc"));
  Write("Rsrc/lang.rsr", ResourceBytes({{kTest, 1, "lang"}}).Done());
  EXPECT_GT(OpenRsrcFolderResourceFile("lang.rsrc"), 0);  // found under its "rsr" name
  EXPECT_EQ(Data(GetResource(kTest, 1)), "lang");
  // Opening from Rsrc must leave the caller's current folder as it was.
  EXPECT_EQ(CurrentFolderPath(), documents.path() + "/");
  EXPECT_LT(OpenResourceFileOrReport("absent.rsr", 0), 0);
  ASSERT_FALSE(alerts_.alerts.empty());
  // The message names the folder that was searched, not the caller's.
  EXPECT_EQ(alerts_.alerts.back(),
            "Can't find resource file '" + std::filesystem::canonical(folder_.File("Rsrc")).string() +
                "/absent.rsr'");
  // The family's own names get the diagnostic listing.
  EXPECT_EQ(OpenResFile("Cavelo.rsr"), -1);
  ASSERT_FALSE(alerts_.errorAlerts.empty());
  // Searching backwards from position 0 can only match at the start, so this checks the beginning
  // of the message; the rest depends on the folder.
  EXPECT_EQ(alerts_.errorAlerts.back().rfind("Unknown Cavelo.rsr file in ", 0), 0u);
}

TEST(ResourceVersions, VersionStringToNumber) {
  // The parts act as digits in base 30: "1.2.3" builds 32, then 963, 28890 and 866700. A "b" adds
  // 2 to the fourth digit and its number adds n - 29, so "1.2.3b4" is 28892 × 30 + 4 - 29 =
  // 866735. The suffix "ab" adds nothing.
  struct Case { const char* text; int32_t expected; } const cases[] = {
      {"1.2.3", ((((1 * 30 + 2) * 30 + 3) * 30 + 0) * 30)},
      {"1.2.3b4", ((((1 * 30 + 2) * 30 + 3) * 30 + 2) * 30) + 4 - 29},
      {"2.0.0ab", ((((2 * 30 + 0) * 30 + 0) * 30 + 0) * 30)},
      {"3", 3 * 30 * 30 * 30 * 30},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionStringToNumber(c.text), c.expected) << c.text;
}

TEST(ResourceVersions, DgigSwapIsItsOwnInverseAndBoundsTheCount) {
  std::vector<uint8_t> t(kDgigTemplateSize);
  // Steps of 7 make neighbouring bytes differ, so a swap that was left out shows up.
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7);
  t[90] = 0;
  t[91] = 3;  // three sounds, big-endian
  const std::vector<uint8_t> original = t;
  // The flag tells how to read the count at bytes 90 and 91: true takes it as big-endian, false as
  // already converted. With the wrong reading, the number of sounds converted would be wrong too.
  SwapDigitalInstrumentTemplate(t.data(), true);
  EXPECT_EQ(t[0], original[1]);
  EXPECT_EQ(t[16], original[16]);                     // bytes that are not converted
  EXPECT_EQ(t[18 + 2], original[18 + 5]);             // a 32-bit value of the first group
  // Sound entries are 18 bytes each from byte 92, so the third starts at 128. Its 32-bit value
  // covers bytes 138 to 141, and swapping brings byte 141 to 138.
  EXPECT_EQ(t[92 + 18 * 2 + 10], original[92 + 18 * 2 + 13]);  // third sound's 32-bit value
  EXPECT_EQ(t[92 + 18 * 3], original[92 + 18 * 3]);   // fourth sound untouched
  uint16_t count = 0;
  std::memcpy(&count, &t[90], 2);
  EXPECT_EQ(count, 3);
  SwapDigitalInstrumentTemplate(t.data(), false);
  EXPECT_EQ(t, original);

  AlertRecorder alerts;
  CvtTmplDgigInterne(t.data(), 300);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0], "CvtTmplDgigInterne : nbSons out of range");
  // Held to 256 entries: the last one is converted, and nothing past the template.
  EXPECT_EQ(t[92 + 18 * 255], original[92 + 18 * 255 + 1]);
  EXPECT_EQ(t[92 + 18 * 255 + 10], original[92 + 18 * 255 + 13]);
  uint32_t three[3] = {0x01020304, 0, 0xFF000000};
  SwapThreeLongs(three);
  EXPECT_EQ(three[0], 0x04030201u);
  EXPECT_EQ(three[2], 0x000000FFu);
}

// The program's own compiled resource files, staged by the build.
class StagedResources : public testing::Test {
 protected:
  // Forgets layer folders remembered from earlier tests before a test points the application
  // folder at the staged files.
  StagedResources() { ResetLayerFoldersForTesting(); }
  ~StagedResources() override {
    CloseAllResourceFilesForTesting();
    ResetLayerFoldersForTesting();
  }
};

TEST_F(StagedResources, ProgramFileAndLanguageFileReadThroughTheChain) {
  ScopedEnv app("CAVELO_APP_DIR", CAVELO_APP_DIR);
  const int16_t main = OpenResFile("Cavelo Player.rsr");
  ASSERT_GT(main, 0);
  char word[256];
  GetIndStringFromResource(word, 6202, 10);
  EXPECT_STREQ(word, "Empty");
  GetIndStringFromResource(word, 130, 1);
  EXPECT_STREQ(word, "Sunday");
  GetIndStringFromResource(word, 129, 12);
  EXPECT_STREQ(word, "December");
  GetIndStringFromResource(word, 1001, 1);
  EXPECT_STREQ(word, "Cavelo Player");
  GetIndStringFromResource(word, 1000, 471);
  EXPECT_STREQ(word, "Category");
  Handle lang = GetResource(MakeTag("Lang"), 128);
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(Data(lang), std::string("\0\1", 2));
  EXPECT_EQ(GetResourceFileVersion(main), 1);
  EXPECT_NE(GetResource(MakeTag("vers"), 1), nullptr);
  EXPECT_GT(OpenResFile("AllUniversal.rsr"), 0);

  // List 0 holds the language file names. Each name is read through the chain just before its file
  // is opened, so the second is already looked up with the English file in place.
  GetIndStringFromResource(word, 0, 2);
  ASSERT_GT(OpenRsrcFolderResourceFile(word), 0);  // "English.rsr"
  GetIndStringFromResource(word, 0, 1);
  ASSERT_GT(OpenRsrcFolderResourceFile(word), 0);  // "Francais.rsr", newest in the chain
  GetIndStringFromResource(word, 6202, 7);
  EXPECT_STREQ(word, "jours");
  // List 129 gave "December" from the program file above; the French file is now newer in the
  // chain and answers first.
  GetIndStringFromResource(word, 129, 2);
  EXPECT_STREQ(word, "f\x8Evrier");  // Mac Roman in the file
}

}  // namespace

namespace {

TEST_F(StagedResources, ValueTextsReadTheAuthoredWords) {
  ScopedEnv app("CAVELO_APP_DIR", CAVELO_APP_DIR);
  ASSERT_GT(OpenResFile("Cavelo Player.rsr"), 0);
  char text[128];
  // 90061 = 86400 + 3600 + 60 + 1, one of each unit.
  FormatDuration(90061, text, sizeof text);
  EXPECT_STREQ(text, "1 day 01h 01mn 01sec");
  // Hours and minutes are zero here and are left out, and the day word changes to its plural.
  FormatDuration(2 * 86400 + 5, text, sizeof text);
  EXPECT_STREQ(text, "2 days 05sec");
}

}  // namespace
