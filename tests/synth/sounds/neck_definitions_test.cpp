#include "synth/sounds/neck_definitions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "support/test_support.h"

namespace {

bool ReadText(const std::string& text, NeckDefinition* entry) {
  FILE* f = std::tmpfile();
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  const bool read = ReadNeckStream(f, entry);
  std::fclose(f);
  return read;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::vector<int> Pitches(const NeckDefinition& n) {
  std::vector<int> out;
  for (int i = 0; i < n.stringCount; ++i) out.push_back(n.strings[i].pitch);
  return out;
}

class NeckDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentFolderPath(); FreeNeckDefinitions(); }
  void TearDown() override {
    FreeNeckDefinitions();
    if (!saved_.empty()) SetCurrentFolderByPathOrId(saved_.c_str(), 0);
  }
  int32_t ReadFolder(const TempFolder& folder, uint8_t source) {
    EXPECT_EQ(noErr, SetCurrentFolderByPathOrId((folder.path() + "/").c_str(), 0));
    return ReadNeckFolder(source);
  }
  std::string saved_;
};

TEST_F(NeckDefinitionsTest, ReadsEveryFieldAndStringBlock) {
  NeckDefinition n;
  ASSERT_TRUE(ReadText("{ ID 4300 Name \"Banjo\" Comment \"open G\" NameFR \"Banjo FR\" CommentFR \"sol\" "
                       "Transpose 12 Mode 2 Unknown 7 { Pch 62 Nb 22 } { Pch 67 Nb 17 Fst 5 } }",
                       &n));
  EXPECT_EQ(n.id, 4300u);
  EXPECT_STREQ(n.name, "Banjo");
  EXPECT_STREQ(n.comment, "open G");
  EXPECT_STREQ(n.nameFR, "Banjo FR");
  EXPECT_STREQ(n.commentFR, "sol");
  EXPECT_EQ(n.transpose, 12);
  EXPECT_EQ(n.mode, 2);
  ASSERT_EQ(n.stringCount, 2);
  EXPECT_EQ(n.strings[0].pitch, 62);
  EXPECT_EQ(n.strings[0].fretCount, 22);
  EXPECT_EQ(n.strings[0].firstFret, 0);  // missing values are 0
  EXPECT_EQ(n.strings[1].firstFret, 5);
}

TEST_F(NeckDefinitionsTest, DamagedFilesStayInsideTheEntry) {
  std::string eighteen = "{ ID 9 ";
  for (int i = 0; i < 18; ++i) eighteen += "{ Pch " + std::to_string(40 + i) + " Nb 12 } ";
  eighteen += "}";
  NeckDefinition n;
  ASSERT_TRUE(ReadText(eighteen, &n));
  EXPECT_EQ(n.stringCount, kMaxNeckStrings);
  EXPECT_EQ(n.strings[15].pitch, 55);  // later blocks are read and dropped

  const std::string longName(400, 'x');
  ASSERT_TRUE(ReadText("{ Name \"" + longName + "\" { Pch 40", &n));  // cut inside a string block
  EXPECT_EQ(std::strlen(n.name), sizeof n.name - 1);
  EXPECT_FALSE(ReadText("", &n));
  EXPECT_FALSE(ReadText("ID 4 Name \"no block\"", &n));
}

TEST_F(NeckDefinitionsTest, FolderEntriesTakeTheFileNameAndUserOnesComeFirst) {
  TempFolder app, user;
  WriteFile(app.File("Big Neck.nck"), "{ ID 7 { Pch 40 Nb 20 } }");
  WriteFile(app.File("other.nck"), "{ ID 3 Name \"Three\" }");
  WriteFile(app.File("ignored.txt"), "{ ID 8 }");
  WriteFile(user.File("mine.nck"), "{ ID 7 Name \"Mine\" { Pch 41 } }");
  EXPECT_EQ(ReadFolder(app, 0), 2);
  EXPECT_EQ(ReadFolder(user, 1), 1);
  SortNeckDefinitions();
  ASSERT_EQ(CountNeckDefinitions(), 3);
  const NeckDefinition* seven = GetNeckDefinition(FindNeckById(7));
  ASSERT_NE(seven, nullptr);
  EXPECT_STREQ(seven->name, "Mine");
  EXPECT_EQ(seven->source, 1);
  EXPECT_STREQ(GetNeckDefinition(1)->name, "Three");  // then the application's by id
  EXPECT_STREQ(GetNeckDefinition(2)->name, "Big Neck");
  EXPECT_STREQ(GetNeckDefinition(2)->nameFR, "Big Neck");
  EXPECT_EQ(FindNeckById(8), -1);
  EXPECT_EQ(GetNeckDefinition(3), nullptr);
  EXPECT_EQ(GetNeckDefinition(-1), nullptr);
  FreeNeckDefinitions();
  EXPECT_EQ(FindNeckById(7), -1);
}

