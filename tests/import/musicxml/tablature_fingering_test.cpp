// The fingering search on the suite's tablature staves: the file's own
// strings and frets are taken away and found again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/tablature/fingering_search.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/document_record.h"
#include "score/staff_symbols.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

const std::string kSuite = CAVELO_SOURCE_DIR "/tests/import/fixtures/musicxml-suite/";

struct Position {
  int string, fret;
};

TEST(TablatureFingering, SuiteTabStavesAreFingeredOnTheirNecks) {
  InitGraphicsLayer();
  StartNotationLayers();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadMusicXmlFile((kSuite + "71e-TabStaves.xml").c_str(), &document, &error)) << error;
  ScoreHandle score = document.currentScore;
  int staves = 0, notes = 0, agree = 0, unplayable = 0;
  int64_t fileMoves = 0, ourMoves = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    if (!tab || (*staff)->kind != kTablatureStaff) continue;
    ++staves;
    tab->usePlaybackPitch = 0;
    std::vector<Position> file;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      StaffSymbol* s = GetStaffSymbol(staff, k);
      file.push_back({static_cast<int8_t>(s->fretting[1]), static_cast<int8_t>(s->fretting[0])});
      s->flags &= static_cast<uint16_t>(~32u);
    }
    ComputeTablatureFingering(staff);
    int lastFile = -1, lastOurs = -1;
    for (int32_t k = 0; k < (*staff)->symbolCount; ++k) {
      const StaffSymbol* s = GetStaffSymbol(staff, k);
      if (s->pitch < 0) continue;
      const int string = static_cast<int8_t>(s->fretting[1]), fret = static_cast<int8_t>(s->fretting[0]);
      ++notes;
      if (string < 0) {
        ++unplayable;
        continue;
      }
      EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int16_t>(string), static_cast<int16_t>(fret)), s->pitch)
          << "staff " << i << " note " << k;
      if (file[k].string == string && file[k].fret == fret) ++agree;
      // Hand movement: the distance between successive fretted positions.
      if (fret > 0) {
        if (lastOurs > 0) ourMoves += std::abs(fret - lastOurs);
        lastOurs = fret;
      }
      if (file[k].fret > 0) {
        if (lastFile > 0) fileMoves += std::abs(file[k].fret - lastFile);
        lastFile = file[k].fret;
      }
    }
  }
  EXPECT_EQ(staves, 8);
  EXPECT_EQ(notes, 65);
  // A chord of the fourth staff has three notes that only its lowest string
  // reaches: one of them is left without a string.
  EXPECT_EQ(unplayable, 1);
  std::printf("tablature staves %d, notes %d, agreeing with the file %d, fret movement file %lld ours %lld\n", staves,
              notes, agree, static_cast<long long>(fileMoves), static_cast<long long>(ourMoves));
  DisposeDocumentContents(&document);
}

}  // namespace
