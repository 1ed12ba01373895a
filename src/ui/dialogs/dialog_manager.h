// The dialog manager: dialogs from 'DLOG'/'DITL' resources as windows of
// the dialog kind whose items are controls, their placement, the event
// routing to items (DialogSelect), modal runs (ModalDialog), default and
// cancel items, focus and the shared edit record, and the four substitution
// strings. Every call saves and restores the current port. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "ui/dialogs/dialog_record.h"

struct EventRecord;
struct ControlRecord;

// (dialog, event, &itemHit) -> true when the filter handled the event.
using ModalFilterProcPtr = bool (*)(DialogRecord* dialog, EventRecord* event, int16_t* itemHit);

// ---- Start-up (InitDialogs: dialog_startup.h) and substitution strings ----
// The four strings ^0 to ^3 are the foundation's (ParamText, ParamString in
// foundation/host/window_services.h). text with every ^0..^3 replaced by its
// string; a caret that ends the text or is followed by any other character
// stays. The result grows as needed.
std::string SubstituteParamStrings(const char* text);

// The click-outside sound; InitDialogs sets it to DialogClickOutsideSound.
using DialogSoundProc = void (*)();
void DialogClickOutsideSound();
void SetDialogClickOutsideSound(DialogSoundProc sound);

// ---- Creation and disposal ----
// storage: the caller's block of at least sizeof(DialogRecord), or null.
// itemList: a 'DITL' handle the dialog consumes, or null.
DialogRecord* NEWDIALOG(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                        WindowRecord* behind, bool goAway, uint64_t refCon, Handle itemList);
DialogRecord* NewDialog(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                        WindowRecord* behind, bool goAway, uint64_t refCon, Handle itemList);
DialogRecord* NewColorDialog(void* storage, const Rect* bounds, const char* title, bool visible,
                             int16_t procID, WindowRecord* behind, bool goAway, uint64_t refCon,
                             Handle itemList);
DialogRecord* GetNewDialog(int16_t dialogID, void* storage, WindowRecord* behind);
void DisposeDialog(DialogRecord* dialog);

// ---- Placement ----
// hMode and vMode: 0 start (left, top) inside the parent, 1 end, 2 centred.
void SetNextDialogPlacement(WindowRecord* parent, int16_t hMode, int16_t vMode);
// Places rect (global) for a window of the kind by the armed placement, or
// by the position word ((position >> 11) & 3; (position & 0xC000) = 0x8000
// against the front window's content).
void PlaceDialogRect(int16_t windowKind, Rect* rect, uint16_t position);

// ---- Drawing ----
void DrawDialog(DialogRecord* dialog);
void UpdateDialog(DialogRecord* dialog, RegionHandle region);
// At once, in the dialog's port clipped to the area: the items that meet it
// (UpdateDialog); the area joins the window's update region too.
void RedrawDialogRegion(DialogRecord* dialog, RegionHandle region);
void RedrawDialogRect(DialogRecord* dialog, const Rect* rect);

// ---- Items, focus and the edit record ----
int16_t SetDialogDefaultItem(DialogRecord* dialog, int16_t item);
int16_t SetDialogCancelItem(DialogRecord* dialog, int16_t item);
// Item number - 1 of the control under the local point, or -1.
int16_t FindDialogItem(DialogRecord* dialog, Point where);
void SelectDialogItemText(DialogRecord* dialog, int16_t item, int16_t start, int16_t end);
void DialogCut(DialogRecord* dialog);
void DialogCopy(DialogRecord* dialog);
void DialogPaste(DialogRecord* dialog);
void DialogDelete(DialogRecord* dialog);
void DialogSelectAll(DialogRecord* dialog);
TERecord** GetDialogTextEditRecord(DialogRecord* dialog);
int16_t GetDialogKeyboardFocusItem(DialogRecord* dialog);
void CarboniseAdapteStaticText(DialogRecord* dialog, int16_t dialogID, int16_t font, int16_t size);

// Edit-item glue the item list uses too.
int16_t ActivateDialogEditItem(DialogRecord* dialog, int16_t item);
void UpdateDialogItemFlags(DialogRecord* dialog);
void FocusNextDialogItem(DialogRecord* dialog);
void FocusPreviousDialogItem(DialogRecord* dialog);
void FocusNextEditItem(DialogRecord* dialog);
// The UTF-8 text handle of an edit-text control (kinds 272, 274), made on
// first use; null for any other control.
Handle GetEditItemTextHandle(ControlRecord** control);

// ---- Events ----
// The window the dialog calls take an event to, or null.
WindowRecord* DialogEventWindow(const EventRecord* event);
bool IsDialogEvent(const EventRecord* event);
bool DialogSelect(const EventRecord* event, DialogRecord** dialog, int16_t* itemHit);
bool StandardDialogFilter(DialogRecord* dialog, EventRecord* event, int16_t* itemHit);
void ModalDialog(ModalFilterProcPtr filterProc, int16_t* itemHit);

// The hooks the window manager's content-click routing calls; both null
// clears the mark.
void SetApplicationDialogHooks(DialogRecord* dialog, DialogItemHitHook itemHit, DialogEventHook event);

// ---- Plain pointers ----
inline WindowRecord* GetDialogWindow(DialogRecord* dialog) { return reinterpret_cast<WindowRecord*>(dialog); }
inline GraphicsPort* GetDialogPort(DialogRecord* dialog) { return reinterpret_cast<GraphicsPort*>(dialog); }
inline void SetPortDialogPort(DialogRecord* dialog) {
  if (dialog) SetPort(GetDialogPort(dialog));
}
inline WindowRecord* GetWindowRecord(DialogRecord* dialog) { return reinterpret_cast<WindowRecord*>(dialog); }
