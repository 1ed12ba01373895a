// The control manager: the control list of a window, creation and disposal,
// visibility and drawing, values and titles, hit testing and tracking.
// The definition procedures live in control_definitions.cpp.
//
// Sections: helpers; creation and disposal; drawing; values; titles; hit
// testing; tracking; accessors; the wheel's scroll bars.
#include "ui/controls/control_manager.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/host/system_services.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "pictures/icons.h"
#include "graphics/graphics_port.h"
#include "platform/platform_events.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/mouse.h"
#include "ui/windows/window_manager.h"

namespace {

bool gDialogSearch = false;
// Counts bytes without the terminating zero, so a full title takes a buffer of 769 bytes.
constexpr int32_t kMaxTitleBytes = 768;

// Hooks that other modules fill in. An entry may be missing, so each use here fetches the pointer
// and tests it before the call.
InstalledTable<ControlDialogProcs> gControlDialog;
InstalledTable<ControlRolloverProcs> gControlRollover;

// The port a control draws in, null for a control without an owner.
GraphicsPort* OwnerPort(ControlHandle control) {
  return control && *control && (*control)->owner ? &(*control)->owner->port : nullptr;
}

// Every message to a definition procedure goes through here. A missing control or procedure gives
// 0, which callers read as "no part hit" or "not handled". The variant travels with each message
// because for sliders the kind field holds just the base number.
int32_t Send(ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control || !(*control)->definitionProc) return 0;
  return (*control)->definitionProc(static_cast<int16_t>((*control)->variant), control, message, parameter);
}

ControlHandle AsControl(Handle h) { return reinterpret_cast<ControlHandle>(h); }

bool IsWindowShown(WindowRecord* window) { return window && window->visible; }

// When no region can be made the area simply stays marked for update, which costs a second drawing
// and nothing else.
void ValidRect(const Rect* rect) {
  RegionHandle r = NewRgn();
  if (!r) return;
  RectRgn(r, rect);
  ValidWindowRgn(r);
  DisposeRgn(r);
}

// Erases an area of the owner with the window's background and marks it to be drawn again.
void EraseAndInvalidate(ControlHandle control, const Rect* area) {
  // The background has to be set before EraseRect, which fills with whatever the port has at that
  // moment. The callers have already made the owner's port the current one.
  ApplyWindowThemeBackground((*control)->owner);
  EraseRect(area);
  InvalWindowRect(area);
}

// The new block is filled before the old one is released, so text may point into the control's
// present title. Longer input is cut at kMaxTitleBytes.
void TitleCopy(ControlHandle control, const char* text, size_t length) {
  length = std::min<size_t>(length, kMaxTitleBytes);
  char* fresh = NewPtrTagged(static_cast<int32_t>(length + 1), MakeTag("act3"));
  if (!fresh) return;  // the old title stays
  if (length) std::memcpy(fresh, text, length);
  fresh[length] = 0;
  DisposePtrTagged((*control)->title);
  (*control)->title = fresh;
}

// The theme font of a kind as a family number, size and style.
void ThemeFontOf(int16_t kind, int16_t* family, int16_t* size, uint8_t* style) {
  // The zeroed locals are the fallback: if the theme supplies no name, GetFNum is skipped and the
  // family comes out as 0.
  char name[256] = {};
  int16_t s = 0;
  uint8_t st = 0;
  GetThemeFont(kind, 0, name, sizeof name, &s, &st);
  int16_t number = 0;
  if (name[0]) GetFNum(name, &number);
  *family = number;
  *size = s;
  *style = st;
}

}  // namespace

InstalledTable<ControlDialogProcs>& ControlDialogTable() { return gControlDialog; }
InstalledTable<ControlRolloverProcs>& ControlRolloverTable() { return gControlRollover; }

void SetControlDialogSearch(bool searching) { gDialogSearch = searching; }
bool IsControlDialogSearch() { return gDialogSearch; }

// ---- Creation and disposal ----

ControlHandle GetRootControlOfWindow(WindowRecord* window) {
  // The result is really a RootControlRecord behind a ControlHandle type. It holds an owner and
  // not the fields of a ControlRecord, so callers must not read value, bounds or the like through
  // it. CountSubControls shows how to tell the two apart.
  if (!window || !window->extraProperties) return nullptr;
  Handle root = nullptr;
  int32_t size = sizeof root;
  if (GetCollectionItem(window->extraProperties, kRootControlTag, 0, &size, &root) != 0) return nullptr;
  return AsControl(root);
}

ControlHandle GetFirstControl(WindowRecord* window) {
  return window ? AsControl(window->controlList) : nullptr;
}

