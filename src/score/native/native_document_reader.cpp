// The native reader's document level. Index: errors and typed reads;
// sub-records (text style, text block, page settings); score views; the
// header; the document section; the tail; loading a file.
#include "score/native/native_reader.h"
#include "score/score_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/time/measure_attributes.h"
#include "score/native/native_reader_internal.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/objects/staff_objects.h"
#include "score/structure/score_views.h"
#include "score/staff_record.h"
#include "score/symbol_attributes.h"

using namespace native;

namespace {

// Holds only the first failure: Fail writes it while it is empty, and later calls leave it alone.
// It is shared by the whole reader, so ReadScoreDocument empties it before it reads.
std::string gError;
// A stack of place names, pushed and popped by Where objects and joined in front of errors and
// warnings.
std::vector<std::string> gWhere;
std::vector<std::string> gWarnings;

constexpr uint8_t kSignature[10] = {0x0A, 'G', 0x0D, 'A', 0x0A, 0x0D, 'M', 0xFF, 'L', 0x82};

}  // namespace

// Works on rectangles already read from the stream, so it has to follow them. It replaces both or
// neither: a non-zero customPaper, a later version or a failed query leaves the stored pair as it
// is.
void TakePrintRecordPaper(DocumentRecord* document, uint16_t version) {
  // Those versions stored the sheet of whatever printer saved the file; the
  // current print record's sheet stands for it.
  if (!document || version > kLastVersionWithPrinterPaper || document->customPaper != 0) return;
  const auto rects = ScoreEngraving().PrintRecordRectsAt72Dpi;
  Rect page{}, paper{};
  if (!rects || !rects(&page, &paper)) return;
  document->pageRect = page;
  document->paperRect = paper;
}

// ---- Errors and typed reads ----

namespace native {

// Returns false so that a reader can end with "return Fail(...)". Callers further up may call it
// again with a broader name; the first, most exact message stays. A read that runs out in the
// second view gives "view 2, view name (the file ends too soon)".
bool Fail(const std::string& part) {
  if (gError.empty()) {
    std::string where;
    // The path is joined now because the Where objects take their names off the stack as the
    // readers return.
    for (const std::string& w : gWhere) where += w + ", ";
    gError = where + part;
    // Damage is asked for before the end of data, so when both hold the message names the damage.
    if (StreamDataCorrupt()) gError += " (the coded data is damaged)";
    else if (StreamReadPastEnd()) gError += " (the file ends too soon)";
  }
  return false;
}

// Call it only while no Where object is alive: it empties gWhere, and the destructor of a living
// one would then pop an empty vector.
void ClearError() {
  gError.clear();
  gWhere.clear();
  gWarnings.clear();
}

// Records a remark without stopping the read. ReadScoreDocument hands the list over after a failed
// read too.
void Warn(const std::string& part) {
  std::string where;
  for (const std::string& w : gWhere) where += w + ", ";
  gWarnings.push_back(where + part);
}

const std::string& Error() { return gError; }

// Pushes for as long as the object lives, so it has to be a named local; a temporary would take
// the name off again at the end of its statement.
Where::Where(const std::string& place) { gWhere.push_back(place); }
Where::~Where() { gWhere.pop_back(); }

// The typed reads return values and not success, so a group of them is followed by one Check
// before the values are relied on.
bool Check(const char* part) { return Failed() ? Fail(part) : true; }

bool PStr(char* buffer, int32_t size, const char* part) {
  if (!ReadPString(buffer, size)) return Fail(std::string(part) + " (negative length)");
  return Check(part);
}

bool Text(char* buffer, int32_t size, const char* part) {
  if (!ReadTextString(buffer, size)) return Fail(std::string(part) + " (negative length)");
  return Check(part);
}

bool Style(TextStyle* style, const char* part) {
  if (!ReadStoredTextStyle(style)) return Fail(part);
  return true;
}

// The value is usually read in the argument itself, so a failed stream is asked for first and is
// not reported as a strange count. Returns -1 for a refused count; 0 is valid, which is why
// callers test for less than 0.
int32_t Count(int32_t value, int32_t limit, const char* part) {
  if (Failed()) return Fail(part), -1;
  if (value < 0 || value > limit) return Fail(std::string(part) + " (count " + std::to_string(value) + ")"), -1;
  return value;
}

// Appends to keep, or passes over the data when keep is null. After a failure keep may hold the
// pieces read so far.
bool LengthData(std::vector<uint8_t>* keep, const char* part) {
  const uint32_t length = U32();
  if (Failed()) return Fail(part);
  if (length > kMaxDataBytes) return Fail(std::string(part) + " (length " + std::to_string(length) + ")");
  // Read piece by piece: a huge length in a short file ends at the data's end.
  uint8_t piece[4096];
  // A length of 10000 is read as 4096, 4096 and 1808 bytes; a length of 0 skips the loop and
  // succeeds.
  for (uint32_t left = length; left > 0;) {
    const int32_t n = static_cast<int32_t>(left < sizeof piece ? left : sizeof piece);
    StreamReadBytes(piece, n);
    if (Failed()) return Fail(part);
    if (keep) keep->insert(keep->end(), piece, piece + n);
    left -= static_cast<uint32_t>(n);
  }
  return true;
}

// Walks the stream by a pattern: b, w and l are values of 1, 2 and 4 bytes, x a skipped byte, P a
// string and S a text style. A number repeats only the letter after it, so "3b b" reads three
// bytes and then one. The values are dropped; a caller that needs the bytes later has a Keep
// around the call.
bool Layout(const char* layout, const char* part) {
  int32_t repeat = 0;
  for (const char* p = layout; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      // Digits add up to one number: "16b" gives 1, then 16.
      repeat = repeat * 10 + (*p - '0');
      continue;
    }
    const int32_t n = repeat ? repeat : 1;
    // Reset after a space as well, so a number must stand directly before its letter: "5 b" would
    // read one byte.
    repeat = 0;
    for (int32_t i = 0; i < n; ++i) {
      switch (*p) {
        case 'b': U8(); break;
        case 'w': U16(); break;
        case 'l': U32(); break;
        case 'x': Skip(1); break;
        case 'P':
          if (!ReadPString(nullptr, 0)) return Fail(std::string(part) + " (negative length)");
          break;
        case 'S': {
          TextStyle style = {};
          if (!ReadStoredTextStyle(&style)) return Fail(part);
          break;
        }
        default: break;  // spaces group the fields for the reader's eye
      }
    }
    // Asked after each letter with its repeats, so a pattern stops soon after the data ends.
    if (Failed()) return Fail(part);
  }
  return Check(part);
}

