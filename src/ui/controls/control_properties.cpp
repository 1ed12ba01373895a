// The control property store, the feature word and the registry of custom
// control definitions.
#include "ui/controls/control_properties.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/collection.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/encoded_string.h"

namespace {

Collection gDefinitions = nullptr;  // 'ctrd' items by resource id, made on first registration

// A handle is followed twice, so both the handle and the record pointer behind it are tested.
// Callers turn the null result into their own answer: paramErr when setting data, errDataNotFound
// when getting it.
Collection PropertiesOf(ControlHandle control) { return control && *control ? (*control)->properties : nullptr; }

// Stores the UTF-16 units (without terminator) as 'cfst'.
OSErr StoreUnits(Collection properties, int16_t part, const EncodedString* string) {
  // The string's length counts its terminator: a length of 6 gives 5 units and 10 stored bytes. A
  // null string or a length of 0 stores an empty item, and the test keeps the unsigned subtraction
  // from wrapping.
  const uint32_t units = string && string->length ? string->length - 1 : 0;
  return AddCollectionItem(properties, kControlUnicodeTextTag, part, static_cast<int32_t>(units * 2),
                           string ? string->text : nullptr);
}

}  // namespace

// Text is kept under two tags, as bytes and as UTF-16 units, and setting either one rewrites the
// other for the same part. Both branches call the collection directly, so the conversion never
// loops back here. Other tags are stored as given.
OSErr SetControlData(ControlHandle control, int16_t part, FourCharTag tag, int32_t size, const void* data) {
  Collection properties = PropertiesOf(control);
  if (!properties) return paramErr;
  if (size < 0) return paramErr;
  if (tag == kControlTextTag) {
    const OSErr err = AddCollectionItem(properties, tag, part, size, data);
    if (err) return err;
    // The incoming bytes carry a size but need no terminator, so a copy one byte longer is made to
    // end in zero before it is converted.
    char* text = NewPtrTagged(size + 1, MakeTag("actx"));
    if (!text) return memFullErr;
    if (size) std::memcpy(text, data, static_cast<size_t>(size));
    text[size] = 0;
    EncodedString* string = NewEncodedString(0, text, GetDefaultTextEncoding());
    DisposePtrTagged(text);
    const OSErr stored = StoreUnits(properties, part, string);
    DisposeEncodedString(string);
    return stored;
  }
  if (tag == kControlUnicodeTextTag) {
    // For this tag, data points to a variable holding the string pointer, not to the string
    // itself. A null pointer in that variable is accepted and leaves both forms empty.
    if (size < static_cast<int32_t>(sizeof(EncodedString*)) || !data) return paramErr;
    EncodedString* string = nullptr;
    std::memcpy(&string, data, sizeof string);
    const OSErr err = StoreUnits(properties, part, string);
    if (err) return err;
    char bytes[256] = {};
    if (string) GetEncodedStringBytes(string, bytes, sizeof bytes, GetDefaultTextEncoding());
    return AddCollectionItem(properties, kControlTextTag, part, static_cast<int32_t>(strnlen(bytes, 255)), bytes);
  }
  return AddCollectionItem(properties, tag, part, size, data);
}

