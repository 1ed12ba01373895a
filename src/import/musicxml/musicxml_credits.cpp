/*
 * Turns the page texts and pictures of a MusicXML file ("credit") into page objects, and its
 * title, composer and poet into the document's header texts. Positions and text sizes are worked
 * out in millimetres and stored in tenths of one, limited to 16 bits. Pictures come out of the
 * archive registered with SetMusicXmlCreditContainer, which has to be set before the credits are
 * imported. AdoptCreditsAsDocumentTexts belongs last: it compares the page texts with the header
 * texts, and where they are equal the header takes over the style and place and the page object is
 * deleted.
 */
#include "import/musicxml/musicxml_credits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/text/strings.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "import/musicxml/musicxml_container.h"
#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_text.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/document_record.h"
#include "score/objects/page_objects.h"

namespace {

// Text is measured in points of 1/72 inch: 72 points make 25.4 mm, or 254 of the units the object
// boxes use.
constexpr double kCreditMillimetresPerPoint = 25.4 / 72;
// Hundredths of a centimetre per point.
constexpr double kHundredthsPerPoint = 254.0 / 72;

void SetHeaderText(DocumentRecord* document, int index, const char* text) {
  CopyStringBounded(document->texts[index].text, text, kMusicXmlHeaderTextMax + 1);
}

// The handle holds the bare bytes without a terminator, as SetCreditText stores them, so the
// length comes from the handle's size.
std::string CreditPlainText(const PageObjectRecord& object) {
  if (!object.data) return {};
  const int32_t size = GetHandleSize(object.data);
  const char* bytes = *object.data;
  return std::string(bytes, static_cast<size_t>(std::max(0, size)));
}

// Resizing can move the block, so the handle is dereferenced only afterwards. On false the caller
// still has the object and must delete it.
bool SetCreditText(PageObjectRecord* object, const std::string& text) {
  SetHandleSize(object->data, static_cast<int32_t>(text.size()));
  if (MemError() != 0) return false;
  if (!text.empty()) std::memcpy(*object->data, text.data(), text.size());
  return true;
}

// Infinities and NaN become 0 before the conversion, which has no meaningful integer for them.
int16_t CreditClamp16(double v) {
  if (!std::isfinite(v)) return 0;
  return SaturateToSymmetricInt16(v);
}

// A credit's page from its attribute: from 1, within the program's pages.
int32_t CreditPage(const XmlNode* node, int32_t absent) {
  const int32_t page = GetXmlAttributeInt(node, "page");
  if (page == kXmlNoInt) return absent;
  // A page of 0 or less counts as 1. The answer is from 1, while page objects store it from 0, so
  // callers subtract one.
  return std::clamp(page, 1, kMaxMusicXmlCreditPage);
}

// Borrowed, not copied: the archive's bytes must stay in place until the credits are imported or
// the container is set to null.
const uint8_t* gCreditArchive = nullptr;
size_t gCreditArchiveSize = 0;

}  // namespace

// The code is the place in the list plus one, so "image/png" answers 3; reordering the list would
// change the stored dataFormat. An unknown or missing type answers 0.
int32_t CreditImageKind(const char* type) {
  static const char* const kTypes[] = {"image/pict", "image/bmp", "image/png", "image/jpeg",
                                       "image/gif", "image/tiff", "image/fpct"};
  for (int32_t k = 0; type && k < 7; ++k)
    if (CompareStringNoCaseNoAccent(type, kTypes[k]) == 0) return k + 1;
  return 0;
}

// The handle is the caller's to dispose or to hand to an object. An entry that is missing, empty
// or over the default cap answers null.
Handle ExtractMusicXmlContainerEntry(const char* source) {
  // A plain file has no container to hold the entry.
  if (!source || !gCreditArchive) return nullptr;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ExtractZipEntry(gCreditArchive, gCreditArchiveSize, source, &bytes, &error) || bytes.empty() ||
      bytes.size() > 0x7fffffff)
    return nullptr;
  Handle data = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("lbod"));
  if (data) std::memcpy(*data, bytes.data(), bytes.size());
  return data;
}

void SetMusicXmlCreditContainer(const uint8_t* archive, size_t size) {
  gCreditArchive = archive;
  gCreditArchiveSize = archive ? size : 0;
}

