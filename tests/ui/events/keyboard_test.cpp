/*
 * Checks how key codes become characters: KeyTranslate on a raw 'KCHR' layout,
 * BuildKeyTranslationTable on the layout file in the layer system folder, and the platform's key
 * map of 128 bits. The first tests use the staged file and hand one state word from call to call,
 * since that word carries a pending dead key. Others build layouts byte by byte, then cut them or
 * falsify their counts to see what a damaged one answers. The table tests prepare a private
 * folder, look up the system folder and only then translate, with the cached table reset around
 * each.
 */
#include "ui/events/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/layer_folders.h"
#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "platform/platform_input.h"
#include "support/test_support.h"

namespace {

// The modifiers lie in the high byte, above the key code, so the two can be joined with OR. The
// high byte is also the index into the layout's modifier table: 0x0800 >> 8 is entry 8.
constexpr uint16_t kOption = 0x0800;
constexpr uint16_t kShift = 0x0200;
constexpr uint16_t kCaps = 0x0400;
constexpr uint16_t kCommand = 0x0100;

std::string StagedLayoutBytes() { return ReadWholeFile(std::string(CAVELO_APP_DIR) + "/Woxel/kchr.rsr"); }

// The staged layout file opened from a private copy, and its 'KCHR' 1111.
class StagedLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bytes = StagedLayoutBytes();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
    // layout_.
    ASSERT_FALSE(bytes.empty()) << "the build stages Woxel/kchr.rsr";
    app_.Write("Woxel/kchr.rsr", bytes);
    file_ = OpenResFileAtPath(app_.File("Woxel/kchr.rsr").c_str());
    ASSERT_GT(file_, 0);
    // Get1Resource looks only in the current resource file, so the staged file has to be made
    // current first.
    UseResFile(file_);
    layout_ = Get1Resource(MakeTag("KCHR"), 1111);
    ASSERT_NE(layout_, nullptr);
  }
  // Passes the caller's state through untouched: a test that wants a dead key to act on the next
  // key must hand in the same variable twice.
  uint32_t Type(uint16_t keyCode, uint16_t modifiers, uint32_t* state) {
    return KeyTranslate(layout_, static_cast<uint16_t>(keyCode | modifiers), state);
  }
  PrivateAppFolder app_;
  int16_t file_ = 0;
  Handle layout_ = nullptr;
};

struct KeyCase {
  const char* name;
  uint16_t keyCode;
  uint16_t modifiers;
  uint32_t character;
};

TEST_F(StagedLayout, KeysTypeTheUSCharacters) {
  // Codes above 0x7F are Mac Roman, for example 0x8C for a with a ring. Caps Lock differs from
  // Shift on key 18, where it leaves the digit alone.
  const KeyCase kCases[] = {
      {"a", 0, 0, 'a'},
      {"Shift-a", 0, kShift, 'A'},
      {"Caps Lock a", 0, kCaps, 'A'},
      {"Caps Lock 1 stays a digit", 18, kCaps, '1'},
      {"Shift-1", 18, kShift, '!'},
      {"q", 12, 0, 'q'},
      {"Command-q types the plain q", 12, kCommand, 'q'},
      {"Command-Shift-q", 12, kCommand | kShift, 'Q'},
      {"Return", 0x24, 0, 0x0D},
      {"Tab", 0x30, 0, 0x09},
      {"Escape", 0x35, 0, 0x1B},
      {"Delete", 0x33, 0, 0x08},
      {"keypad Enter", 0x4C, 0, 0x03},
      {"left arrow", 0x7B, 0, 28},
      {"right arrow", 0x7C, 0, 29},
      {"up arrow", 0x7E, 0, 30},
      {"down arrow", 0x7D, 0, 31},
      {"page up", 0x74, 0, 11},
      {"forward delete", 0x75, 0, 127},
      {"Option-a is a ring", 0, kOption, 0x8C},
      {"Option-Shift-a", 0, kOption | kShift, 0x81},
      {"Option-s is sharp s", 1, kOption, 0xA7},
  };
  for (const KeyCase& c : kCases) {
    // A fresh state for each row keeps a dead key from one row out of the next; 0 means that
    // nothing is pending.
    uint32_t state = 0;
    EXPECT_EQ(Type(c.keyCode, c.modifiers, &state), c.character) << c.name;
    EXPECT_EQ(state, 0u) << c.name;
  }
}