// Captures the stream's bytes from here to the end of the object's scope, so the braces around it
// decide what the block contains. If the capture cannot begin, on_ is false and nothing is stored.
Keep::Keep(StoredBlocks** owner, FourCharTag tag, int32_t count)
    : owner_(owner), tag_(tag), count_(count), on_(BeginStreamCapture(&bytes_)) {}

// Also runs when a reader returns early with a failure, so a partly read block is added too unless
// drop_ is set. The owner's list is created with its first block.
Keep::~Keep() {
  if (!on_) return;
  EndStreamCapture();
  if (drop_) return;
  // A destructor may not let an exception out, as that would end the program, so a lack of memory
  // is absorbed here.
  try {
    if (!*owner_) *owner_ = new StoredBlocks;
    StoredBlock* block = (*owner_)->Add(tag_, count_);
    // Swapping moves the captured bytes over without another allocation.
    block->bytes.swap(bytes_);
  } catch (const std::bad_alloc&) {
    // The block is only kept, never needed to go on reading.
  }
}

// The count is used only in the destructor, so it can be set at any time while the object lives.
void Keep::SetCount(int32_t count) { count_ = count; }

// Older files kept pedals on the symbols and let the tempo staff and the
// tempo marks both set the tempo.
void UpgradeOldScores(DocumentRecord* document) {
  // From tests CurrentFileVersion, so this has to run while that is still the version of the file
  // just read. A version 1500 file gets all three steps, a 1600 file only the tempo and label
  // steps, and one from 2128 on none.
  for (int32_t i = 0; i < document->scoreCount; ++i) {
    if (!From(1552)) AddPedalMarksFromSymbols(document->scoreList[i]);
    if (!From(2128)) FixTempoMarksAfterLoad(document->scoreList[i]);
    if (!From(2128))
      if (auto labels = ScoreLyrics().LayOutAllNoteRuleLabels) labels(document->scoreList[i]);
  }
}

}  // namespace native

// Refers to the live list, which the next ReadScoreDocument empties; copy it to keep it longer.
const std::vector<std::string>& NativeReadWarnings() { return gWarnings; }

// ---- Sub-records ----

