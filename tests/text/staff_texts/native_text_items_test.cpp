// A staff's text items go through a native file and come back as records,
// not kept bytes, once the text layer is in; the dump prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/native/document_dump.h"
#include "score/native/native_reader.h"
#include "score/score_handles.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/stored_text_items.h"
#include "text/text_init.h"

namespace {

TEST(NativeTextItems, ComeBackAsRecordsAndAreDumped) {
  // The text layer's slots for this test only: others start the layer themselves.
  ScopedScoreLyrics lyrics(TextLayerLyricsProcs());
  NativeWriterLayerProcs().StaffTexts = WriteStoredStaffTexts;
  for (bool lzw : {false, true}) {
    SCOPED_TRACE(lzw);
    ScoreBuilder builder;
    StaffHandle staff = builder.AddStaff();
    builder.Note(staff, 0, 60, 40320);
    ASSERT_GE(AddStaffText(staff, "Allegro"), 0);
    ASSERT_GE(AddStaffText(staff, "dolce"), 0);
    builder.Refresh();
    const std::vector<uint8_t> file = WriteNativeFile(builder.document(), lzw);
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) << error;
    StaffHandle read = GetScoreStaff(document.scoreList[0], 0);
    ASSERT_EQ(2, CountStaffTexts(read));
    EXPECT_STREQ("Allegro", GetStaffTextItemString(read, 0));
    EXPECT_STREQ("dolce", GetStaffTextItemString(read, 1));
    EXPECT_TRUE(!(*read)->stored || !(*read)->stored->Find(MakeTag("T014")));
    const std::string dump = DumpDocument(&document);
    EXPECT_NE(std::string::npos, dump.find("text items 2")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"dolce\"")) << dump;
    DisposeDocumentContents(&document);
  }
  NativeWriterLayerProcs().StaffTexts = nullptr;
}

}  // namespace