// The dead key is pressed with Option in every row, so only the key after it has modifiers of its
// own.
struct DeadKeyCase {
  const char* name;
  uint16_t deadKey;
  uint16_t nextKey;
  uint16_t nextModifiers;
  uint32_t result;
};

TEST_F(StagedLayout, DeadKeysComposeWithTheNextKey) {
  // The low byte holds the first character and bits 16-23 a second one. Acute then x has no
  // composed form, so the answer is 0xAB | (0x78 << 16) = 0x007800AB.
  const DeadKeyCase kCases[] = {
      {"acute e", 14, 14, 0, 0x8E},
      {"acute E", 14, 14, kShift, 0x83},
      {"umlaut u", 32, 32, 0, 0x9F},
      {"umlaut o", 32, 31, 0, 0x9A},
      {"grave a", 50, 0, 0, 0x88},
      {"circumflex i", 34, 34, 0, 0x94},
      {"tilde n", 45, 45, 0, 0x96},
      {"tilde N", 45, 45, kShift, 0x84},
      {"acute then space gives the accent", 14, 0x31, 0, 0xAB},
      // No completion: the accent, with the typed character in bits 16-23.
      {"acute then x", 14, 7, 0, 0xAB | ('x' << 16)},
      {"tilde then e", 45, 14, 0, 0x7E | ('e' << 16)},
  };
  for (const DeadKeyCase& c : kCases) {
    uint32_t state = 0;
    // A dead key types nothing yet: the answer 0 together with a state other than 0 tells it from
    // a key that has no character.
    EXPECT_EQ(Type(c.deadKey, kOption, &state), 0u) << c.name;
    EXPECT_NE(state, 0u) << c.name;
    EXPECT_EQ(Type(c.nextKey, c.nextModifiers, &state), c.result) << c.name;
    EXPECT_EQ(state, 0u) << c.name;
  }
}

// The second dead key types no character itself, so bits 16-23 stay 0 and only the first accent
// comes out. The state then names the umlaut, which the plain key 32 completes to 0x9F.
TEST_F(StagedLayout, ASecondDeadKeyGivesTheFirstAccentAndStaysPending) {
  uint32_t state = 0;
  EXPECT_EQ(Type(14, kOption, &state), 0u);
  EXPECT_EQ(Type(32, kOption, &state), 0xABu);  // the acute alone
  EXPECT_EQ(Type(32, 0, &state), 0x9Fu);        // then u with the umlaut
}