namespace {

// Safe to repeat: each new control calls it, and an existing root ends it at once. The collection
// is made on first need and stays with the window even if a later step fails.
bool MakeRootControl(WindowRecord* window) {
  if (GetRootControlOfWindow(window)) return true;
  if (!window->extraProperties && !(window->extraProperties = NewCollection())) return false;
  Handle root = NewHandleClearTagged(sizeof(RootControlRecord), kRootControlTag);
  if (!root) return false;
  reinterpret_cast<RootControlRecord*>(*root)->owner = window;
  // The item stored is the handle itself, not the record behind it. Until this succeeds nothing
  // else refers to the record, so a failure must dispose of it here.
  if (AddCollectionItem(window->extraProperties, kRootControlTag, 0, sizeof root, &root) != 0) {
    DisposeHandle(root);
    return false;
  }
  return true;
}

// Adding at the end keeps the list in creation order, which is also the order of drawing and of
// hit testing among siblings. Walking the address of each link, not the controls, lets an empty
// list work without a special case.
void Append(WindowRecord* window, ControlHandle control) {
  ControlHandle* link = reinterpret_cast<ControlHandle*>(&window->controlList);
  while (*link) link = &(**link)->nextControl;
  *link = control;
}

// Returns false when the control has no owner or is not in the owner's list. DisposeControl relies
// on that answer before it frees anything.
bool Unlink(ControlHandle control) {
  WindowRecord* window = (*control)->owner;
  if (!window) return false;
  ControlHandle* link = reinterpret_cast<ControlHandle*>(&window->controlList);
  while (*link && *link != control) link = &(**link)->nextControl;
  if (!*link) return false;
  *link = (*control)->nextControl;
  (*control)->nextControl = nullptr;
  return true;
}

}  // namespace

// Builds the record completely before it joins the window's list. Any failure up to the title and
// property allocation returns null and leaves the list untouched, though the window may have
// gained its root control.
ControlHandle NewControlOfKind(WindowRecord* window, const Rect* bounds, const char* title, bool visible,
                               int16_t value, int16_t minimum, int16_t maximum, int16_t kind, intptr_t refCon) {
  if (!window || !bounds) return nullptr;
  InitControlManager();
  if (!MakeRootControl(window)) return nullptr;
  ControlHandle control = AsControl(NewHandleClearTagged(sizeof(ControlRecord), kControlRecordTag));
  if (!control) return nullptr;
  ControlRecord& c = **control;
  const size_t length = title ? std::min<size_t>(std::strlen(title), kMaxTitleBytes) : 0;
  c.title = NewPtrTagged(static_cast<int32_t>(length + 1), MakeTag("act2"));
  c.properties = NewCollection();
  if (!c.title || !c.properties) {
    DisposePtrTagged(c.title);
    DisposeCollection(c.properties);
    DisposeHandle(reinterpret_cast<Handle>(control));
    return nullptr;
  }
  if (length) std::memcpy(c.title, title, length);
  c.title[length] = 0;
  c.owner = window;
  c.bounds = *bounds;
  // Any nonzero value counts as visible in the tests here; 255 is what both this function and
  // ShowControl store.
  c.visible = visible ? 255 : 0;
  c.minimum = minimum;
  c.maximum = maximum;
  // The minimum first, then the maximum: with minimum > maximum the maximum wins.
  c.value = std::min<int32_t>(std::max<int32_t>(value, minimum), maximum);
  c.refCon = refCon;
  // Slider kinds are split into base and variant: kControlSliderProc + 2 is stored as kind
  // kControlSliderProc with variant 2. Other kinds keep their number and get variant 0. Code that
  // compares the kind field must therefore expect the base number for a slider.
  c.kind = static_cast<uint16_t>(IsSliderKind(kind) ? kControlSliderProc : kind);
  c.variant = static_cast<uint16_t>(IsSliderKind(kind) ? kind - kControlSliderProc : 0);
  c.textMode = 1;
  c.textColor = RGBColor{0, 0, 0};
  ThemeFontOf(kThemeApplicationFont, &c.font, &c.size, &c.style);

  uint32_t features = 0;
  ControlDefinitionRecord custom{};
  // The lookup uses the kind as passed in, not the folded field. A registered definition takes
  // precedence over the built-in one, and then the push button font, the centering value and the
  // rollover feature below are not applied.
  if (FindControlDefinition(kind, &custom) == 0 && ControlDefinitionProc(&custom)) {
    c.definitionProc = ControlDefinitionProc(&custom);
  } else {
    c.definitionProc = BuiltInControlDefinition(kind);
    if (c.definitionProc == DefaultControlDef) c.alternateFlag = 1;
    if (IsPushButtonKind(kind)) {
      ThemeFontOf(kThemePushButtonFont, &c.font, &c.size, &c.style);
      c.justification = 1;
    }
    const bool tracked = IsPushButtonKind(kind) || kind == checkBoxProc || kind == kControlCheckBoxProc ||
                         kind == radioButProc || kind == kControlRadioButtonProc || IsScrollBarKind(kind) ||
                         IsSliderKind(kind);
    if (tracked) features = kControlFeatureRollover;
  }
  // The control is in the list and has its features item before initCntl is sent, so the
  // definition can already find both. Drawing comes last, and visibility is read again because the
  // definition has run in between.
  Append(window, control);
  AddCollectionItem(c.properties, kControlFeaturesTag, 0, sizeof features, &features);
  Send(control, initCntl, 0);
  if ((*control)->visible && IsWindowShown(window)) Draw1Control(control);
  return control;
}