// With a null buffer this only reports the size, so a caller can ask first and then allocate. For
// the UTF-16 tag that size is the size of a pointer, not of the text.
OSErr GetControlData(ControlHandle control, int16_t part, FourCharTag tag, int32_t bufferSize, void* buffer,
                     int32_t* actualSize) {
  Collection properties = PropertiesOf(control);
  if (!properties) return errDataNotFound;
  int32_t stored = 0;
  OSErr err = GetCollectionItem(properties, tag, part, &stored, nullptr);
  if (err) return err;
  if (tag == kControlUnicodeTextTag) {
    if (actualSize) *actualSize = sizeof(EncodedString*);
    if (!buffer || bufferSize < static_cast<int32_t>(sizeof(EncodedString*))) return noErr;
    const int32_t count = stored / 2;
    uint16_t* units = count > 0 ? reinterpret_cast<uint16_t*>(NewPtrTagged(count * 2, MakeTag("actu"))) : nullptr;
    if (units) {
      int32_t room = count * 2;
      GetCollectionItem(properties, tag, part, &room, units);
    }
    // Each such read builds a new string from the stored units and hands its pointer to the
    // caller; nothing here keeps or disposes it.
    EncodedString* string = NewUnicodeString(0, units, units ? count : 0);
    DisposePtrTagged(units);
    std::memcpy(buffer, &string, sizeof string);
    return string ? noErr : memFullErr;
  }
  // The full stored size is reported even when the buffer is smaller.
  if (actualSize) *actualSize = stored;
  if (buffer && bufferSize > 0 && stored > 0) {
    int32_t room = bufferSize;
    err = GetCollectionItem(properties, tag, part, &room, buffer);
  }
  return err;
}

bool HasControlData(ControlHandle control, int16_t part, FourCharTag tag) {
  int32_t size = 0;
  return GetCollectionItem(PropertiesOf(control), tag, part, &size, nullptr) == noErr;
}

// A missing feature word is no error: the result is 0 with noErr. An item of another size is also
// read as 0.
OSErr GetControlFeatures(ControlHandle control, uint32_t* features) {
  if (!features) return paramErr;
  *features = 0;
  uint32_t value = 0;
  int32_t size = sizeof value;
  if (GetCollectionItem(PropertiesOf(control), kControlFeaturesTag, 0, &size, &value) == noErr && size == sizeof value)
    *features = value;
  return noErr;
}

void SetControlFeatures(ControlHandle control, uint32_t features) {
  if (Collection properties = PropertiesOf(control))
    AddCollectionItem(properties, kControlFeaturesTag, 0, sizeof features, &features);
}

// The word is read, changed and written back so that the other feature bits survive.
void SetControlRollover(ControlHandle control, bool flag) {
  uint32_t features = 0;
  GetControlFeatures(control, &features);
  SetControlFeatures(control, flag ? (features | kControlFeatureRollover) : (features & ~kControlFeatureRollover));
}

ControlDefinitionRecord MakeControlDefinitionRecord(ControlDefProc proc) {
  ControlDefinitionRecord record{};
  static_assert(sizeof proc == 8, "the record holds a 64-bit procedure");
  // The procedure sits at byte 4, after four zero bytes. Copying bytes avoids relying on pointer
  // alignment there; ControlDefinitionProc must read from the same offset.
  std::memcpy(record.bytes + 4, &proc, sizeof proc);
  return record;
}

ControlDefProc ControlDefinitionProc(const ControlDefinitionRecord* record) {
  ControlDefProc proc = nullptr;
  if (record) std::memcpy(&proc, record->bytes + 4, sizeof proc);
  return proc;
}

void RegisterControlDefinition(int16_t resourceId, const ControlDefinitionRecord* record) {
  if (!record) return;
  if (!gDefinitions && !(gDefinitions = NewCollection())) return;
  AddCollectionItem(gDefinitions, kControlDefinitionTag, resourceId, sizeof record->bytes, record->bytes);
}

// Sixteen neighbouring kinds share one definition: 368 to 383 all divide to id 23. The caller's
// record is written only on success, and may be null to test for existence.
OSErr FindControlDefinition(int16_t kind, ControlDefinitionRecord* record) {
  if (!gDefinitions) return errDataNotFound;
  ControlDefinitionRecord found{};
  int32_t size = sizeof found.bytes;
  const OSErr err = GetCollectionItem(gDefinitions, kControlDefinitionTag, kind / 16, &size, found.bytes);
  if (err == noErr && record) *record = found;
  return err;
}

void ResetControlDefinitionsForTesting() {
  DisposeCollection(gDefinitions);
  // Clearing the pointer lets the next registration make a fresh collection, and lookups until
  // then answer errDataNotFound.
  gDefinitions = nullptr;
}