// A state that matches nothing in the layout counts as no pending key, so key 14 types its plain
// e. The largest values would overflow a careless 32-bit sum of offsets.
TEST_F(StagedLayout, AStateThatNamesNoRecordIsForgotten) {
  for (uint32_t bogus : {1u, 3u, 700u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    uint32_t state = bogus;
    EXPECT_EQ(Type(14, 0, &state), 'e') << bogus;
    EXPECT_EQ(state, 0u) << bogus;
  }
}

// A layout of our own: version, modifier table, tables, dead keys.
std::string Layout(const std::string& table0, uint16_t tableCount = 1, const std::string& deadKeys = "") {
  // The explicit length is needed because the text begins with a zero byte. The parts then lie at
  // fixed offsets: modifier table at 2, table count at 258, table 0 at 260, dead keys at 388.
  std::string bytes("\0\x02", 2);
  // All zero, so every modifier combination selects table 0 until a test changes a byte.
  bytes += std::string(256, '\0');
  bytes += static_cast<char>(tableCount >> 8);
  bytes += static_cast<char>(tableCount & 0xFF);
  // One table of 128 bytes is written whatever tableCount says, which lets a test claim more or
  // fewer tables than exist. Keys that table0 does not cover get 0.
  std::string table = table0;
  table.resize(128, '\0');
  bytes += table;
  return bytes + deadKeys;
}

// The block is exactly as long as the string, so a shortened layout really ends there. The caller
// disposes of the handle, which is null if the allocation failed.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

TEST(KeyTranslate, DamagedLayoutsAnswerNothingAndReadNoFurther) {
  // One dead key for key 1 of table 0 with one completion pair.
  const std::string dead = std::string("\0\x01", 2) + std::string("\0\x01\0\x01", 4) + "ab" + std::string("\0c", 2);
  // Key 0 types x and key 1 holds 0, the entry that sends the reader on to the dead-key records.
  // The whole is 388 + 10 = 398 bytes.
  const std::string good = Layout(std::string("x\0", 2), 1, dead);
  struct Damaged {
    const char* name;
    std::string bytes;
  };
  // The cuts follow from the offsets in Layout: 100 falls within the modifier table, 260 just
  // behind the table count, 300 is 40 bytes into table 0, and 395 splits the completion pair.
  const Damaged kDamaged[] = {
      {"empty", ""},
      {"cut inside the modifier table", good.substr(0, 100)},
      {"cut after the table count", good.substr(0, 260)},
      {"cut inside the first table", good.substr(0, 300)},
      {"table count far beyond the data", Layout("x", 0xFFFF)},
      {"no tables", Layout("x", 0)},
      {"dead-key count beyond the data", Layout(std::string("x\0", 2), 1, std::string("\x7F\xFF", 2))},
      {"pair count beyond the data", Layout(std::string("x\0", 2), 1, std::string("\0\x01\0\x01\xFF\xFF", 6))},
      {"dead-key record cut", good.substr(0, good.size() - 3)},
  };
  for (const Damaged& d : kDamaged) {
    Handle h = HandleOf(d.bytes);
    uint32_t state = 0;
    const uint32_t plain = KeyTranslate(h, 0, &state);
    // Both answers are allowed, because damage behind table 0 need not stop key 0 from typing its
    // x.
    EXPECT_TRUE(plain == 0 || plain == 'x') << d.name;
    state = 0;
    // The answers are not compared here. The calls lead the reader to the dead-key records and to
    // the last modifier entry and key, where a read beyond the block would show under a memory
    // checker.
    KeyTranslate(h, 1, &state);
    KeyTranslate(h, 0x7F | 0xFF00, &state);
    DisposeHandle(h);
  }
  // The undamaged layout does compose, so the cases above fail by their damage.
  Handle h = HandleOf(good);
  uint32_t state = 0;
  EXPECT_EQ(KeyTranslate(h, 1, &state), 0u);
  EXPECT_NE(state, 0u);
  // Key 0 types x, which is not the a that the pair completes, so the record's own c comes out
  // with x behind it.
  EXPECT_EQ(KeyTranslate(h, 0, &state), 'c' | ('x' << 16));
  DisposeHandle(h);
  EXPECT_EQ(KeyTranslate(nullptr, 0, &state), 0u);
}

TEST(KeyTranslate, AModifierByteNamingAMissingTableAnswersNothing) {
  std::string bytes = Layout("x");
  bytes[2 + 0x08] = 7;  // Option -> table 7 of 1
  Handle h = HandleOf(bytes);
  uint32_t state = 0;
  // Without modifiers entry 0 still selects table 0, so only the changed entry loses its
  // character.
  EXPECT_EQ(KeyTranslate(h, 0, &state), 'x');
  EXPECT_EQ(KeyTranslate(h, 0x0800, &state), 0u);
  DisposeHandle(h);
}

// The translation table reads "kchr.rsr" from the layer system folder.
class TranslationTable : public ::testing::Test {
 protected:
  // The cached table outlives a test, so it is dropped on both sides.
  void SetUp() override { ResetKeyTranslationForTesting(); }
  void TearDown() override { ResetKeyTranslationForTesting(); }
  void WriteLayoutFile(const std::string& kchr) {
    app_.Write("Woxel/kchr.rsr", ResourceBytes({{MakeTag("KCHR"), 1111, kchr}}).Done());
  }
  PrivateAppFolder app_;
};

TEST_F(TranslationTable, StagedLayoutGivesUpperCaseLetters) {
  app_.Write("Woxel/kchr.rsr", StagedLayoutBytes());
  FindLayerSystemFolder();
  EXPECT_EQ(BuildKeyTranslationTable(0, 12), 'Q');
  // 0xFFFF asks for no particular set and answers from whichever was loaded last.
  EXPECT_EQ(BuildKeyTranslationTable(0xFFFF, 0), 'A');  // the cached set
  EXPECT_EQ(BuildKeyTranslationTable(0, 18), '1');
  EXPECT_EQ(BuildKeyTranslationTable(0, 0x24), 0x0D);
  EXPECT_EQ(BuildKeyTranslationTable(0, 200), 0);
  // Key codes from 128 up answer 0; cut to a byte, 300 would wrongly become key 44.
  EXPECT_EQ(BuildKeyTranslationTable(0, 300), 0);
}

TEST_F(TranslationTable, OnlyLettersAreUpperCased) {
  // The brace comes right after z in the character set, so a range check one too wide would turn
  // it into '['. The accented letter needs a mapping of its own, as 0x8E to 0x83 is not the ASCII
  // distance of 0x20.
  std::string table(10, '\0');
  table[0] = 'z';
  table[1] = '{';
  table[2] = '~';
  table[3] = static_cast<char>(0x8E);  // e acute
  table[4] = static_cast<char>(0xA7);  // sharp s has no capital
  WriteLayoutFile(Layout(table));
  FindLayerSystemFolder();
  EXPECT_EQ(BuildKeyTranslationTable(0, 0), 'Z');
  EXPECT_EQ(BuildKeyTranslationTable(0, 1), '{');
  EXPECT_EQ(BuildKeyTranslationTable(0, 2), '~');
  EXPECT_EQ(BuildKeyTranslationTable(0, 3), 0x83);
  EXPECT_EQ(BuildKeyTranslationTable(0, 4), 0xA7);
}

TEST_F(TranslationTable, AnotherModifierSetReadsAnotherLayout) {
  // Only 'KCHR' 1111 (set 0) exists: set 1 asks for 'KCHR' 2 and finds none.
  WriteLayoutFile(Layout("q"));
  FindLayerSystemFolder();
  EXPECT_EQ(BuildKeyTranslationTable(0, 0), 'Q');
  EXPECT_EQ(BuildKeyTranslationTable(1, 0), 0);
  // The set that was not found replaces set 0 in the cache; otherwise this would still answer Q.
  EXPECT_EQ(BuildKeyTranslationTable(0xFFFF, 0), 0);  // set 1 stays cached
  EXPECT_EQ(BuildKeyTranslationTable(0, 0), 'Q');
}

TEST_F(TranslationTable, AMissingFileIsReportedOnceAndTranslatesNothing) {
  // The recorder has to be in place before the first translation, which raises the alert.
  // Switching sets afterwards tries again without a second one.
  AlertRecorder alerts;
  FindLayerSystemFolder();
  EXPECT_EQ(BuildKeyTranslationTable(0, 12), 0);
  EXPECT_EQ(BuildKeyTranslationTable(1, 12), 0);
  EXPECT_EQ(BuildKeyTranslationTable(0, 12), 0);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("File Woxel/kchr.rsr not found."), std::string::npos);
}