// Takes the embedded controls down first, then hides, unlinks and frees the control itself. The
// handle is invalid afterwards, and so are those of all the controls embedded in it.
void DisposeControl(ControlHandle control) {
  if (!control || !*control) return;
  WindowRecord* window = (*control)->owner;
  // Embedded controls first; the list changes under us, so start over each time.
  for (bool again = true; again && window;) {
    again = false;
    for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
      if ((*c)->parent == control) {
        DisposeControl(c);
        again = true;
        break;
      }
  }
  if (auto clear = ControlRollover().ClearRollover) clear();
  // Hiding needs the owner and bounds, so it must come before the unlinking and freeing below.
  HideControl(control);
  if (window && window->windowKind == dialogKind)
    if (auto forget = ControlDialog().ForgetControl) forget(window, control);
  // A control that is not in its owner's list is reported and its memory is left alone. By this
  // point its embedded controls are gone and it has been hidden.
  if (!Unlink(control)) {
    ShowErrorAlert("%s", "DISPOSECONTROL: Controle non trouve associe a la fenetre ");
    return;
  }
  Collection properties = (*control)->properties;
  // Icons are stored per part number, and the item count serves as the upper limit, inclusive:
  // with 3 items the parts 0 to 3 are tried. The size test makes sure the item really holds a
  // handle before it is disposed of.
  for (int32_t part = 0, n = CountCollectionItems(properties); part <= n && properties; ++part) {
    ColorIconHandle icon = nullptr;
    int32_t size = sizeof icon;
    if (GetCollectionItem(properties, kControlColorIconTag, part, &size, &icon) == 0 && size == sizeof icon)
      DisposeColorIcon(icon);
  }
  Handle text = nullptr;
  int32_t size = sizeof text;
  if (GetCollectionItem(properties, kControlTextHandleTag, 0, &size, &text) == 0 && size == sizeof text)
    DisposeHandle(text);
  // The definition gets its last message while the record, title and property collection still
  // exist. The icon and text handles freed above are gone by now, although their items are still
  // in the collection, so a dispCntl handler must not touch them.
  Send(control, dispCntl, 0);
  DisposeCollection((*control)->properties);
  DisposePtrTagged((*control)->title);
  DisposeHandle(reinterpret_cast<Handle>(control));
}

void KillControls(WindowRecord* window) {
  if (!window) return;
  if (ControlHandle root = GetRootControlOfWindow(window)) {
    // The item goes before the handle it names, so that no lookup can return a root that has been
    // disposed of.
    RemoveCollectionItem(window->extraProperties, kRootControlTag, 0);
    DisposeHandle(reinterpret_cast<Handle>(root));
  }
  // The head of the list is fetched anew each round, because disposing of one control may also
  // remove embedded ones further down.
  while (ControlHandle first = GetFirstControl(window)) {
    // A control in this list is this window's, whatever its owner field says:
    // the loop must end.
    (*first)->owner = window;
    DisposeControl(first);
  }
}

// ---- Visibility and drawing ----

void GetControlEraseRect(ControlHandle control, Rect* out) {
  // Gives the area a control may have painted, which can be larger than its bounds. The result
  // starts as the bounds and stays so if the theme gives no metric or content rectangle.
  if (!control || !*control || !out) return;
  const ControlRecord& c = **control;
  *out = c.bounds;
  if (c.kind == kControlEditTextProc || c.kind == kControlEditUnicodeTextProc) {
    int32_t outset = 0;
    // A negative inset enlarges: an outset of 3 moves each side 3 pixels outward.
    if (GetThemeMetric(kThemeMetricEditTextFrameOutset, &outset) == 0)
      InsetRect(out, static_cast<int16_t>(-outset), static_cast<int16_t>(-outset));
    return;
  }
  // The button margins: how far the theme draws outside the content.
  ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
  Rect content{};
  if (GetThemeButtonContentBounds(&c.bounds, GetControlThemeButtonKind(control), &info, &content) != 0) return;
  // The margin between bounds and content is mirrored to the outside. With bounds from 10 to 100
  // and content from 14 to 95, the left margin of 4 gives 6 and the right margin of 5 gives 105.
  // The min and max keep the area from becoming smaller than the bounds if the content sticks out.
  out->left = static_cast<int16_t>(std::min(out->left, static_cast<int16_t>(c.bounds.left - (content.left - c.bounds.left))));
  out->top = static_cast<int16_t>(std::min(out->top, static_cast<int16_t>(c.bounds.top - (content.top - c.bounds.top))));
  out->right = static_cast<int16_t>(std::max(out->right, static_cast<int16_t>(c.bounds.right + (c.bounds.right - content.right))));
  out->bottom = static_cast<int16_t>(std::max(out->bottom, static_cast<int16_t>(c.bounds.bottom + (c.bounds.bottom - content.bottom))));
}