// Our shipped necks: the standard tunings, top line first.
TEST_F(NeckDefinitionsTest, ShippedNecksHoldTheirTunings) {
  struct Case {
    const char* file;
    uint32_t id;
    uint8_t mode;
    std::vector<int> pitches;
  };
  const Case cases[] = {
      {"guitar.nck", 0, 0, {64, 59, 55, 50, 45, 40}},
      {"guitar-7-strings.nck", 100, 0, {64, 59, 55, 50, 45, 40, 35}},
      {"bass.nck", 200, 0, {43, 38, 33, 28}},
      {"bass-5-strings.nck", 201, 0, {43, 38, 33, 28, 23}},
      {"ukulele.nck", 4100, 0, {69, 64, 60, 67}},
      {"mandolin.nck", 4200, 0, {76, 69, 62, 55}},
      {"banjo.nck", 4300, 0, {62, 59, 55, 50, 67}},
      {"lute-10-courses.nck", 5000, 1, {67, 62, 57, 53, 48, 43, 41, 38, 36, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FILE* f = std::fopen((std::string(CAVELO_SOURCE_DIR) + "/data/necks/" + c.file).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    NeckDefinition n;
    EXPECT_TRUE(ReadNeckStream(f, &n));
    std::fclose(f);
    EXPECT_EQ(n.id, c.id);
    EXPECT_EQ(n.mode, c.mode);
    EXPECT_EQ(Pitches(n), c.pitches);
    EXPECT_GT(n.strings[0].fretCount, 0);
  }
}

}  // namespace

namespace {

// A neck as a score stores it: id, presence byte and, with 1, the definition.
std::vector<uint8_t> ScoreNeck(uint32_t id, uint8_t present, const std::string& name, int16_t strings,
                               int32_t stringBytes = -1) {
  std::vector<uint8_t> b;
  auto u8 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)); };
  auto u16 = [&](uint32_t v) { u8(v >> 8); u8(v); };
  u16(id >> 16);
  u16(id);
  u8(present);
  if (present != 1) return b;
  for (const std::string& text : {name, std::string("comment"), std::string(), std::string()}) {
    if (text.size() >= 255) {
      u8(255);
      u16(static_cast<uint32_t>(text.size()));
    } else {
      u8(static_cast<uint32_t>(text.size()));
    }
    b.insert(b.end(), text.begin(), text.end());
  }
  u16(12);
  u16(1);
  u16(static_cast<uint16_t>(strings));
  const int32_t count = stringBytes < 0 ? strings * 6 : stringBytes;
  for (int32_t i = 0; i < count; ++i) b.push_back(i % 6 == 1 ? static_cast<uint8_t>(40 + i / 6) : 0);
  return b;
}

bool Read(const std::vector<uint8_t>& bytes, uint32_t* neck) {
  ByteReader in(bytes.data(), bytes.size());
  return ReadScoreNeck(in, neck) && in.AtEnd();
}

TEST_F(NeckDefinitionsTest, ScoreNecksJoinTheTableWhenTheirIdIsNew) {
  NeckDefinition file;
  ASSERT_TRUE(ReadText("{ ID 300 Name \"From the file\" { Pch 50 } }", &file));
  AddNeckDefinition(file);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
    uint32_t neck;        // the id given back
    int32_t count;        // table entries afterwards
    const char* stored;   // the name the id finds, null none
    int16_t strings;
  } cases[] = {
      {"a reference alone", ScoreNeck(77, 0, "", 0), true, 77, 1, nullptr, 0},
      {"the keyboard", ScoreNeck(4000, 0, "", 0), true, 0, 1, nullptr, 0},
      {"a new neck", ScoreNeck(77, 1, "Mine", 4), true, 77, 2, "Mine", 4},
      {"an id the file defines", ScoreNeck(300, 1, "From the score", 2), true, 300, 1, "From the file", 1},
      {"eighteen strings", ScoreNeck(78, 1, "Wide", 18), true, 78, 2, "Wide", 16},
      {"a long name", ScoreNeck(79, 1, std::string(300, 'n'), 1), true, 79, 2, nullptr, 1},
      {"cut in the strings", ScoreNeck(80, 1, "Cut", 4, 20), false, 80, 1, nullptr, 0},
      {"a negative count", ScoreNeck(81, 1, "Neg", -1, 0), false, 81, 1, nullptr, 0},
      {"cut in the id", {0, 0, 1}, false, 0, 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreeNeckDefinitions();
    AddNeckDefinition(file);
    uint32_t neck = 12345;
    EXPECT_EQ(Read(c.bytes, &neck), c.read);
    if (c.read) {
      EXPECT_EQ(neck, c.neck);
    }
    EXPECT_EQ(CountNeckDefinitions(), c.count);
    const NeckDefinition* n = GetNeckDefinition(FindNeckById(c.neck));
    if (c.stored) {
      ASSERT_NE(n, nullptr);
      EXPECT_STREQ(n->name, c.stored);
      EXPECT_EQ(n->stringCount, c.strings);
      EXPECT_EQ(n->source, c.count == 2 ? 1 : 0);  // the file's entry stays
    }
  }
  // A score's neck sorts with the user's, before the application's.
  FreeNeckDefinitions();
  AddNeckDefinition(file);
  ASSERT_TRUE(Read(ScoreNeck(900, 1, "Late", 2), nullptr));
  EXPECT_EQ(FindNeckById(900), 0);
  EXPECT_EQ(GetNeckDefinitionStringCount(900), 2);
  EXPECT_EQ(GetNeckDefinitionOpenPitch(900, 0), 41);  // position 0 is the lowest line's string
  EXPECT_EQ(GetNeckDefinitionOpenPitch(900, 1), 40);
  EXPECT_EQ(GetNeckDefinitionOpenPitch(900, 2), -1);
  EXPECT_EQ(GetNeckDefinitionStringCount(901), -1);
}

}  // namespace