void InitStoredPageSettings(StoredPageSettings* record) {
  // Has to run before ReadPageSettings, which leaves fields that the file's version lacks as it
  // finds them.
  std::memset(record, 0, sizeof *record);
  record->scale = 1.0f;
  record->firstPage = 1;
  record->value16 = 100;  // the first-system indent's default, for files without it
  record->lastPage = 9999;
}

namespace {

void HeaderFooterFromStored(const StoredHeaderFooterBlock& in, HeaderFooterBlock* out) {
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 3; ++i) {
    // Copies as many bytes as the target holds, so a target text must not be larger than a stored
    // part. The zero set next ends a text that was cut.
    std::memcpy(out->texts[i], in.parts[i], sizeof out->texts[i]);
    out->texts[i][sizeof out->texts[i] - 1] = '\0';
    out->styles[i] = in.styles[i];
  }
  // The stored block keeps no used flag: a block with a text is used.
  out->used = out->texts[0][0] || out->texts[1][0] || out->texts[2][0];
  out->swapOnEvenPages = in.bytes[0];
  out->ruleAbove = in.bytes[1];
  out->ruleBelow = in.options[0];
  out->notOnFirstPage = in.options[1];
  // The stored words are unsigned but mean signed distances: 65535 becomes -1.
  out->leftDistance = static_cast<int16_t>(in.values[0]);
  out->rightDistance = static_cast<int16_t>(in.values[1]);
  out->verticalDistance = static_cast<int16_t>(in.values[2]);
}

}  // namespace

// The second of two stages: ReadPageSettings keeps the values in stored order, and this gives them
// their named places and brings them into range.
void PageSettingsFromStored(const StoredPageSettings& in, int32_t kind, PageSettingsRecord* out) {
  std::memset(out, 0, sizeof *out);
  out->kind = kind;
  out->scale = in.scale;
  for (int i = 0; i < 4; ++i) out->margins[i] = in.margins[i];
  // Limited before the cast, so 40000 becomes 32767 and not a negative indent.
  out->firstSystemIndent = static_cast<int16_t>(std::min<uint16_t>(in.value16, INT16_MAX));
  out->firstMeasure = in.firstPage;
  out->lastMeasure = in.lastPage;
  HeaderFooterFromStored(in.header, &out->header);
  HeaderFooterFromStored(in.footer, &out->footer);
  // The option bytes in their stored order fill the record's switches.
  const uint8_t* o = in.options;
  // The order of these pointers is the order of the options in the file, so it must not be
  // rearranged. The first eleven are read in each version, the twelfth from 1808 on.
  uint8_t* first[12] = {&out->textsOnFirstPage, &out->lyricsPagesAfter, &out->reservedA[0], &out->reservedA[1],
                        &out->reservedA[2],     &out->measureNumberBar, &out->reservedB[0], &out->reservedB[1],
                        &out->reservedB[2],     &out->keepSystemsWhole, &out->justifySystems, &out->multiRestMode};
  for (int i = 0; i < 12; ++i) *first[i] = o[i];
  uint8_t* later[10] = {&out->measureDisplay,  &out->relayoutEachSystem,       &out->changeFlagMode,
                        &out->hideEmptyStaves, &out->keepUntilFirstAppearance, &out->spreadSystems,
                        &out->dontSpreadLastPage, &out->keepEmptyOnlyWithJumpMark, &out->justifyLastSystem,
                        &out->mirroredMargins};
  // Options from index 12 on are read from version 1856 on; for older files they are the zeros of
  // InitStoredPageSettings.
  for (int i = 0; i < 10; ++i) *later[i] = o[12 + i];
  // A multi-measure rest needs at least two measures, so the 0 left by files without this byte
  // becomes 2.
  out->multiRestMinimum = static_cast<int16_t>(in.option16 < 2 ? 2 : in.option16);
  out->blankPages = static_cast<int16_t>(std::min<uint16_t>(in.valueA, 999));
  out->furtherValue = in.valueB;
}

bool ReadTextStyle(TextStyle* style) { return ReadStoredTextStyle(style); }

bool ReadDocumentTextBlock(DocumentTextBlock* block) {
  // Reads into a copy, so a failure leaves the caller's block unchanged. Starting from the
  // caller's values also keeps its value5 for files before 2336.
  DocumentTextBlock b = *block;
  if (!ReadTextString(b.text, sizeof b.text)) return false;
  if (!ReadStoredTextStyle(&b.style)) return false;
  b.flag = U8();
  for (uint16_t& v : b.values) v = U16();
  if (From(2336)) b.value5 = I16();
  if (Failed()) return false;
  *block = b;
  return true;
}