// Erases without marking the area for update and without setting a port. The caller must have the
// owner's port current and must redraw what is needed.
void EraseControlRect(ControlHandle control, const Rect* rect) {
  if (!control || !*control || !rect) return;
  ApplyWindowThemeBackground((*control)->owner);
  EraseRect(rect);
}

// The flag must be set first, since Draw1Control sends no draw message to a control that is not
// visible.
void ShowControl(ControlHandle control) {
  if (!control || !*control || (*control)->visible) return;
  (*control)->visible = 255;
  Draw1Control(control);
}

// Clears this control's own flag alone. Embedded controls keep theirs and are still drawn and hit
// tested, so a caller who wants the whole group gone must hide them too.
void HideControl(ControlHandle control) {
  if (!control || !*control || !(*control)->visible) return;
  ScopedPort port(OwnerPort(control));
  Rect area{};
  GetControlEraseRect(control, &area);
  EraseAndInvalidate(control, &area);
  (*control)->visible = 0;
}

void Draw1Control(ControlHandle control) {
  if (!control || !*control) return;
  WindowRecord* window = (*control)->owner;
  if ((*control)->visible) {
    ScopedPort port(OwnerPort(control));
    Send(control, drawCntl, 0);
  }
  // Embedded controls are drawn after their parent so that they land on top of it. They are
  // visited even when the parent is hidden, each judged by its own flag.
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if ((*c)->parent == control) Draw1Control(c);
}

void DrawControlInRegion(ControlHandle control, RegionHandle region) {
  if (!control || !*control) return;
  WindowRecord* window = (*control)->owner;
  // A null region means no restriction. Embedded controls are tested against the region
  // separately, so one that lies outside its parent's bounds still gets drawn.
  if ((*control)->visible && (!region || RectInRgn(&(*control)->bounds, region))) {
    ScopedPort port(OwnerPort(control));
    Send(control, drawCntl, 0);
  }
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if ((*c)->parent == control) DrawControlInRegion(c, region);
}

void UpdateControls(WindowRecord* window, RegionHandle region) {
  if (!window) return;
  // Starts from the controls without a parent only, because the recursion reaches the rest.
  // Starting from every control would draw embedded ones more than once.
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if (!(*c)->parent) DrawControlInRegion(c, region);
  DrawGrowIcon(window);
}

void DrawControls(WindowRecord* window) {
  if (!window) return;
  // If the region cannot be made, the null passes through to DrawControlInRegion and all visible
  // controls are drawn.
  RegionHandle visible = NewRgn();
  if (visible) GetPortVisibleRegion(&window->port, visible);
  UpdateControls(window, visible);
  DisposeRgn(visible);
}

void HiliteControl(ControlHandle control, int16_t state) {
  if (!control || !*control) return;
  (*control)->highlight = static_cast<uint8_t>(state);
  if (!(*control)->visible) return;
  ScopedPort port(OwnerPort(control));
  // The disabled state is not a part number, so it asks for the whole control (part 0). Other
  // states name the part to redraw.
  Send(control, drawCntl, state == kControlDisabledHilite ? 0 : state);
}

void MoveControl(ControlHandle control, int16_t h, int16_t v) {
  if (!control || !*control) return;
  ScopedPort port(OwnerPort(control));
  // The distance is taken before the bounds change, as the embedded controls need the same one at
  // the end.
  const int16_t dh = static_cast<int16_t>(h - (*control)->bounds.left);
  const int16_t dv = static_cast<int16_t>(v - (*control)->bounds.top);
  if ((*control)->visible) {
    Rect old{};
    GetControlEraseRect(control, &old);
    // The old area must be erased before the bounds are shifted, since the erase rectangle is
    // computed from them.
    EraseAndInvalidate(control, &old);
  }
  OffsetRect(&(*control)->bounds, dh, dv);
  if ((*control)->visible) {
    Rect fresh{};
    GetControlEraseRect(control, &fresh);
    // The control is drawn right away, so its new area is taken out of the pending update. After a
    // move of 10 pixels to the right, only the uncovered strip on the left remains to be updated.
    ValidRect(&fresh);
    Send(control, drawCntl, 0);
  }
  // Each embedded control moves by the same distance and passes it on to its own. With the parent
  // going from 20 to 50, a child at 25 goes to 55, whether or not the parent is visible.
  for (ControlHandle c = GetFirstControl((*control)->owner); c; c = (*c)->nextControl)
    if ((*c)->parent == control)
      MoveControl(c, static_cast<int16_t>((*c)->bounds.left + dh), static_cast<int16_t>((*c)->bounds.top + dv));
}