void ImportMusicXmlCreditImage(DocumentRecord* document, const XmlNode* credit) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  const XmlNode* image = FindXmlChild(credit, "credit-image", 0);
  const char* source = GetXmlAttribute(image, "source");
  if (!score) return;
  Handle data = ExtractMusicXmlContainerEntry(source);
  if (!data) return;
  // Decoded just to learn the size in pixels and to reject data that is no picture; the object
  // keeps the original encoded bytes.
  GWorldPtr decoded = ImageOrPictureToGWorld(data);
  if (!decoded) {
    DisposeHandle(data);
    return;
  }
  const int32_t pixelsWide = decoded->BufferWidth, pixelsHigh = decoded->BufferHeight;
  DisposeGWorld(decoded);
  const int32_t index = AddPageObject(document, kPageObjectPicture);
  PageObjectRecord* object = GetPageObject(score, index);
  if (!object) {
    DisposeHandle(data);
    return;
  }
  // The new object's own data is released before being replaced, or it would leak. From the
  // assignment on, the object owns `data`, so the earlier exits dispose it and nothing after this
  // does.
  DisposeHandleRef(&object->data);
  object->data = data;
  object->dataFormat = CreditImageKind(GetXmlAttribute(image, "type"));
  const int32_t number = CreditPage(credit, 1);
  float x = 0, y = 0;
  GetMusicXmlPagePosition(document, number, image, &x, &y);
  // One pixel is one tenth.
  const double tenth = GetMusicXmlTenthsScale() * 10;
  object->rect.left = CreditClamp16(x * 10);
  object->rect.top = CreditClamp16(y * 10);
  // With 0.2 mm to a tenth, `tenth` is 2 units, and a picture 300 pixels wide becomes 600 units,
  // or 60 mm. The width is added to the left edge as already clamped.
  object->rect.right = CreditClamp16(object->rect.left + pixelsWide * tenth);
  object->rect.bottom = CreditClamp16(object->rect.top + pixelsHigh * tenth);
  object->page = static_cast<int16_t>(number - 1);
  object->pageMode = kPageModeGiven;
}

// Moves the anchor point x, y (millimetres) to the top left corner of the text's box. x and y must
// be given; width and height may be null.
void AlignMusicXmlText(const char* text, int16_t font, int16_t size, int16_t face, const RGBColor*, int32_t justify,
                       int32_t, int32_t valign, float* x, float* y, float* width, float* height) {
  double w = 0, h = 0, ascent = 0;
  GraphicsPort* port = GetCurrentPort();
  if (port) {
    // The current port is shared with other drawing, so its font, face and size are put back after
    // measuring.
    const int16_t savedFont = GetPortTextFont(port);
    const uint8_t savedFace = GetPortTextFace(port);
    const float savedSize = GetPortTextSize(port);
    TextFont(font);
    // Bit 7 is the growing-box mark of a page text, not a style, and is masked off for measuring.
    TextFace(static_cast<uint8_t>(face & 0x7f));
    TextSize(size);
    // Widths stop at 32767 points: a longer line is measured by its pieces.
    const size_t length = std::strlen(text);
    for (size_t at = 0; at < length; at += 512)
      w += TextWidth(text, static_cast<int32_t>(at), static_cast<int32_t>(std::min<size_t>(512, length - at)));
    FontInfoF info{};
    GetFontInfo(&info);
    h = info.ascent + info.descent;
    ascent = info.ascent;
    TextFont(savedFont);
    TextFace(savedFace);
    TextSize(savedSize);
  }
  // Also reached when the port answers no font height. Ten bytes at size 12 then count as 60
  // points wide, 14.4 high and 10.8 of ascent.
  if (h <= 0) {
    // No port to measure on: the usual proportions of a text face.
    w = 0.5 * size * static_cast<double>(std::strlen(text));
    h = size * 1.2;
    ascent = size * 0.9;
  }
  const float wm = static_cast<float>(w * kCreditMillimetresPerPoint), hm = static_cast<float>(h * kCreditMillimetresPerPoint);
  // 1 centres the text on the point and -1 ends it there; any other value starts it there. A
  // centred text 60 points wide is 21.17 mm, so x moves left by 10.58.
  if (justify == 1) *x -= wm / 2;
  else if (justify == -1) *x -= wm;
  // The point is the middle for 1, the bottom for 2 and the baseline for 3; otherwise it is the
  // top and y stays.
  if (valign == 1) *y -= hm / 2;
  else if (valign == 2) *y -= hm;
  else if (valign == 3) *y -= static_cast<float>(ascent * kCreditMillimetresPerPoint);
  if (width) *width = wm;
  if (height) *height = hm;
}