namespace {

bool ReadHeaderFooter(StoredHeaderFooterBlock* block) {
  // The stream holds the three texts first and then the three styles, not text and style in pairs.
  // The loop variable is a plain pointer, so the size 512 is written out and has to match the
  // declared parts.
  for (char* part : block->parts)
    if (!ReadTextString(part, 512)) return false;
  for (TextStyle& style : block->styles)
    if (!ReadStoredTextStyle(&style)) return false;
  block->bytes[0] = U8();
  block->bytes[1] = U8();
  const uint8_t flags = U8();
  // One byte carries both options: a value of 2 gives 0 for the first and 1 for the second.
  block->options[0] = flags & 1;
  block->options[1] = flags >> 1 & 1;
  for (uint16_t& v : block->values) v = U16();
  return !Failed();
}

}  // namespace

// Fills a copy and assigns it at the end, so a failed read leaves the record unchanged. The fields
// follow in stream order, each guarded by the version that brought it in; moving a read shifts
// whatever comes after it.
bool ReadPageSettings(StoredPageSettings* record) {
  auto r = std::make_unique<StoredPageSettings>(*record);
  // Older files store the scale in whole percent: 85 becomes 0.85.
  r->scale = From(2048) ? ReadFloatBE() : static_cast<float>(I16()) / 100.0f;
  // Written as a negated range because comparisons with NaN are false; testing for the values
  // outside the range would let NaN through.
  if (!(r->scale > 0.0f && r->scale < 100.0f)) r->scale = 1.0f;  // a scale of 0 or NaN would divide by zero
  for (int16_t& m : r->margins) m = I16();
  r->firstPage = I16();
  // Corrected before the last page, which is compared with it: a stored range of 0 to 0 becomes 1
  // to 1.
  if (r->firstPage < 1) r->firstPage = 1;
  r->lastPage = I16();
  if (r->lastPage < r->firstPage) r->lastPage = r->firstPage;
  int32_t at = 0;
  // Appends at the next index, so the order of these calls fixes the places that
  // PageSettingsFromStored reads.
  auto option = [&](uint8_t v) { r->options[at++] = v; };
  option(U8());
  uint8_t flags = U8();
  // Packed bits are spread to one byte each, lowest first: a value of 5 gives 1, 0, 1.
  option(flags & 1), option(flags >> 1 & 1), option(flags >> 2 & 1);
  for (int i = 0; i < 7; ++i) option(U8());
  if (From(1808)) option(U8());
  if (From(1856)) {
    option(U8());
    for (int i = 0; i < 3; ++i) {
      const uint8_t pair = U8();
      option(pair & 1), option(pair >> 1 & 1);
    }
    flags = U8();
    option(flags & 1), option(flags >> 1 & 1), option(flags >> 2 & 1);
    // The byte is in the stream from 1856 on and has to be read to keep the position, but its
    // value counts only from 2336.
    const uint8_t kept = U8();
    option(From(2336) ? kept : 0);
    r->option16 = U8();
    r->value16 = U16();
  }
  if (!ReadHeaderFooter(&r->header) || !ReadHeaderFooter(&r->footer)) return false;
  if (From(1299)) r->valueA = U16();
  if (From(2369)) {
    r->valueB = I16();
    Skip(16);
  }
  // Files before 1872 kept the first-system indent 92 higher; it is never
  // left negative.
  if (!From(1872)) r->value16 = r->value16 > 92 ? static_cast<uint16_t>(r->value16 - 92) : 0;
  if (Failed()) return false;
  *record = *r;
  return true;
}

// ---- Score views ----