void SizeControl(ControlHandle control, int16_t width, int16_t height) {
  if (!control || !*control) return;
  Rect& b = (*control)->bounds;
  // An unchanged size returns without erasing, which avoids flicker. Embedded controls are neither
  // moved nor resized by this function.
  if (b.right - b.left == width && b.bottom - b.top == height) return;
  ScopedPort port(OwnerPort(control));
  if ((*control)->visible) {
    Rect old{};
    GetControlEraseRect(control, &old);
    EraseAndInvalidate(control, &old);
  }
  b.right = static_cast<int16_t>(b.left + width);
  b.bottom = static_cast<int16_t>(b.top + height);
  if ((*control)->visible) {
    Rect fresh{};
    GetControlEraseRect(control, &fresh);
    ValidRect(&fresh);
    Send(control, drawCntl, 0);
  }
}

// ---- Values ----

int32_t GetControl32BitValue(ControlHandle control) { return control && *control ? (*control)->value : 0; }
int32_t GetControl32BitMinimum(ControlHandle control) { return control && *control ? (*control)->minimum : 0; }
int32_t GetControl32BitMaximum(ControlHandle control) { return control && *control ? (*control)->maximum : 0; }

namespace {
void RedrawIndicator(ControlHandle control) {
  if (!(*control)->visible) return;
  ScopedPort port(OwnerPort(control));
  Send(control, drawCntl, kControlIndicatorPart);
}
}  // namespace

// With limits 0 and 100, a request for 150 stores 100. Where the limits are crossed, say minimum
// 10 and maximum 5, a request for 7 stores 10 here, while NewControlOfKind would store 5.
void SetControl32BitValue(ControlHandle control, int32_t value) {
  if (!control || !*control) {
    ShowErrorAlert("%s", "SetControl32BitValue erreur");
    return;
  }
  // The comparison is with the value as requested, so asking for 150 when 100 is already stored
  // still redraws.
  if ((*control)->value == value) return;
  // The maximum first, then the minimum: with minimum > maximum the minimum wins.
  (*control)->value = std::max(std::min(value, (*control)->maximum), (*control)->minimum);
  RedrawIndicator(control);
}

void SetControlValue(ControlHandle control, int32_t value) { SetControl32BitValue(control, value); }

void SetControl32BitMinimum(ControlHandle control, int32_t minimum) {
  if (!control || !*control) {
    ShowErrorAlert("%s", "SetControl32BitMinimum erreur");
    return;
  }
  (*control)->minimum = minimum;
  // The value is raised but the maximum is left as it is. With value 5 and maximum 10, a minimum
  // of 20 gives the value 20, above the maximum until that is set as well.
  if ((*control)->value < minimum) (*control)->value = minimum;
  RedrawIndicator(control);
}

// When a range grows, set the limit before the value. Going from 0..10 to 0..100 with a new value
// of 50, setting the value first would store 10.
void SetControl32BitMaximum(ControlHandle control, int32_t maximum) {
  if (!control || !*control) {
    ShowErrorAlert("%s", "SetControl32BitMaximum erreur");
    return;
  }
  (*control)->maximum = maximum;
  if ((*control)->value > maximum) (*control)->value = maximum;
  RedrawIndicator(control);
}

void SetControlMaximum(ControlHandle control, int32_t maximum) { SetControl32BitMaximum(control, maximum); }

// ---- Titles ----

void SetControlTitle(ControlHandle control, const char* text) {
  if (!control || !*control) return;
  // A null text becomes an empty title, so the title field is not set to null here.
  TitleCopy(control, text ? text : "", text ? std::strlen(text) : 0);
  if ((*control)->visible) Draw1Control(control);
}

void SetControlTitleWithString(ControlHandle control, const EncodedString* string) {
  if (!control || !*control) return;
  char bytes[kMaxTitleBytes + 1] = {};
  // The title is kept as bytes in the default text encoding. The zeroed buffer and the forced last
  // zero guarantee that strlen stops inside it, even when there is no string or the conversion
  // fills it.
  if (string) GetEncodedStringBytes(string, bytes, sizeof bytes, GetDefaultTextEncoding());
  bytes[kMaxTitleBytes] = 0;
  TitleCopy(control, bytes, std::strlen(bytes));
  if ((*control)->visible) Draw1Control(control);
}

