// The property store every control carries: tagged data by (tag, part), the
// feature word, and the process-wide registry of custom control
// definitions. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/controls/control_record.h"

constexpr FourCharTag kControlTextTag = MakeTag("text");          // 8-bit text, no terminator
constexpr FourCharTag kControlUnicodeTextTag = MakeTag("cfst");   // the same text as UTF-16
constexpr FourCharTag kControlTextHandleTag = MakeTag("than");    // an edit item's UTF-8 text handle
constexpr FourCharTag kControlFeaturesTag = MakeTag("cfea");      // u32 feature word
constexpr FourCharTag kControlTrackingTag = MakeTag("trak");      // ControlUserPaneTrackingProc
constexpr FourCharTag kControlSizeTag = MakeTag("size");          // i16: 0 normal, 1 small, 2 large, 3 mini
constexpr FourCharTag kControlViewSizeTag = MakeTag("view");      // i32 view size of a scroll bar
constexpr FourCharTag kControlPictureTag = MakeTag("pict");       // picture data
constexpr FourCharTag kControlIconTag = MakeTag("icon");          // 'ICON' data
constexpr FourCharTag kControlColorIconTag = MakeTag("cicn");     // ColorIconHandle
constexpr FourCharTag kControlTabInfoTag = MakeTag("tabi");       // 260 bytes, name from byte 4
constexpr FourCharTag kControlFontStyleTag = MakeTag("font");     // ControlFontStyleRec
constexpr FourCharTag kControlDrawTag = MakeTag("draw");          // ControlUserPaneDrawProc
constexpr FourCharTag kControlDefinitionTag = MakeTag("ctrd");

constexpr int32_t kControlTabInfoSize = 260;
constexpr OSErr errDataNotFound = -5751;

// 'text' stores the bytes in the default text encoding and then as 'cfst';
// 'cfst' takes an EncodedString* (data points at the pointer) and stores its
// UTF-16 units and its bytes as 'text' (at most 255); other tags as given.
OSErr SetControlData(ControlHandle control, int16_t part, FourCharTag tag, int32_t size, const void* data);
// 'cfst' answers a new EncodedString* (actual size 8; the caller disposes
// it); other tags copy up to bufferSize bytes and report the stored size.
OSErr GetControlData(ControlHandle control, int16_t part, FourCharTag tag, int32_t bufferSize, void* buffer,
                     int32_t* actualSize);
// True when the control holds the (tag, part) item.
bool HasControlData(ControlHandle control, int16_t part, FourCharTag tag);

OSErr GetControlFeatures(ControlHandle control, uint32_t* features);
void SetControlFeatures(ControlHandle control, uint32_t features);
void SetControlRollover(ControlHandle control, bool flag);

// The 12-byte 'ctrd' record: bytes 4 to 11 hold the definition procedure.
struct ControlDefinitionRecord {
  uint8_t bytes[12];
};
void RegisterControlDefinition(int16_t resourceId, const ControlDefinitionRecord* record);
// kind / 16 is the resource id; 0 when found.
OSErr FindControlDefinition(int16_t kind, ControlDefinitionRecord* record);
ControlDefinitionRecord MakeControlDefinitionRecord(ControlDefProc proc);
ControlDefProc ControlDefinitionProc(const ControlDefinitionRecord* record);
// Tests: the registry emptied.
void ResetControlDefinitionsForTesting();