namespace {

// A view part: the staff's identifier and measure events become the view's
// entry; the layout body stays in the view's kept block.
bool ReadViewPart(ScoreViewRecord* view) {
  ViewStaffEntry entry = {};
  entry.staffId = U32();
  {
    const int32_t n = Count(U16(), kMaxRecords, "view part events");
    if (n < 0) return false;
    // Gathered in a vector that grows with the data, so a large count in a short file fails before
    // memory for the full count is asked for.
    std::vector<StaffMeasureEvent> events;
    for (int32_t i = 0; i < n; ++i) {
      StaffMeasureEvent e = {};
      e.eventType = U16();
      e.measure = I16();
      e.value = static_cast<int32_t>(U32());
      if (!Check("view part events")) return false;
      events.push_back(e);
    }
    if (!events.empty()) {
      auto handle = NewRecordHandle<StaffMeasureEvent>(n, MakeTag("evth"));
      if (!handle) return Fail("view part events (no memory)");
      std::memcpy(*handle, events.data(), events.size() * sizeof(StaffMeasureEvent));
      entry.measureEvents = AsHandle(handle);
      entry.measureEventCount = static_cast<int16_t>(n);
    }
  }
  // Once appended, the events belong to the view and go with the document if a later read fails.
  // When appending fails nothing else holds the handle, so it is disposed of here.
  if (!AppendViewStaffEntry(view, entry)) {
    DisposeHandleRef(&entry.measureEvents);
    return Fail("view parts (no memory)");
  }
  // Three stretches in stream order, the middle one only from 2400 on. They move the position to
  // the next part, so a wrong letter would misplace the rest of the view.
  if (!Layout("wwwP SSS bwbbbw P xx P ww S w P ww S w bbww 5b w 3b b x 3b b", "view part")) return false;
  if (From(2400) && !Layout("6b bb 30x", "view part")) return false;
  return Layout("wbb 16b ww bb b 3b 2b b S ww bb w bbb w", "view part");
}

bool ReadScoreViews(DocumentRecord* document) {
  document->lastIdentifier = static_cast<int32_t>(U32());
  const int16_t viewIndex = I16();
  // No score is read yet, so none is shown through its views.
  document->currentViewIndex = -1;
  // Kept as stored for now; ReadDocumentSection sets it to -1 if it lies beyond the views.
  document->savedViewIndex = viewIndex;
  U32();  // the current view's identifier
  Skip(16);
  const int32_t count = Count(I16(), kMaxRecords, "score views");
  if (count < 0) return false;
  if (count == 0) return true;
  auto views = NewRecordHandle<ScoreViewRecord>(count, MakeTag("vue "));
  if (!views) return Fail("score views (no memory)");
  // Attached to the document before the views are filled, so that disposing of the document after
  // a failure reaches them.
  document->scoreViews = views;
  document->scoreViewCount = static_cast<int16_t>(count);
  for (int32_t v = 0; v < count; ++v) {
    Where where("view " + std::to_string(v + 1));
    ScoreViewRecord* view = &(*views)[v];
    // One block for each view, from its identifier to the end of the loop body.
    Keep keep(&view->stored, MakeTag("vue "));
    view->viewId = U32();
    if (!PStr(view->name, 255, "view name")) return false;
    view->showHiddenTempo = U8();
    view->showHiddenDynamics = U8();
    view->showHiddenTexts = U8();
    for (uint8_t& flag : view->useFlags) flag = U8();
    Skip(16);
    if (!Check("view options")) return false;
    const int32_t parts = Count(I16(), kMaxRecords, "view parts");
    if (parts < 0) return false;
    for (int32_t i = 0; i < parts; ++i)
      if (!ReadViewPart(view)) return false;
    StoredPageSettings page;
    InitStoredPageSettings(&page);
    if (!ReadPageSettings(&page)) return Fail("view page settings");
    PageSettingsFromStored(page, 0, &view->pageSettings);
    const int32_t measures = Count(I16(), kMaxMeasureCount, "view measures");
    if (measures < 0) return false;
    if (measures > 0) {
      view->measureTable = NewRecordHandle<MeasureEntry>(measures, MakeTag("telt"));
      if (!view->measureTable) return Fail("view measures (no memory)");
      if (!ReadMeasureTable(*view->measureTable, measures)) return false;
      // Set only after the table has been read whole, so the count does not announce measures that
      // were not filled.
      view->measureCount = static_cast<int16_t>(measures);
    }
    if (!ReadScoreEngraveSettings(view->engraveSettings, sizeof view->engraveSettings)) return false;
    SetDefaultScoreFormat(&view->format);
    if (!ReadScoreFormat(&view->format)) return Fail("view format");
    view->viewByte = U8();
    if (!ReadStaffGroups(&view->groups)) return false;
    for (DocumentTextBlock& text : view->texts)
      if (!ReadDocumentTextBlock(&text)) return Fail("view texts");
    Skip(16);
    if (!Check("view")) return false;
  }
  return true;
}

// ---- The header ----

bool ReadHeader(DocumentRecord* document) {
  // Reads the plain start of the file and settles CurrentFileVersion, on which From and so the
  // layout of the rest depend. Nothing that asks From may run before that assignment.
  char magic[4];
  StreamReadBytes(magic, 4);
  if (Failed()) return Fail("header");
  if (std::memcmp(magic, "DOVO", 4) != 0 && std::memcmp(magic, "GAML", 4) != 0)
    return Fail("header (not a score file: bad magic)");
  uint16_t version = U16();
  if (Failed()) return Fail("header");
  // Done before the signature is decided, so a file with version 0 has to carry the signature as
  // well.
  if (version == 0) version = kNewestFileVersion;
  bool signature = version >= 803;
  // Mapped to 2368 before the test for newer files, which would otherwise refuse such a high
  // number.
  if (version == 37888) {
    version = 2368;
    signature = true;
  }
  CurrentFileVersion = version;
  document->fileVersion = version;
  if (version > kNewestFileVersion) {
    WarnProgramOutOfDate(version);
    return Fail("header (version " + std::to_string(version) + " is newer than this program)");
  }
  if (signature) {
    uint8_t stored[10];
    StreamReadBytes(stored, 10);
    if (Failed()) return Fail("header");
    if (std::memcmp(stored, kSignature, 10) != 0)
      return Fail("header (bad signature: the file was altered in transfer)");
  }
  if (From(801)) {
    // The flag itself is stored uncoded, and decoding has to begin with the very next byte.
    const uint8_t lzw = U8();
    if (Failed()) return Fail("header");
    if (lzw) SetStreamLzw(true);
  }
  return true;
}

// ---- The document section ----

bool ReadDocumentSection(DocumentRecord* document) {
  if (From(1936)) {
    document->originA = U8();
    document->originKind = U8();
  }
  document->originC = From(2065) ? U16() : uint16_t{65535};
  if (From(1856)) {
    for (DocumentTextBlock& block : document->texts)
      if (!ReadDocumentTextBlock(&block)) return Fail("document texts");
  } else {
    // These versions store only text and style here; the flags of the three texts come further on
    // in the section.
    for (DocumentTextBlock& block : document->texts) {
      if (!Text(block.text, sizeof block.text, "document texts")) return false;
      if (!Style(&block.style, "document texts")) return false;
    }
  }
  if (From(2368) && !ReadScoreViews(document)) return false;
  // Put aside while the scores are read.
  const int16_t viewIndex = document->currentViewIndex;
  ScoreViewRecord** views = document->scoreViews;
  const int16_t viewCount = document->scoreViewCount;
  document->currentViewIndex = -1;
  document->scoreViews = nullptr;
  document->scoreViewCount = 0;
  // Gives the views back on each way out, failures included, so the document owns them again when
  // it is disposed of. An index that names no view becomes -1: with 2 views, 0 and 1 stay and 2
  // does not.
  struct Restore {
    DocumentRecord* d;
    int16_t index;
    ScoreViewRecord** views;
    int16_t count;
    ~Restore() {
      d->currentViewIndex = index >= 0 && index < count ? index : int16_t{-1};
      if (d->savedViewIndex >= count) d->savedViewIndex = -1;
      d->scoreViews = views;
      d->scoreViewCount = count;
    }
  } restore{document, viewIndex, views, viewCount};

  const uint8_t f = U8();
  // Old files have the four further bytes only if f is non-zero; later ones have 14 bytes whatever
  // f is.
  if (!From(1297)) {
    if (f) Skip(4);
  } else {
    Skip(14);
  }
  if (!From(1856)) {
    // Defaults for files without the marker tested next. The marker's two bytes are consumed
    // either way.
    document->texts[0].flag = 1;
    document->texts[1].flag = 255;
    document->texts[2].flag = 0;
    if (U16() == 5474) {
      Skip(2);
      document->texts[0].flag = U8();
      // The stream order is first, third, second text.
      document->texts[2].flag = U8();
      document->texts[1].flag = U8();
    }
    if (!From(768)) Skip(6);
  }
  if (From(2048)) {
    for (uint32_t& v : document->docValues) v = U32();
    if (!PStr(document->docString1, 128, "document strings")) return false;
    if (!PStr(document->docString2, 64, "document strings")) return false;
  }
  document->docByte1 = U8();
  for (uint8_t& b : document->docBytes) b = U8();
  if (!Check("document section")) return false;
  {
    // The count tells how many page settings the block contains. The capture ends with these
    // braces, before the skip that follows.
    Keep keep(&document->stored, MakeTag("page"), From(1297) ? 5 : 1);
    if (From(1297)) {
      for (int i = 0; i < 5; ++i) {
        StoredPageSettings page;
        InitStoredPageSettings(&page);
        if (!ReadPageSettings(&page)) return Fail("page settings " + std::to_string(i + 1));
        // The five stored settings are not numbered straight through: the last one has kind 5, not
        // 4.
        static const int32_t kKinds[5] = {0, 1, 2, 3, 5};
        PageSettingsFromStored(page, kKinds[i], &document->pageSettings[i]);
      }
      // Set only after all five were read; older files do not set it.
      document->pageSettingsRead = 1;
      if (From(1872)) {
        document->printOption = U8();
        document->showScreenMarksInPages = U8();
        document->customPaper = I8();
        ReadRect16(&document->pageRect);
        ReadRect16(&document->paperRect);
        document->printBytes[0] = U8();
        document->printBytes[1] = U8();
        // Needs customPaper and both rectangles, so it comes after their reads; placed earlier,
        // its result would be overwritten.
        TakePrintRecordPaper(document, CurrentFileVersion);
      }
    } else {
      if (!Layout("bbb", "page settings")) return false;
      if (From(515)) Skip(8);
      if (From(1281)) {
        I16();
        Skip(16);
      }
    }
    if (!Check("page settings")) return false;
  }
  Skip(8);
  if (From(1920)) {
    document->pageObjectOption = U8();
    document->pageObjectSpacing = I8();
    document->originD = U8();
    document->originE = U16();
    // A stored 0 is replaced by 3, and originE with it, whatever was read for that.
    if (document->originD == 0) {
      document->originD = 3;
      document->originE = 65535;
    }
    document->originVersion = U16();
    Skip(11);
  }
  // Off for kind 1 from origin version 760 and for kind 2 from 960, on for the rest: kind 1 with
  // 759 gives 1, with 760 gives 0. It is made current before the scores are read.
  document->durationRule =
      !((document->originKind == 1 && document->originVersion >= 760) ||
        (document->originKind == 2 && document->originVersion >= 960));
  SetDurationRule(document->durationRule != 0);
  if (!Check("document section")) return false;

  int32_t count = 1;
  int32_t current = 0;
  // Makes a 513 file take the branch below and read its score count. Only the reading version
  // changes; document->fileVersion stays 513.
  if (CurrentFileVersion == 513) CurrentFileVersion = 514;
  // Older files store no count: they hold one score, which is the current one.
  if (From(514)) {
    count = U16();
    current = I16();
    if (!Check("score count")) return false;
    // Besides the limit, this makes sure there is a score and that current names one, as
    // SelectCurrentScore is given it unchecked later.
    if (count < 1 || count > kMaxRecords || current < 0 || current >= count)
      return Fail("score count (" + std::to_string(count) + " scores, current " + std::to_string(current) + ")");
    if (!From(768)) Skip(32);
  }
  for (int32_t i = 0; i < count; ++i)
    if (!ReadScore(document, i)) return false;

  // ---- The tail ----
  document->docByte2 = U8();
  if (!From(1297)) {
    // The first page range of the old files: kept for the page layout.
    U16();
    U16();
  }
  // Taken before the stored times because it stands in for the creation time when the file has
  // none.
  GetDateTime(&document->loadTime);
  if (U8() == 1) {
    document->creationTime = U32();
    document->timeC = U32();
    document->modificationTime = U32();
    // Loading counts as a further revision: a stored 4 becomes 5. Widened before the addition, so
    // 65535 becomes 65536 and not 0.
    document->revisionCount = static_cast<uint32_t>(U16()) + 1;
  } else {
    document->creationTime = document->loadTime;
    document->timeC = 0;
    document->revisionCount = 1;
  }
  if (From(1793)) {
    document->extraValue = I16();
    std::vector<uint8_t> extra;
    // Read into a vector first, so the handle is allocated only for data that is really there.
    if (!LengthData(&extra, "extra data")) return false;
    if (!extra.empty()) {
      document->extraData = NewHandleTagged(static_cast<int32_t>(extra.size()), MakeTag("T015"));
      if (!document->extraData) return Fail("extra data (no memory)");
      std::memcpy(*document->extraData, extra.data(), extra.size());
    }
  }
  if (!Check("document tail")) return false;
  SelectCurrentScore(document, current);
  Skip(4);
  if (From(801)) {
    // The layouts below only move the position; the values stay available as the captured bytes,
    // the levels included.
    Keep keep(&document->stored, MakeTag("effs"));
    if (!From(1584)) {
      if (!Layout("w l 3x w 4x l bww bww bw bw w b w 48x", "effect settings")) return false;
    } else {
      if (!Layout("w bww bww bw bw w b w 32x", "effect settings")) return false;
    }
    if (From(2404)) {
      const int32_t levels = Count(U16(), kMaxRecords, "effect levels");
      if (levels < 0) return false;
      for (int32_t i = 0; i < levels; ++i) U16();
    }
    if (!Check("effect settings")) return false;
  }
  if (!From(768)) Skip(56);
  char trailer[4];
  StreamReadBytes(trailer, 4);
  if (Failed()) return Fail("trailer");
  // The final test that the version-dependent reads added up: one field too many or too few puts
  // other bytes here. Unlike the header, the trailer has only one accepted mark.
  if (std::memcmp(trailer, "GAML", 4) != 0) return Fail("trailer (not \"GAML\")");
  // The scores are changed only after the trailer has proved the file complete.
  native::UpgradeOldScores(document);
  // The steps run in this order for each score. A null entry in a service table leaves out just
  // that step.
  for (int32_t i = 0; i < document->scoreCount; ++i) {
    ScoreHandle score = document->scoreList[i];
    if (auto arrange = ScoreNotation().ArrangeScoreJumpMarks) arrange(score);
    if (auto repair = ScoreNotation().RepairScoreSungSlurs) repair(score);
    if (auto courtesy = ScorePlayback().AddCourtesyDynamics) courtesy(score);
    if (auto prepare = ScorePlayback().PrepareDynamicsForPlayback) prepare(score);
  }
  // The scores' staff events that name measures that do not exist go.
  for (int32_t i = 0; i < document->scoreCount; ++i) ValidateStaffMeasureEvents(document->scoreList[i]);
  return true;
}

}  // namespace