void GetControlTitle(ControlHandle control, char* buffer, int32_t encoding) {
  // The buffer must hold 256 bytes, because the conversion below may use them all. It is an empty
  // string when there is no control or title.
  if (!buffer) return;
  buffer[0] = 0;
  if (!control || !*control || !(*control)->title) return;
  // Titles can be longer than this buffer; the copy is cut at 255 bytes before the conversion.
  const size_t n = std::min<size_t>(std::strlen((*control)->title), 255);
  std::memcpy(buffer, (*control)->title, n);
  buffer[n] = 0;
  const TextEncodingCode source = IsJapaneseInterface() ? kEncodingShiftJis : kEncodingMacRoman;
  ConvertStringEncodingInPlace(buffer, 256, source, static_cast<TextEncodingCode>(encoding));
}

// ---- Hit testing ----

int16_t TestControl(ControlHandle control, Point where) {
  if (!control || !*control || !(*control)->visible) return 0;
  return static_cast<int16_t>(Send(control, testCntl, PackControlPoint(where)));
}

// Goes depth first, so an embedded control wins over the parent that surrounds it. Among
// overlapping siblings the one created first wins. A hidden parent takes no hit itself, but its
// embedded controls are still searched. The out parameter is written on a hit only, which is why
// FindControl clears it beforehand.
int16_t FindControlInLayer(ControlHandle parent, WindowRecord* window, Point where, ControlHandle* out) {
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl) {
    if ((*c)->parent != parent) continue;
    if (int16_t part = FindControlInLayer(c, window, where, out)) return part;
    if ((*c)->visible && TestControl(c, where)) {
      if (out) *out = c;
      return TestControl(c, where);
    }
  }
  return 0;
}

int16_t FindControl(Point where, WindowRecord* window, ControlHandle* control) {
  if (control) *control = nullptr;
  if (!window) return 0;
  return FindControlInLayer(nullptr, window, where, control);
}

ControlHandle FindControlUnderPoint(Point where, WindowRecord* window, int16_t* part) {
  ControlHandle found = nullptr;
  const int16_t p = FindControl(where, window, &found);
  if (part) *part = p;
  return found;
}

// ---- Tracking ----

namespace {

// The loops pump native events themselves, one tick apart.
bool StillPressed() {
  // Events have to be pumped before the button is read, otherwise a tracking loop would not notice
  // the release.
  PumpNativeEvents();
  return Button() != 0;
}
void WaitOneTick() { PlatformWaitForEvent(16667); }

Point MouseInPort() {
  Point where{0, 0};
  LayerGetMouse(&where);
  return where;
}

void SetHighlight(ControlHandle control, int16_t part) {
  // Tracking calls this on every pass, so an unchanged part returns early and is not redrawn each
  // tick.
  if ((*control)->highlight == part) return;
  (*control)->highlight = static_cast<uint8_t>(part);
  if ((*control)->visible) Send(control, drawCntl, part);
}

// One auto-repeat step.
void Repeat(ControlHandle control, int16_t part, ControlActionProc action, Point mouse) {
  // Without an action there is nothing to repeat, except in an edit text field, where holding the
  // button extends the selection.
  if (!action) {
    if ((*control)->kind == kControlEditTextProc)
      if (auto extend = ControlDialog().ExtendEditSelection) extend(control, mouse, (CurrentEventModifiers() & 0x200) != 0);
    return;
  }
  // Several wheel steps are merged into one action call. With a count of 3 on the down button the
  // value moves by 2 here and the action makes the last step itself. The up button subtracts and
  // any other part adds.
  const int32_t wheel = GetWheelRepeatCount();
  if (wheel > 1) {
    ControlRecord& c = **control;
    const int64_t step = part == kControlUpButtonPart ? -(wheel - 1) : wheel - 1;
    // The 64-bit step keeps the sum from overflowing near the ends of the 32-bit range. std::clamp
    // needs its lower limit not above the upper one, hence the inner min; the next line lets the
    // minimum win, as in SetControl32BitValue.
    const int64_t moved = std::clamp<int64_t>(c.value + step, std::min(c.minimum, c.maximum), c.maximum);
    c.value = static_cast<int32_t>(std::max<int64_t>(moved, c.minimum));
    if (c.visible) Send(control, drawCntl, kControlIndicatorPart);
  }
  // Reset before the action runs, so that a later repeat does not apply the same wheel steps
  // again.
  SetWheelRepeatCount(0);
  if (action == UseDefinitionAutoTrack()) Send(control, autoTrack, part);
  else action(control, part);
}

}  // namespace