TEST(KeyMapBits, KeyCodesLandInTheBigEndianWords) {
  for (uint16_t key = 0; key < 128; ++key) ClearKeyMapBit(key);  // what other tests left
  // The keys include both sides of the border between words 0 and 1 (31 and 32) and the last bit,
  // 127.
  for (uint16_t key : {0, 1, 31, 32, 55, 56, 59, 100, 127}) {
    SetKeyMapBit(key);
    uint32_t words[4];
    PlatformGetKeyMap(words);
    for (uint16_t other = 0; other < 128; ++other) EXPECT_EQ(KeyMapHasKey(words, other), other == key) << key << " " << other;
    // Byte 4 * word + 3 - bit / 8 holds the key's bit when the words are read big-endian.
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    const unsigned bit = key % 32;
    // For key 56 this is word 1, bit 24: byte 4 + 3 - 3 = 4 with the value 1.
    EXPECT_EQ(bytes[(key / 32) * 4 + 3 - bit / 8], 1u << (bit % 8)) << key;
    ClearKeyMapBit(key);
    PlatformGetKeyMap(words);
    EXPECT_FALSE(KeyMapHasKey(words, key));
  }
  // Key 128 would be bit 0 of a fifth word, so it must be ignored and leave the four words at 0.
  SetKeyMapBit(128);
  uint32_t words[4];
  PlatformGetKeyMap(words);
  for (uint32_t w : words) EXPECT_EQ(w, 0u);
}

}  // namespace