// Header 0 is the title, 1 the composer and 2 the poet. The document must not be null here, unlike
// in the import functions.
void ReadMusicXmlWorkTexts(const XmlTree* tree, DocumentRecord* document) {
  const std::vector<XmlNode*> work = SelectXmlNodes(tree, "@work");
  if (!work.empty())
    for (XmlNode* child : work.front()->children)
      if (child->name == "work-title" && GetXmlText(child)) SetHeaderText(document, 0, GetXmlText(child));
  // The movement's title is a substitute, used when the title header is still empty.
  if (!document->texts[0].text[0]) {
    const std::vector<XmlNode*> movement = SelectXmlNodes(tree, "@movement-title");
    if (!movement.empty() && GetXmlText(movement.front())) SetHeaderText(document, 0, GetXmlText(movement.front()));
  }
  const std::vector<XmlNode*> identification = SelectXmlNodes(tree, "@identification");
  if (identification.empty()) return;
  for (XmlNode* child : identification.front()->children) {
    if (child->name != "creator" || !GetXmlText(child)) continue;
    const char* type = GetXmlAttribute(child, "type");
    // A creator without a type counts as the composer. Types are matched exactly, others are
    // passed over, and a later creator of the same type replaces the earlier one.
    if (!type || std::strcmp(type, "composer") == 0) SetHeaderText(document, 1, GetXmlText(child));
    else if (std::strcmp(type, "poet") == 0) SetHeaderText(document, 2, GetXmlText(child));
  }
}

void ImportMusicXmlCredits(DocumentRecord* document, const XmlTree* tree) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  const MusicXmlTextStyle& wordFont = GetMusicXmlLayoutState().wordFont;
  // A scale of 0.05 or less is taken as unset, which also keeps the division of the text size
  // below away from zero.
  const float pageScale = document->currentPageScale > 0.05f ? document->currentPageScale : 1.0f;
  for (XmlNode* credit : SelectXmlNodes(tree, "@credit")) {
    std::vector<XmlNode*> words;
    for (XmlNode* child : credit->children)
      if (child->name == "credit-words") words.push_back(child);
    // Words win over a picture: a "credit-image" is looked for only in a credit that has no
    // "credit-words".
    if (words.empty()) {
      if (FindXmlChild(credit, "credit-image", 0)) ImportMusicXmlCreditImage(document, credit);
      continue;
    }
    std::string text;
    const XmlNode* first = nullptr;
    int32_t justify = 0, halign = 0, valign = 0;
    int16_t font = 0, size = 0, face = 0;
    RGBColor colour{0, 0, 0};
    float rotation = 0;
    for (XmlNode* w : words) {
      const char* t = GetXmlText(w);
      if (!t || !*t) continue;
      if (!first) {
        first = w;
        ReadMusicXmlTextFormat(w, &wordFont, &justify, &halign, &valign, &font, &size, &face, &colour, &rotation);
      }
      // A page text holds one style: the later runs take the first run's.
      if (text.size() < kPageObjectNameSize * 8) text += t;
    }
    // Words were present but all empty, so no object is made.
    if (!first) continue;
    const int32_t index = AddPageObject(document, kPageObjectText);
    PageObjectRecord* object = GetPageObject(score, index);
    // Without a new object the whole import of credits ends, whereas a text that cannot be stored
    // costs just its own credit.
    if (!object) return;
    if (!SetCreditText(object, text)) {
      DeletePageObject(score, index);
      continue;
    }
    // The credit's own page attribute comes first, then that of its first non-empty words, then
    // page 1.
    const int32_t page = CreditPage(credit, CreditPage(first, 1)) - 1;
    float x = 0, y = 0, width = 0, height = 0;
    GetMusicXmlPagePosition(document, page + 1, first, &x, &y);
    // The page scale is divided out of the stored size: 12 at a scale of 0.8 is kept as 15. The
    // box below is measured with the unscaled 12, because its rectangle is in paper units.
    const int16_t shownSize = SaturateToInt16Between(size / pageScale, 1, INT16_MAX);
    // "halign" places the text on its point ("justify" when it has none);
    // the box is as wide as the text, so it is also the box's justification.
    AlignMusicXmlText(text.c_str(), font, size, face, &colour, halign, 0, valign, &x, &y, &width, &height);
    object->textStyle.tsFont = font;
    // Bit 7 marks the box as growing with its text; AdoptCreditAsDocumentText takes it off again.
    object->textStyle.tsFace = static_cast<uint8_t>(face | 128);
    object->textStyle.tsSize = shownSize;
    object->textStyle.tsColor = colour;
    // Right alignment, -1, is stored as 255, and readers must cast back to int8_t as
    // AdoptCreditAsDocumentText does.
    object->justification = static_cast<uint8_t>(static_cast<int8_t>(halign));
    object->rect.left = CreditClamp16(x * 10);
    object->rect.top = CreditClamp16(y * 10);
    object->rect.right = CreditClamp16(object->rect.left + width * 10.0);
    object->rect.bottom = CreditClamp16(object->rect.top + height * 10.0);
    object->page = static_cast<int16_t>(page);
    object->pageMode = kPageModeGiven;
    object->tileFlag = 1;  // no wrap
    object->inFront = 1;
    object->rotation = static_cast<int16_t>(rotation);
  }
}