// Leaves the document partly filled on failure, so the caller has to dispose of its contents. The
// view clean-up waits until ReadDocumentSection has returned, since the views are back in the
// document only then. CurrentFileVersion stays at the file's version in both cases; result may be
// null.
bool ReadScoreDocument(DocumentRecord* document, ImportResult* result) {
  ClearError();
  const bool ok = ReadHeader(document) && ReadDocumentSection(document);
  if (ok) {
    // Repeated view ids are renumbered; entries naming no staff go.
    const int32_t largest = AssignViewIds(document);
    // Keeps the identifier counter at or above the view ids in use: with 10 stored and 14 the
    // largest, it becomes 14.
    if (largest > document->lastIdentifier) document->lastIdentifier = largest;
    RemoveStaleViewEntries(document);
  }
  // The counter is stored unsigned, so a value from 2147483648 up arrives as a negative number.
  if (ok && document->lastIdentifier < 0) document->lastIdentifier = 0;
  if (result) {
    result->error = ok ? std::string() : Error();
    result->warnings = gWarnings;
  }
  return ok;
}

// ---- Loading a file ----

namespace {

bool LoadFromOpenStream(DocumentRecord* document, std::string* error) {
  // Reading goes into a fresh record, so the caller's document is untouched unless the whole file
  // was read.
  auto fresh = std::make_unique<DocumentRecord>();
  InitDocumentRecord(fresh.get());
  const uint16_t savedVersion = CurrentFileVersion;
  ImportResult result;
  const bool ok = ReadScoreDocument(fresh.get(), &result);
  // Closes the stream opened by the caller, for success and failure alike.
  CloseStream();
  if (!ok) {
    // The unique_ptr frees only the record itself; what its handles own has to be disposed of
    // first.
    DisposeDocumentContents(fresh.get());
    // The caller's old document stays in use, so the version that was current with it is put back.
    CurrentFileVersion = savedVersion;
    if (error) *error = result.error;
    return false;
  }
  // Passes the contents on to the caller's document before the fresh record is deleted.
  // CurrentFileVersion is now that of the new file.
  HandOverDocument(fresh.get(), document);
  return true;
}

}  // namespace

bool LoadNativeScoreFile(const char* path, DocumentRecord* document, std::string* error) {
  if (!OpenFileStream(path, "rb")) {
    if (error) *error = std::string("cannot open ") + path;
    return false;
  }
  return LoadFromOpenStream(document, error);
}

// Differs from loading by path only in how the stream is opened; reading, closing and error
// handling are shared.
bool LoadNativeScoreBytes(const uint8_t* bytes, size_t size, DocumentRecord* document, std::string* error) {
  if (!OpenBytesFileStream(bytes, size)) {
    if (error) *error = "cannot read the bytes";
    return false;
  }
  return LoadFromOpenStream(document, error);
}
