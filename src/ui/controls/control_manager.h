// The control manager: creating, disposing, drawing, hit testing and tracking
// controls, their values and titles, and the built-in definition procedures.
// Drawing goes through the appearance calls. Main thread only; every call
// that draws sets the owner's port and puts the previous one back.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"
#include "graphics/regions/region.h"
#include "ui/controls/control_record.h"

struct ThemeButtonDrawInfo;  // themes/appearance.h

struct EncodedString;

// The wheel finds the windows' scroll bars here; the first control calls it.
void InitControlManager();

// ---- Creation and disposal ----
// Null when memory runs out (nothing is linked then).
ControlHandle NewControlOfKind(WindowRecord* window, const Rect* bounds, const char* title, bool visible,
                               int16_t value, int16_t minimum, int16_t maximum, int16_t kind, intptr_t refCon);
void DisposeControl(ControlHandle control);
void KillControls(WindowRecord* window);
// The window's root control, or null before its first control.
ControlHandle GetRootControlOfWindow(WindowRecord* window);
// The first control of the window's list.
ControlHandle GetFirstControl(WindowRecord* window);

// ---- Visibility and drawing ----
void ShowControl(ControlHandle control);
void HideControl(ControlHandle control);
void Draw1Control(ControlHandle control);
void DrawControls(WindowRecord* window);
void UpdateControls(WindowRecord* window, RegionHandle region);
// A visible control whose bounds meet the region, then its embedded controls.
void DrawControlInRegion(ControlHandle control, RegionHandle region);
void HiliteControl(ControlHandle control, int16_t state);
void MoveControl(ControlHandle control, int16_t h, int16_t v);
void SizeControl(ControlHandle control, int16_t width, int16_t height);
// The area HideControl and MoveControl erase: the bounds grown by the
// edit-text frame insets (edit text) or the button margins (the others).
void GetControlEraseRect(ControlHandle control, Rect* out);
void EraseControlRect(ControlHandle control, const Rect* rect);

// ---- Values ----
int32_t GetControl32BitValue(ControlHandle control);
int32_t GetControl32BitMinimum(ControlHandle control);
int32_t GetControl32BitMaximum(ControlHandle control);
void SetControl32BitValue(ControlHandle control, int32_t value);
void SetControlValue(ControlHandle control, int32_t value);
void SetControl32BitMinimum(ControlHandle control, int32_t minimum);
void SetControl32BitMaximum(ControlHandle control, int32_t maximum);
void SetControlMaximum(ControlHandle control, int32_t maximum);

// ---- Titles ----
// At most 768 bytes are kept.
void SetControlTitle(ControlHandle control, const char* text);
void SetControlTitleWithString(ControlHandle control, const EncodedString* string);
// At most 255 bytes and a terminator are written; buffer holds 256 bytes.
void GetControlTitle(ControlHandle control, char* buffer, int32_t encoding);

// ---- Hit testing and tracking ----
int16_t FindControl(Point where, WindowRecord* window, ControlHandle* control);
int16_t FindControlInLayer(ControlHandle parent, WindowRecord* window, Point where, ControlHandle* control);
int16_t TestControl(ControlHandle control, Point where);
int16_t TrackControlPart(ControlHandle control, Point where, ControlActionProc action);
int16_t HandleControlClick(ControlHandle control, Point where, int16_t modifiers, ControlActionProc action);
// The dialog manager's search (FindDialogItem, DialogSelect): while it is on,
// items without a built-in definition answer the button part.
void SetControlDialogSearch(bool searching);
bool IsControlDialogSearch();

// ---- Accessors ----
void SetControlAction(ControlHandle control, ControlActionProc action);
ControlActionProc GetControlAction(ControlHandle control);
void SetControlReference(ControlHandle control, intptr_t refCon);
intptr_t GetControlReference(ControlHandle control);
void SetControlViewSize(ControlHandle control, int32_t viewSize);
int32_t GetControlViewSize(ControlHandle control);
OSErr SetControlFontStyle(ControlHandle control, const ControlFontStyleRec* style);
WindowRecord* GetControlOwner(ControlHandle control);
void GetControlBounds(ControlHandle control, Rect* out);
uint8_t GetControlHilite(ControlHandle control);
// The visible byte is set and the control is not moved out of sight.
bool IsControlVisible(ControlHandle control);
// Controls embedded in this one (the root control: those without a parent).
OSErr CountSubControls(ControlHandle control, uint16_t* count);
OSErr GetIndexedSubControl(ControlHandle control, uint16_t index, ControlHandle* out);
ControlHandle FindControlUnderPoint(Point where, WindowRecord* window, int16_t* part);
// The window manager's names for the same two calls.
inline int16_t TrackControl(ControlHandle control, Point where, ControlActionProc action) {
  return TrackControlPart(control, where, action);
}
inline ControlHandle FindControlUnderMouse(Point where, WindowRecord* window, int16_t* part) {
  return FindControlUnderPoint(where, window, part);
}

