/*
 * Turns the raw bytes of dialog, alert and colour-table resources into plain values. Each parser
 * reads through a ByteReader into a local value and copies it to the caller's only once the
 * required fields are in, so a false return leaves the caller's value untouched. A missing
 * position word is not a failure: it just leaves hasPosition false. Alert stages are reordered on
 * the way in, so users of the template find the first stage in the low bits.
 */
#include "ui/dialogs/dialog_resources.h"

#include "foundation/byte_reader.h"
#include "foundation/host/logs.h"

namespace {

bool ReadRect(ByteReader& in, Rect* rect) {
  return in.ReadI16BE(rect->top) && in.ReadI16BE(rect->left) && in.ReadI16BE(rect->bottom) &&
         in.ReadI16BE(rect->right);
}

}  // namespace

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
  if (!out) return false;
  ByteReader in(data, size);
  DialogTemplate t{};
  uint8_t visible = 0, goAway = 0, filler = 0, titleLength = 0;
  if (!ReadRect(in, &t.bounds) || !in.ReadI16BE(t.procID) || !in.ReadU8(visible) || !in.ReadU8(filler) ||
      !in.ReadU8(goAway) || !in.ReadU8(filler) || !in.ReadI32BE(t.refCon) || !in.ReadI16BE(t.itemListID) ||
      !in.ReadU8(titleLength)) {
    WriteLogLine("DLOG: resource cut short (%zu bytes)", size);
    return false;
  }
  // Checked before the cursor is used, because assign copies titleLength bytes straight from the
  // buffer, without a check by the reader.
  if (!in.CanRead(titleLength)) {
    WriteLogLine("DLOG: title of %u bytes runs past the end", unsigned{titleLength});
    return false;
  }
  t.title.assign(reinterpret_cast<const char*>(in.Cursor()), titleLength);
  in.Skip(titleLength);
  t.visible = visible != 0;
  t.goAway = goAway != 0;
  // The position word follows the title directly, with no alignment byte; a
  // single stray byte after the title is not a position.
  t.hasPosition = in.ReadU16BE(t.position);
  *out = t;
  return true;
}

uint16_t ConvertAlertStages(uint16_t stored) {
  uint16_t converted = 0;
  for (int group = 0; group < 4; ++group) {
    // Group 0 is the stored word's top four bits and lands in the lowest four. The two sound bits
    // keep their order, so this is no plain bit reversal: 0xD000 (1, 1, 01) gives 1 + 2 + 4 =
    // 0x0007.
    const int top = 15 - 4 * group;
    const uint16_t bold = (stored >> top) & 1;
    const uint16_t box = (stored >> (top - 1)) & 1;
    const uint16_t sound = (stored >> (top - 3)) & 3;
    converted = static_cast<uint16_t>(converted | bold << (4 * group) | box << (4 * group + 1) |
                                      sound << (4 * group + 2));
  }
  return converted;
}

bool ParseAlertTemplate(const void* data, size_t size, AlertTemplate* out) {
  if (!out) return false;
  ByteReader in(data, size);
  AlertTemplate t{};
  uint16_t stored = 0;
  if (!ReadRect(in, &t.bounds) || !in.ReadI16BE(t.itemListID) || !in.ReadU16BE(stored)) {
    WriteLogLine("ALRT: resource cut short (%zu bytes)", size);
    return false;
  }
  t.stages = ConvertAlertStages(stored);
  // More than 12 bytes means a position word; a 13-byte resource has only
  // half of one and is not placed.
  if (size > 12) {
    t.hasPosition = in.ReadU16BE(t.position);
    if (!t.hasPosition) WriteLogLine("ALRT: position word cut short (%zu bytes)", size);
  }
  *out = t;
  return true;
}

bool ParseDialogColorTable(const void* data, size_t size, RGBColor* out) {
  if (!out) return false;
  ByteReader in(data, size);
  RGBColor c{};
  if (!in.Seek(10) || !in.ReadU16BE(c.red) || !in.ReadU16BE(c.green) || !in.ReadU16BE(c.blue)) {
    WriteLogLine("dctb: resource cut short (%zu bytes)", size);
    return false;
  }
  // A white background becomes light grey.
  if (c.red >= 65000 && c.green >= 65000 && c.blue >= 65000) c.red = c.green = c.blue = 0xC000;
  *out = c;
  return true;
}