// The match must be exact to the byte. On true the header has been changed and the caller is
// expected to delete the object; on false neither is touched.
bool AdoptCreditAsDocumentText(DocumentRecord* document, PageObjectRecord* object, DocumentTextBlock* header) {
  const std::string text = CreditPlainText(*object);
  if (text != header->text) return false;
  const double paperWidth = (document->paperRect.right - document->paperRect.left) * kHundredthsPerPoint;
  CopyStringBounded(header->text, text.c_str(), kMusicXmlHeaderTextMax + 1);
  header->style = object->textStyle;
  // Bit 7 is the page text's growing box; a header text has none.
  header->style.tsFace = static_cast<uint8_t>(header->style.tsFace & ~kPageTextGrows);
  header->flag = object->justification;
  const PageSettingsRecord& settings = document->pageSettings[0];
  // The distance below the top margin is capped at 50 units, or 5 mm: a top of 300 under a margin
  // of 150 gives 50, not 150. Text above the margin gives a negative offset.
  const int32_t vertical = std::min<int32_t>(object->rect.top - settings.margins[1], 50);
  const int32_t left = object->rect.left, right = object->rect.right;
  double horizontal = 0;
  // The header text is placed from the margins, centred between them or
  // ended at the right one: its offset is taken from there, or a file with
  // unequal margins would move its title off its point.
  const double marginLeft = settings.margins[0], marginRight = settings.margins[2];
  // On paper 2100 wide with margins of 100 and 200, the middle between them is 1000. A centred box
  // from 900 to 1300 has its middle at 1100 and gets 100; a right-aligned one ending at 1900 gets
  // 0, and a left-aligned one starting at 120 gets 20.
  switch (static_cast<int8_t>(object->justification)) {
    case 1: horizontal = (right - left) / 2.0 + left - (marginLeft + (paperWidth - marginLeft - marginRight) / 2); break;
    case -1: horizontal = right - (paperWidth - marginRight); break;
    default: horizontal = left - marginLeft; break;
  }
  // The fields are unsigned but hold signed offsets by their bits, so -20 is stored as 65516. Both
  // pairs get the same offset.
  header->values[0] = header->values[2] = static_cast<uint16_t>(CreditClamp16(horizontal));
  header->values[1] = header->values[3] = static_cast<uint16_t>(CreditClamp16(vertical));
  return true;
}

void AdoptCreditsAsDocumentTexts(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  // Both numbers count from 0, so the number of blank pages in front is the index of the first
  // page with music. Texts on other pages stay page objects.
  const int32_t firstMusicPage = document->pageSettings[0].blankPages;
  // After a deletion the index stays, since the next object moves into the freed place; stepping
  // on would skip it. The count is asked again on each round for the same reason.
  for (int32_t i = 0; i < CountPageObjects(score);) {
    PageObjectRecord* object = GetPageObject(score, i);
    bool adopted = false;
    if (object->kind == kPageObjectText && object->page == firstMusicPage)
      for (DocumentTextBlock& header : document->texts)
        if (header.text[0] && AdoptCreditAsDocumentText(document, object, &header)) {
          // A text equal to several headers goes to the first of them.
          adopted = true;
          break;
        }
    if (adopted) DeletePageObject(score, i);
    else ++i;
  }
}