// Follows the mouse until the button is released and returns the part it was released on, 0 if on
// none. An indicator is dragged first, a user pane may bring its own tracker, and everything else
// goes through the loop at the end. The point is in the owner's port coordinates.
int16_t TrackControlPart(ControlHandle control, Point where, ControlActionProc action) {
  if (!control || !*control) return 0;
  // Inactive and disabled controls carry their state in the highlight field and are not tracked at
  // all.
  if ((*control)->highlight >= kControlInactiveHilite) return 0;
  ScopedPort port(OwnerPort(control));
  if ((*control)->visible && TestControl(control, where) == kControlIndicatorPart) {
    bool tracked = true;
    if (!action || action == UseDefinitionAutoTrack()) {
      // Without a live action the definition does the drag, and posCntl lets it settle the new
      // position. If it answers 0 to dragCntl, the indicator is handled like an ordinary part
      // further down.
      if (Send(control, dragCntl, kControlIndicatorPart) != 0) Send(control, posCntl, 0);
      else tracked = false;
    } else {
      // With a live action the procedure runs at least once, then about every tick while the
      // button is down.
      do {
        action(control, kControlIndicatorPart);
        WaitOneTick();
      } while (StillPressed());
    }
    if (tracked) {
      const bool wasSet = (*control)->highlight != 0;
      (*control)->highlight = 0;
      if (wasSet && (*control)->visible) Send(control, drawCntl, 0);
      return kControlIndicatorPart;
    }
  }
  // UseDefinitionAutoTrack is compared as a marker, and here it means "use the control's own
  // action". Repeat can still meet the marker afterwards, if it was stored as that action.
  if (action == UseDefinitionAutoTrack()) action = (*control)->actionProc;
  uint32_t features = 0;
  GetControlFeatures(control, &features);
  ControlUserPaneTrackingProc tracker = nullptr;
  int32_t size = sizeof tracker;
  if ((*control)->kind == kControlUserPaneProc && (features & kControlFeatureTracksMouse) &&
      GetControlData(control, 0, kControlTrackingTag, sizeof tracker, &tracker, &size) == 0 && tracker) {
    ThemeDrawingState state = nullptr;
    // The tracker may draw with theme settings, so the drawing state is saved around it and put
    // back at the end.
    GetThemeDrawingState(&state);
    int16_t part = tracker(control, where, action);
    Point last = where;
    while (StillPressed()) {
      const Point now = MouseInPort();
      // The tracker runs again only when the mouse has moved; in between, its last answer stands
      // as the result.
      if (now.h != last.h || now.v != last.v) part = tracker(control, now, action);
      last = now;
      WaitOneTick();
    }
    SetThemeDrawingState(state, true);
    return part;
  }

  int16_t tracked = 0, last = 0;
  uint32_t deadline = 0;
  bool first = true, waited = false;
  Point mouse = where;
  for (;;) {
    const int16_t part = TestControl(control, mouse);
    last = part;
    // The first part touched is the tracked one for the whole press, even if the mouse reaches it
    // after the press began elsewhere.
    if (!tracked && part) tracked = part;
    // Over the tracked part the highlight is on, over no part it is off, and over a different part
    // it stays as it was. Sliding from the up button straight onto the down button therefore does
    // not highlight the down button.
    if (tracked) SetHighlight(control, part == tracked ? tracked : (part ? (*control)->highlight : 0));
    // Auto-repeat: at once, then after the double-click time, then every 4 ticks.
    const uint32_t now = TickCount();
    // With a double-click time of 30 ticks and a press at tick 100, steps come at 100, 130, 134
    // and so on. The deadline also advances while the mouse is off the tracked part, where no
    // action runs. An edit text field repeats on any part, including none, so the selection can
    // follow the mouse outside.
    if (first || now >= deadline) {
      if (action && tracked && part == tracked) Repeat(control, tracked, action, mouse);
      else if (!action && (*control)->kind == kControlEditTextProc) Repeat(control, part, nullptr, mouse);
      deadline = now + (first ? static_cast<uint32_t>(ComputeDoubleClickTicks()) : 4u);
      first = false;
    }
    // Tested after the first step, so a click that has already ended still performs its action
    // once.
    if (!StillPressed()) break;
    WaitOneTick();
    waited = true;
    mouse = MouseInPort();
  }
  // The release may have moved the mouse; a click that was already over
  // (the wheel's) keeps the part it was made on.
  if (waited) last = TestControl(control, MouseInPort());
  // The highlight is removed only after the final hit test, so the definition sees the tracked
  // state until then.
  if ((*control)->highlight != 0) {
    (*control)->highlight = 0;
    if ((*control)->visible) Send(control, drawCntl, 0);
  }
  return last;
}

// The unnamed third argument has no effect on the tracking.
int16_t HandleControlClick(ControlHandle control, Point where, int16_t, ControlActionProc action) {
  return TrackControlPart(control, where, action);
}

// ---- Accessors ----

void SetControlAction(ControlHandle control, ControlActionProc action) {
  // The stored action is used in tracking only when the caller passes UseDefinitionAutoTrack; an
  // action given directly to TrackControlPart replaces it for that click.
  if (control && *control) (*control)->actionProc = action;
}
ControlActionProc GetControlAction(ControlHandle control) {
  return control && *control ? (*control)->actionProc : nullptr;
}
void SetControlReference(ControlHandle control, intptr_t refCon) {
  if (control && *control) (*control)->refCon = refCon;
}
intptr_t GetControlReference(ControlHandle control) { return control && *control ? (*control)->refCon : 0; }