// ---- Drawing helpers the definitions and the dialog manager share ----
void SetControlTextStyle(ControlHandle control);
void SetEditTextColors(ControlHandle control);
void SetControlTextColor(ControlHandle control);
// The label procedure of button-like controls (a ThemeButtonDrawProc whose
// user data is the control): the title without an "ICON:<id>," head, in the
// fore colour the look has set.
void DrawControlTitle(const Rect* labelRect, int16_t kind, const ThemeButtonDrawInfo* info, void* control,
                      int16_t depth, bool colorDevice);
// The theme button kind of a button-like control by its kind and 'size'.
int16_t GetControlThemeButtonKind(ControlHandle control);
// A static text is drawn to at most 239 bytes, cut before a character
// that would not fit whole: the length kept of `length` UTF-8 bytes.
int32_t CutStaticTextLength(const char* utf8, int32_t length);
// Draws the tab label (text in the control's style record) centred on the tab.
void DrawTabLabel(ControlHandle control, const Rect* tab, const char* name);

// ---- Built-in definition procedures ----
int32_t ButtonControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t ScrollBarControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t SliderControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t ProgressBarControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t TabsControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t UserPaneControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t EditTextControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t StaticTextControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t PictureControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t IconControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
int32_t DefaultControlDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
// The built-in procedure of a kind (DefaultControlDef for kinds without one).
ControlDefProc BuiltInControlDefinition(int16_t kind);

// Packs a point into a definition parameter: v high 16 bits, h low.
inline intptr_t PackControlPoint(Point where) {
  return static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(where.v)) << 16) |
                                                    static_cast<uint16_t>(where.h)));
}
inline Point UnpackControlPoint(intptr_t packed) {
  const uint32_t bits = static_cast<uint32_t>(packed);
  return Point{static_cast<int16_t>(bits >> 16), static_cast<int16_t>(bits & 0xFFFF)};
}

// ---- What the control manager asks of the dialog layer ----
// The dialog item code installs it with its first item (InitDialogItems);
// every slot may be empty and is then skipped.
struct ControlDialogProcs {
  // Draws an edit-text item's text: the dialog's edit record when it edits
  // this control, else the item's text in the dialog font.
  void (*DrawEditTextContent)(ControlHandle control) = nullptr;
  // Extends the owner dialog's edit selection to the point (tracking an
  // edit-text control), and refreshes the dialog's item flags.
  void (*ExtendEditSelection)(ControlHandle control, Point where, bool shift) = nullptr;
  // Clears every item entry of the owner dialog that refers to the control.
  void (*ForgetControl)(WindowRecord* owner, ControlHandle control) = nullptr;
};
InstalledTable<ControlDialogProcs>& ControlDialogTable();
inline const ControlDialogProcs& ControlDialog() { return ControlDialogTable().Get(); }
class ScopedControlDialog : public InstalledTable<ControlDialogProcs>::Scoped {
 public:
  explicit ScopedControlDialog(const ControlDialogProcs& fake) : Scoped(ControlDialogTable(), fake) {}
};

// ---- What the control manager asks of the hover feedback ----
// The menu layer's hover code installs it; an empty slot is skipped.
struct ControlRolloverProcs {
  // SetRollover with no target: a disposed control must not stay the target.
  void (*ClearRollover)() = nullptr;
};
InstalledTable<ControlRolloverProcs>& ControlRolloverTable();
inline const ControlRolloverProcs& ControlRollover() { return ControlRolloverTable().Get(); }
class ScopedControlRollover : public InstalledTable<ControlRolloverProcs>::Scoped {
 public:
  explicit ScopedControlRollover(const ControlRolloverProcs& fake) : Scoped(ControlRolloverTable(), fake) {}
};
