// Dialog items and item lists: the 'DITL' and 'CNTL' readers, the calls that
// append, insert, remove, replace, hide and show items and read or set their
// text. Every item is a control (ui/controls). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"
#include "ui/controls/control_record.h"

struct DialogRecord;

// One entry of a DialogItemList; item n is entry n - 1.
struct DialogItemEntry {
  ControlHandle control;  // the item's control, or null
  Rect rect;              // dialog-local; a hidden item has kDialogItemHiddenOffset added to left and right
  uint8_t type;           // kDialogItem* bits
  uint8_t dataLength;     // the 'DITL' data length byte; 0 for items inserted later
};
// A handle (tag 'Aca1') of consecutive entries: count = size / sizeof(DialogItemEntry).
using DialogItemList = Handle;
constexpr FourCharTag kDialogItemListTag = MakeTag("Aca1");

// Item type bits.
constexpr uint8_t kDialogItemUser = 0;
constexpr uint8_t kDialogItemColorIcon = 1;  // with kDialogItemIcon: the colour icon was found
constexpr uint8_t kDialogItemControl = 4;    // low two bits: 0 push button, 1 check box, 2 radio
constexpr uint8_t kDialogItemResourceControl = 7;  // low seven bits: a 'CNTL' control
constexpr uint8_t kDialogItemStaticText = 8;
constexpr uint8_t kDialogItemEditText = 16;
constexpr uint8_t kDialogItemIcon = 32;
constexpr uint8_t kDialogItemPicture = 64;
constexpr uint8_t kDialogItemDisabled = 128;
constexpr int16_t kDialogItemHiddenOffset = 16384;

// Whether an entry is hidden: one flag, the left edge moved by the hidden offset.
inline bool IsDialogItemRectHidden(const Rect& rect) { return rect.left >= kDialogItemHiddenOffset / 2; }

// ---- Building from resources ----
// method must be 2 (append with the items' own rectangles): else an alert and -50.
// A damaged 'DITL' appends nothing, logs one line and answers -50.
OSErr AppendDialogItemList(DialogRecord* dialog, Handle itemList, int16_t method);
// The 'DITL' and 'CNTL' readers on plain bytes (the fuzz targets use them).
struct DitlItemRecord {
  Rect rect;
  uint8_t type;
  uint8_t dataLength;
  const uint8_t* data;  // into the resource's bytes
};
// The items of a 'DITL', or false (and nothing) when it is damaged.
// capacity: at most this many records are written to out (count is the whole count).
bool ParseDitl(const void* bytes, int32_t size, DitlItemRecord* out, int32_t capacity, int32_t* count);
struct CntlRecord {
  Rect rect;
  int16_t value;
  uint8_t visible;
  int16_t maximum;
  int16_t minimum;
  int16_t procID;
  int32_t refCon;
  char title[256];  // zero-terminated
};
bool ParseCntl(const void* bytes, int32_t size, CntlRecord* out);

// ---- The item list ----
OSErr InsertDialogItem(DialogRecord* dialog, int16_t afterItem, int16_t type, ControlHandle control,
                       const Rect* rect);
OSErr RemoveDialogItems(DialogRecord* dialog, int16_t firstItem, int16_t count, bool disposeItemData);
OSErr ReplaceDialogItem(DialogRecord* dialog, int16_t item, ControlHandle control);
// handle: the control, or the user item's drawing procedure SetDialogItem stored.
void GetDialogItem(DialogRecord* dialog, int16_t item, int16_t* type, Handle* handle, Rect* rect);
void SetDialogItem(DialogRecord* dialog, int16_t item, int16_t type, Handle handle, const Rect* rect);
int16_t GetDialogItemBounds(DialogRecord* dialog, int16_t item, Rect* rect);
OSErr GetDialogItemHandle(DialogRecord* dialog, int16_t item, ControlHandle* handle);
DialogItemEntry* GetDialogItemEntry(DialogRecord* dialog, int16_t item);
int16_t CountDialogItems(DialogRecord* dialog);
int16_t FindDialogItemOfControl(DialogRecord* dialog, ControlHandle control);
void HideDialogItem(DialogRecord* dialog, int16_t item);
void ShowDialogItem(DialogRecord* dialog, int16_t item);
OSErr EmbedControlAutomatically(ControlHandle control, WindowRecord* window);

// ---- Item text ----
// buffer holds at least 256 bytes; at most 254 bytes are copied before the
// conversion to the requested encoding.
void GetDialogItemText(ControlHandle item, char* buffer, int32_t encoding);
void SetDialogItemTextEncoded(ControlHandle item, const void* string, int32_t encoding);
void SetDialogItemText(ControlHandle item, const char* string);

// Installs the control manager's dialog slots; the first inserted item
// calls it, and an installed table (a test's fake) is kept.
void InitDialogItems();

// ---- What the item list asks of the dialog manager ----
// The dialog manager installs it; every slot may be empty and is skipped.
struct DialogItemHostProcs {
  void (*FocusNextEditItem)(DialogRecord* dialog) = nullptr;
  void (*FocusNextDialogItem)(DialogRecord* dialog) = nullptr;
  // True when the dialog's edit record is active on an edit item.
  bool (*IsEditItemActive)(DialogRecord* dialog) = nullptr;
  // Deactivates the edit record and detaches its text (hiding the focus item).
  void (*DeactivateEditItem)(DialogRecord* dialog) = nullptr;
  // An edit item's UTF-8 text handle ('than'), made when missing.
  Handle (*GetEditItemTextHandle)(ControlHandle control) = nullptr;
  // The edit record took new text in its handle: length, layout, selection.
  void (*EditItemTextChanged)(DialogRecord* dialog, ControlHandle control) = nullptr;
  void (*UpdateDialogItemFlags)(DialogRecord* dialog) = nullptr;
};
InstalledTable<DialogItemHostProcs>& DialogItemHostTable();
inline const DialogItemHostProcs& DialogItemHost() { return DialogItemHostTable().Get(); }
class ScopedDialogItemHost : public InstalledTable<DialogItemHostProcs>::Scoped {
 public:
  explicit ScopedDialogItemHost(const DialogItemHostProcs& fake) : Scoped(DialogItemHostTable(), fake) {}
};