void SetControlViewSize(ControlHandle control, int32_t viewSize) {
  if (control && *control) SetControlData(control, 0, kControlViewSizeTag, sizeof viewSize, &viewSize);
}
int32_t GetControlViewSize(ControlHandle control) {
  // The size read back must match exactly; a missing or differently sized item counts as 0.
  int32_t view = 0, size = 0;
  if (GetControlData(control, 0, kControlViewSizeTag, sizeof view, &view, &size) != 0 || size != sizeof view) return 0;
  return view;
}

OSErr SetControlFontStyle(ControlHandle control, const ControlFontStyleRec* style) {
  if (!control || !*control || !style) return paramErr;
  {
    ScopedPort port(OwnerPort(control));
    Rect area = (*control)->bounds;
    // One pixel extra on each side is included. The area is only marked for update, so several
    // changes in a row can share one redraw.
    InsetRect(&area, -1, -1);
    InvalWindowRect(&area);
  }
  ControlRecord& c = **control;
  // Fields whose flag is not set keep their present value in the record. The style as passed in is
  // stored whole in the control data at the end.
  if (style->flags & kControlUseFontMask) c.font = style->font;
  if (style->flags & kControlUseSizeMask) c.size = style->size;
  if (style->flags & kControlUseFaceMask) c.style = static_cast<uint8_t>(style->style);
  if (style->flags & kControlUseJustMask) c.justification = style->just;
  return SetControlData(control, 0, kControlFontStyleTag, sizeof *style, style);
}

WindowRecord* GetControlOwner(ControlHandle control) { return control && *control ? (*control)->owner : nullptr; }
void GetControlBounds(ControlHandle control, Rect* out) {
  if (!out) return;
  *out = control && *control ? (*control)->bounds : Rect{};
}
uint8_t GetControlHilite(ControlHandle control) { return control && *control ? (*control)->highlight : 0; }
bool IsControlVisible(ControlHandle control) {
  // A control parked far to the right counts as hidden: with left at 16384 the answer is false
  // even though its visible flag is set.
  return control && *control && (*control)->visible && (*control)->bounds.left < 16000;
}

// Counts direct children only, not deeper levels. For the root control these are the controls
// without a parent.
OSErr CountSubControls(ControlHandle control, uint16_t* count) {
  if (!control || !*control || !count) return paramErr;
  WindowRecord* window = nullptr;
  ControlHandle parent = control;
  // The root control is told by its tag's size: it holds only its owner.
  if (GetHandleSize(reinterpret_cast<Handle>(control)) == sizeof(RootControlRecord)) {
    // The size test above must come before any ControlRecord field is read, and it works only as
    // long as the two record types differ in size.
    window = reinterpret_cast<RootControlRecord*>(*control)->owner;
    parent = nullptr;
  } else {
    window = (*control)->owner;
  }
  uint16_t n = 0;
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if ((*c)->parent == parent) ++n;
  *count = n;
  return noErr;
}

// The index starts at 1 and follows list order, matching CountSubControls. An index beyond the
// count returns paramErr with out set to null.
OSErr GetIndexedSubControl(ControlHandle control, uint16_t index, ControlHandle* out) {
  if (out) *out = nullptr;
  if (!control || !*control || !out || index < 1) return paramErr;
  WindowRecord* window = nullptr;
  ControlHandle parent = control;
  if (GetHandleSize(reinterpret_cast<Handle>(control)) == sizeof(RootControlRecord)) {
    window = reinterpret_cast<RootControlRecord*>(*control)->owner;
    parent = nullptr;
  } else {
    window = (*control)->owner;
  }
  uint16_t n = 0;
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if ((*c)->parent == parent && ++n == index) {
      *out = c;
      return noErr;
    }
  return paramErr;
}

// ---- The wheel's scroll bars ----

namespace {

// Fills at most capacity entries and returns how many were written. Hidden scroll bars are listed
// too, with their visibility as a field, so the receiver has to check it.
int32_t WheelScrollBars(WindowRecord* window, WheelScrollBarCandidate* out, int32_t capacity) {
  int32_t n = 0;
  for (ControlHandle c = GetFirstControl(window); c && n < capacity; c = (*c)->nextControl) {
    if (!IsScrollBarKind((*c)->kind)) continue;
    uint32_t features = 0;
    GetControlFeatures(c, &features);
    out[n++] = WheelScrollBarCandidate{(*c)->bounds, IsControlVisible(c), static_cast<int16_t>((*c)->kind), features};
  }
  return n;
}

}  // namespace

// The wheel source is set with the first control: no scroll bar exists before it.
void InitControlManager() { SetWheelScrollBarSource(WheelScrollBars); }
