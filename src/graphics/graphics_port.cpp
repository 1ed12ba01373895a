// Graphics ports and the current port.
//
// Sections: the QuickDraw globals and the desktop port; picture opcodes;
// opening, initialising and closing ports; the current port; colour
// constants; text state (TextFont .. ResetTextStateCache, start-up calls);
// accessors and current-port shorthands; bitmap headers; coordinates and
// port size; structure mode and insets; the port's surface; pen defaults and
// the dirty rectangle; the theme font.
#include "graphics/graphics_port.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/files/files.h"
#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/fonts/port_text.h"
#include "graphics/pixels/screens.h"

namespace {

QDGlobalPatterns gQD{
    nullptr,
    PortBitMapHeader{kPortBufferMarker, 0, 0, 1, Rect{0, 0, 1000, 1600}},
    CursorRecord{{0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80,
                  0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000},
                 {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0,
                  0xFFE0, 0xFE00, 0xEF00, 0xCF00, 0x0780, 0x0780, 0x0380},
                 Point{1, 1}},
    Pattern{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}},
    Pattern{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
    Pattern{{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
    Pattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    Pattern{{0, 0, 0, 0, 0, 0, 0, 0}},
};

GraphicsPort gDesktop{};
// The in-window menu bar's port: sized with the desktop, drawn by nobody
// here (the menu bar is a window of its own).
GraphicsPort MenuBarPort{};
constexpr int16_t kMenuBarPortHeight = 22;
bool gDesktopReady = false;

int16_t gThemeFontCache[2] = {0, 0};  // kinds 1 and 100
TextStateCache gTextStateCache{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, -1};

void StoreColorConstant(GraphicsPort* port, int32_t constant, bool foreground) {
  const uint32_t value = static_cast<uint32_t>(constant);
  RecordPortOpcode(port, foreground ? 0x0E : 0x0F, &value, 4);
  if (foreground)
    port->FgColor = constant;
  else
    port->BkColor = constant;
  if (!IsStandardPaletteLoaded()) return;
  // Constants whose slot lies outside the 13-slot table only store the constant.
  const int32_t index = ColorConstantIndex(port->PortKind, constant);
  if (index < 0) return;
  RGBColor c{};
  Index2ColorForKind(port->PortKind, index, &c);
  if (foreground) {
    port->FgIndex = static_cast<uint32_t>(index);
    port->RGBFgColor = c;
    port->FgAlpha = 255;
  } else {
    port->BkIndex = static_cast<uint32_t>(index);
    port->RGBBkColor = c;
    port->BkAlpha = 255;
  }
}

void BuildDesktopPort(int16_t width, int16_t height) {
  if (!gDesktop.VisRgn) gDesktop.VisRgn = NewRgn();
  if (!gDesktop.ClipRgn) gDesktop.ClipRgn = NewRgn();
  gDesktop.PortBits.baseAddress = kPortBufferMarker;
  gDesktop.PortBits.pixelScale = GetDefaultPixelScale();
  SetRect(&gDesktop.PortBits.bounds, 0, 0, width, height);
  SetRect(&gDesktop.PortRect, 0, 0, width, height);
  RectRgn(gDesktop.VisRgn, &gDesktop.PortRect);
  SetRectRgn(gDesktop.ClipRgn, -32000, -32000, 32000, 32000);
  if (!gDesktopReady) {
    gDesktop.IntegerCoordinatesFlag = 0;
    gDesktop.PnSize = Point{1, 1};
    gDesktop.PnSizeF[0] = gDesktop.PnSizeF[1] = 1.0f;
    gDesktop.PnMode = 8;
    gDesktop.PnPat = gQD.black;
    gDesktop.BkPat = gQD.white;
    gDesktop.FillPat = gQD.black;
    gDesktop.FgAlpha = 255;
    gDesktop.BkAlpha = 255;
    gDesktop.FontSymbolMapped = 1;
  }
  gDesktop.FgColor = 33;
  gDesktop.BkColor = 30;
  gDesktop.RGBFgColor = RGBColor{0, 0, 0};
  gDesktop.RGBBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  if (IsStandardPaletteLoaded()) {
    gDesktop.FgIndex = static_cast<uint32_t>(ColorConstantIndex(0, 33));
    gDesktop.BkIndex = static_cast<uint32_t>(ColorConstantIndex(0, 30));
  } else {
    gDesktop.FgIndex = 1;
    gDesktop.BkIndex = 0;
  }
  gDesktopReady = true;
}

void EnsureDesktop() {
  if (gDesktopReady) return;
  const Rect screen = GetMainScreenRect();
  BuildDesktopPort(static_cast<int16_t>(screen.right - screen.left),
                   static_cast<int16_t>(screen.bottom - screen.top));
}

void ResetPortPixelStore(GraphicsPort* port, uint16_t pixelScale) {
  port->PixelStore = PixelStoreDescriptor{};
  port->BufferBase = nullptr;
  port->PixelBase = nullptr;
  port->BufferWidth = 0;
  port->BufferHeight = 0;
  port->PortBits.baseAddress = kPortBufferMarker;
  port->PortBits.rowBytes = 0;
  port->PortBits.flags = 0;
  port->PortBits.pixelScale = pixelScale;
  port->ScreenPosition = Point{0, 0};
  port->GWorldAlphaFlag = 1;
  port->DirtyRect = gDesktop.PortRect;
}

int16_t InsetWidth(const GraphicsPort* p) {
  return static_cast<int16_t>(p->StructureInsets[1] + p->StructureInsets[3]);
}
int16_t InsetHeight(const GraphicsPort* p) {
  return static_cast<int16_t>(p->StructureInsets[0] + p->StructureInsets[2]);
}

}  // namespace

QDGlobalPatterns& QDGlobals() { return gQD; }

GraphicsPort* GetDesktopPort() {
  EnsureDesktop();
  return &gDesktop;
}

GraphicsPort* GetMenuBarPort() { return &MenuBarPort; }

void InitDesktopMetrics(int16_t width, int16_t height) {
  if (width < 0 || height < 0) {
    const Rect screen = GetMainScreenRect();
    width = static_cast<int16_t>(screen.right - screen.left);
    height = static_cast<int16_t>(screen.bottom - screen.top);
  }
  BuildDesktopPort(width, height);
  SetRect(&MenuBarPort.PortRect, 0, 0, width, kMenuBarPortHeight);
  MenuBarPort.PortBits.bounds = MenuBarPort.PortRect;
  MenuBarPort.PortBits.pixelScale = gDesktop.PortBits.pixelScale;
  gQD.screenBits.bounds = gDesktop.PortRect;
  // The window layer narrows them to the main screen's usable area.
  if (auto refresh = ScreenHost().RefreshScreenBits) refresh(0);
}

bool PortRecordsPicture(const GraphicsPort* port) {
  return port && port->PictureSlot && port->IntegerCoordinatesFlag == 1;
}

void RecordPortOpcode(GraphicsPort* port, uint16_t opcode, const void* data, int32_t length) {
  if (!PortRecordsPicture(port) || port->RecordingFailed) return;
  if (auto put = GraphicsHost().PutPicOpcode) put(opcode, data, length);
}

// The port's pixel store and pixel patterns are released before the record
// is overwritten, so re-initialising a live port leaks nothing.
void InitPort(GraphicsPort* port, uint16_t pixelScale) {
  if (!port) return;
  EnsureDesktop();
  ReleasePortPixelStore(port);
  DisposePixPat(port->PnPixPat);
  DisposePixPat(port->BkPixPat);
  RegionHandle vis = port->VisRgn, clip = port->ClipRgn;
  *port = gDesktop;
  port->VisRgn = vis;
  port->ClipRgn = clip;
  port->PnPixPat = nullptr;
  port->BkPixPat = nullptr;
  port->PictureSlot = nullptr;
  port->RegionBuildSlot = nullptr;
  ResetPortPixelStore(port, pixelScale);
  RectRgn(port->VisRgn, &gDesktop.PortRect);
  SetRectRgn(port->ClipRgn, -32767, -32767, 32767, 32767);
  SetPort(port);
  PenNormal();
  ForeColor(33);
  BackColor(30);
  static const uint8_t kAlphaComment[5] = {0x68, 0x15, 0x01, 0x00, 0xFF};
  RecordPortOpcode(port, 0xA1, kAlphaComment, sizeof kAlphaComment);
  port->FgAlpha = 255;
}

// The record is cleared first: InitPort then starts from a known state and
// never releases stale pointers.
void OpenPortWithScale(GraphicsPort* port, uint16_t pixelScale) {
  if (!port) return;
  std::memset(static_cast<void*>(port), 0, sizeof *port);
  port->VisRgn = NewRgn();
  port->ClipRgn = NewRgn();
  InitPort(port, pixelScale);
}

void OpenPort(GraphicsPort* port) { OpenPortWithScale(port, GetDefaultPixelScale()); }

void ClosePort(GraphicsPort* port) {
  if (!port) return;
  DisposeRgn(port->VisRgn);
  DisposeRgn(port->ClipRgn);
  port->VisRgn = nullptr;
  port->ClipRgn = nullptr;
  if (gQD.thePort == port) gQD.thePort = nullptr;
  ReleasePortNative(port);
}

GraphicsPort* CreateNewPort() {
  auto* port = reinterpret_cast<GraphicsPort*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(GraphicsPort)), MakeTag("AcA1")));
  if (port) OpenPort(port);
  return port;
}

void DisposePort(GraphicsPort* port) {
  if (!port) return;
  ClosePort(port);
  DisposePtrTagged(port);
}

void SetPort(GraphicsPort* port) {
  if (port == gQD.thePort) return;
  gQD.thePort = port;
  if (port) InvalidateClipCache();
}

void SetGWorld(GraphicsPort* port) { SetPort(port); }
void GetPort(GraphicsPort** out) {
  if (out) *out = gQD.thePort;
}
void GetGWorld(GraphicsPort** out) { GetPort(out); }
GraphicsPort* GetCurrentPort() { return gQD.thePort; }
GraphicsPort* GetQDThePort() { return gQD.thePort; }

void ForeColor(int32_t constant) {
  if (GraphicsPort* port = gQD.thePort) StoreColorConstant(port, constant, true);
}

void BackColor(int32_t constant) {
  if (GraphicsPort* port = gQD.thePort) StoreColorConstant(port, constant, false);
}

void TextFont(int16_t font) {
  GraphicsPort* port = gQD.thePort;
  if (!port) return;
  if (font == 1) font = 3;
  if (PortRecordsPicture(port)) {
    char name[256];
    GetFontName(font, name);
    const size_t n = std::strlen(name);
    if (n > 0) {
      uint8_t data[2 + 2 + 1 + 255];
      const uint16_t length = static_cast<uint16_t>(n + 3);
      std::memcpy(data, &length, 2);
      std::memcpy(data + 2, &font, 2);
      data[4] = static_cast<uint8_t>(n);
      std::memcpy(data + 5, name, n);
      RecordPortOpcode(port, 0x2C, data, static_cast<int32_t>(5 + n));
      RecordPortOpcode(port, 0x03, &font, 2);
    }
  }
  port->TxFont = font;
  const FontTableEntry* entry = FindFontTableEntryExact(font);
  port->FontSymbolMapped = entry ? entry->symbolMapped : 1;
}

void TextFace(uint8_t face) {
  GraphicsPort* port = gQD.thePort;
  if (!port) return;
  RecordPortOpcode(port, 0x04, &face, 1);
  port->TxFace = face;
}

void TextMode(uint16_t mode) {
  GraphicsPort* port = gQD.thePort;
  if (!port) return;
  RecordPortOpcode(port, 0x05, &mode, 2);
  port->TxMode = mode;
}

void TextSize(float size) {
  GraphicsPort* port = gQD.thePort;
  if (!port) return;
  if (PortRecordsPicture(port)) {
    int16_t rounded = 0;
    if (size > 0) {
      const float r = std::floor(size + 0.5f);
      rounded = r < 1 ? int16_t{1} : SaturateToInt16(r);
    }
    RecordPortOpcode(port, 0x0D, &rounded, 2);
  }
  port->TxSize = size;
}

void TextSizeAlt(float size) { TextSize(size); }

void SpaceExtra(int32_t extra) {
  GraphicsPort* port = gQD.thePort;
  if (!port) return;
  RecordPortOpcode(port, 0x06, &extra, 4);
  port->SpExtra = extra;
}

void SetTextScaleRatio(float scale) {
  GraphicsPort* port = gQD.thePort;
  if (PortRecordsPicture(port)) {
    const double scaled = 1000.0 * static_cast<double>(scale);
    const int16_t numerH = SaturateToInt16(scaled);
    const int16_t data[4] = {1000, numerH, 1000, 1000};
    RecordPortOpcode(port, 0x10, data, sizeof data);
  }
  SetTextScaleFactor(scale == 1.0f ? 0.0f : scale);
}

void ClearTextStateMarks() { gTextStateCache = TextStateCache{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, -1}; }

void ResetTextStateCache() {
  ClearTextStateMarks();
  if (auto reset = ScreenHost().ResetLayerHandleCache) reset();
}

const TextStateCache& GetTextStateCache() { return gTextStateCache; }
void SetTextStateCache(const TextStateCache& state) { gTextStateCache = state; }

void SetPathSeparatorDefaults() {
  UsePosixPathSeparator();
  EnableUnicodeTextComments(1);
}

Handle GetPicture(int16_t id) { return GetResource(MakeTag("PICT"), id); }

void GetFontInfo(FontInfoF* out) {
  if (!out) return;
  GraphicsPort* port = gQD.thePort;
  FontMetricsF m{};
  if (port) GetFontMetrics(port->TxFont, port->TxSize, &m);
  *out = FontInfoF{m.ascent, m.descent, m.widMax, m.leading};
}

int16_t GetPortTextFont(const GraphicsPort* p) { return p ? p->TxFont : 0; }
uint8_t GetPortTextFace(const GraphicsPort* p) { return p ? p->TxFace : 0; }
uint16_t GetPortTextMode(const GraphicsPort* p) { return p ? p->TxMode : 0; }
float GetPortTextSize(const GraphicsPort* p) { return p ? p->TxSize : 0; }
int32_t GetPortSpaceExtra(const GraphicsPort* p) { return p ? p->SpExtra : 0; }

void GetPortBounds(const GraphicsPort* p, Rect* out) {
  if (p && out) *out = p->PortRect;
}

void GetPortContentRect(const GraphicsPort* p, Rect* out) {
  if (!p || !out) return;
  *out = p->PortRect;
  if (p->StructureMode == 1) return;
  out->left = static_cast<int16_t>(out->left + p->StructureInsets[1]);
  out->top = static_cast<int16_t>(out->top + p->StructureInsets[0]);
  out->right = static_cast<int16_t>(out->right - p->StructureInsets[3]);
  out->bottom = static_cast<int16_t>(out->bottom - p->StructureInsets[2]);
}

void GetPortPenLocation(const GraphicsPort* p, Point* out) {
  if (p && out) *out = p->PnLoc;
}
void GetPortForeColor(const GraphicsPort* p, RGBColor* out) {
  if (p && out) *out = p->RGBFgColor;
}
void GetPortBackColor(const GraphicsPort* p, RGBColor* out) {
  if (p && out) *out = p->RGBBkColor;
}
void GetPortVisibleRegion(const GraphicsPort* p, RegionHandle out) {
  if (p) CopyRgn(p->VisRgn, out);
}
void GetPortClipRegion(const GraphicsPort* p, RegionHandle out) {
  if (p) CopyRgn(p->ClipRgn, out);
}
bool IsPortPictureBeingDefined(const GraphicsPort* p) { return p && p->PictureSlot; }
bool IsPortRecording(const GraphicsPort* p) { return IsPortPictureBeingDefined(p); }
bool IsPortColor(const GraphicsPort* p) { return p && (p->PortBits.flags & 1); }
PortBitMapHeader* GetPortPixMap(GraphicsPort* p) { return p ? &p->PortBits : nullptr; }
PortBitMapHeader* GetPortBitMapForCopyBits(GraphicsPort* p) { return GetPortPixMap(p); }
void GetPortPenSize(const GraphicsPort* p, Point* out) {
  if (p && out) *out = p->PnSize;
}
PortBitMapHeader GetQDScreenBits() { return gQD.screenBits; }
CursorRecord GetQDArrow() { return gQD.arrow; }
Pattern GetBlackPattern() { return gQD.black; }

float GetCurrentTextSize() { return GetPortTextSize(gQD.thePort); }
int16_t GetCurrentTextFont() { return GetPortTextFont(gQD.thePort); }
uint8_t GetCurrentTextFace() { return GetPortTextFace(gQD.thePort); }
uint16_t GetCurrentTextMode() { return GetPortTextMode(gQD.thePort); }
int32_t GetCurrentSpaceExtra() { return GetPortSpaceExtra(gQD.thePort); }
void GetThePortForeColor(RGBColor* out) { GetPortForeColor(gQD.thePort, out); }
void GetThePortBackColor(RGBColor* out) { GetPortBackColor(gQD.thePort, out); }
void GetThePortPenLocation(Point* out) { GetPortPenLocation(gQD.thePort, out); }

void GetCurrentTextStyle(TextStyleRecord* out) {
  GraphicsPort* p = gQD.thePort;
  if (!p || !out) return;
  const float s = p->TxSize;
  out->font = p->TxFont;
  out->face = p->TxFace;
  out->size = SaturateToInt16(s);
  out->color = p->RGBFgColor;
}

int16_t GetCurrentPenMaxSize(Point* out) {
  GraphicsPort* p = gQD.thePort;
  if (!p) return 0;
  if (out) *out = p->PnSize;
  return p->PnSize.v > p->PnSize.h ? p->PnSize.v : p->PnSize.h;
}

bool IsCurrentPortRecording() { return IsPortRecording(gQD.thePort); }

RegionHandle GetCurrentClipRegionCopy() {
  GraphicsPort* p = gQD.thePort;
  if (!p) return nullptr;
  RegionHandle copy = NewRgn();
  CopyRgn(p->ClipRgn, copy);
  return copy;
}

Rect GetScreenBitsBounds() { return gQD.screenBits.bounds; }
uint16_t GetPreferredPixelDepth() { return 32; }
int16_t PlatformCapabilityQuery() { return 1; }

GraphicsPort* PortOfBitMapHeader(const PortBitMapHeader* header) {
  if (!header) return nullptr;
  // The header is embedded in its port: recover the port from the member offset.
  const auto* bytes = reinterpret_cast<const char*>(header) - offsetof(GraphicsPort, PortBits);
  return const_cast<GraphicsPort*>(reinterpret_cast<const GraphicsPort*>(bytes));
}

uint8_t* GetPortBitsInfo(GraphicsPort* port, Rect* bounds, uint32_t* rowBytes, uint16_t* depth) {
  if (!port) return nullptr;
  if (bounds) *bounds = port->PortBits.bounds;
  if (rowBytes) *rowBytes = port->PortBits.rowBytes;
  if (depth) *depth = port->PixelDepth;
  return port->PortBits.baseAddress == kPortBufferMarker
             ? port->PixelBase
             : reinterpret_cast<uint8_t*>(port->PortBits.baseAddress);
}

bool IsBitMapInPortBuffer(const PortBitMapHeader* h) {
  return h && h->baseAddress == kPortBufferMarker;
}

uint8_t* GetBitMapBaseAddress(const PortBitMapHeader* h) {
  if (!h) return nullptr;
  if (h->baseAddress == kPortBufferMarker) return PortOfBitMapHeader(h)->PixelBase;
  return reinterpret_cast<uint8_t*>(h->baseAddress);
}

uint32_t GetBitMapRowBytes(const PortBitMapHeader* h) { return h ? h->rowBytes : 0; }

// Only a port's own header carries the buffer marker, so only then is the
// header followed back to its port.
uint16_t GetPixDepth(const PortBitMapHeader* h) {
  if (!h) return 1;
  if (!(h->flags & 1)) return 1;
  // A stand-alone header with bit 0 set heads a PixelMapRecord (the layouts
  // match, see bitmap_transfer.cpp).
  if (h->baseAddress != kPortBufferMarker) return reinterpret_cast<const PixelMapRecord*>(h)->pixelSize;
  return PortOfBitMapHeader(h)->PixelDepth;
}

void GlobalToLocal(Point* point) {
  GraphicsPort* p = gQD.thePort;
  if (!p || !point) return;
  point->h = static_cast<int16_t>(point->h + p->PortRect.left - p->ScreenPosition.h);
  point->v = static_cast<int16_t>(point->v + p->PortRect.top - p->ScreenPosition.v);
}

void LocalToGlobal(Point* point) {
  GraphicsPort* p = gQD.thePort;
  if (!p || !point) return;
  point->h = static_cast<int16_t>(point->h - p->PortRect.left + p->ScreenPosition.h);
  point->v = static_cast<int16_t>(point->v - p->PortRect.top + p->ScreenPosition.v);
}

void PortSize(int16_t width, int16_t height) {
  GraphicsPort* p = gQD.thePort;
  if (!p) return;
  p->PortRect.right = static_cast<int16_t>(p->PortRect.left + width);
  p->PortRect.bottom = static_cast<int16_t>(p->PortRect.top + height);
  RectRgn(p->VisRgn, &p->PortRect);
  p->PortBits.bounds.right = static_cast<int16_t>(p->PortBits.bounds.left + width);
  p->PortBits.bounds.bottom = static_cast<int16_t>(p->PortBits.bounds.top + height);
  AllocPortPixels(p, width, height, 0, 0, false);
  InvalidateClipCache();
}

void MovePortTo(int16_t left, int16_t top) {
  GraphicsPort* p = gQD.thePort;
  if (!p) return;
  p->ScreenPosition = Point{top, left};
}

int32_t GetPortBufferWidth(const GraphicsPort* p) {
  return p ? p->BufferWidth / GetPortPixelScale(p) : 0;
}
int32_t GetPortBufferHeight(const GraphicsPort* p) {
  return p ? p->BufferHeight / GetPortPixelScale(p) : 0;
}

uint8_t SetPortStructureMode(GraphicsPort* port, uint8_t mode) {
  if (!port) return 0;
  const uint8_t previous = port->StructureMode;
  if (mode == previous) return previous;
  const int32_t s = GetPortPixelScale(port);
  if (PortHasPixelStore(port) && port->BufferBase) {
    if (mode == 0)
      port->PixelBase = port->BufferBase +
                        static_cast<int64_t>(port->StructureInsets[1]) * s * PortBytesPerPixel(port) +
                        static_cast<int64_t>(port->StructureInsets[0]) * s * port->PortBits.rowBytes;
    else
      port->PixelBase = port->BufferBase;
  }
  const int16_t L = InsetWidth(port), T = InsetHeight(port);
  const int16_t sign = mode == 1 ? 1 : -1;
  port->PortRect.right = static_cast<int16_t>(port->PortRect.right + sign * L);
  port->PortRect.bottom = static_cast<int16_t>(port->PortRect.bottom + sign * T);
  port->PortBits.bounds.right = static_cast<int16_t>(port->PortBits.bounds.right + sign * L);
  port->PortBits.bounds.bottom = static_cast<int16_t>(port->PortBits.bounds.bottom + sign * T);
  port->StructureMode = mode;
  ScopedPort saved;
  SetPort(port);
  InvalidateClipCache();
  UpdateClipCache();
  return previous;
}

void SetWindowStructureInsets(GraphicsPort* port, int16_t top, int16_t left, int16_t bottom,
                              int16_t right) {
  if (!port) return;
  if (!PortHasPixelStore(port)) {
    port->StructureInsets[0] = top;
    port->StructureInsets[1] = left;
    port->StructureInsets[2] = bottom;
    port->StructureInsets[3] = right;
    return;
  }
  const uint8_t mode = SetPortStructureMode(port, 1);
  const int32_t contentW = GetPortBufferWidth(port) - InsetWidth(port);
  const int32_t contentH = GetPortBufferHeight(port) - InsetHeight(port);
  const int32_t newW = contentW + left + right, newH = contentH + top + bottom;
  const int32_t dh = left - port->StructureInsets[1], dv = top - port->StructureInsets[0];
  AllocPortPixels(port, newW, newH, dh, dv, false);
  port->StructureInsets[0] = top;
  port->StructureInsets[1] = left;
  port->StructureInsets[2] = bottom;
  port->StructureInsets[3] = right;
  port->PortRect.right = static_cast<int16_t>(port->PortRect.left + newW);
  port->PortRect.bottom = static_cast<int16_t>(port->PortRect.top + newH);
  // The bitmap's bounds follow, or transfers into the port stop short of
  // its far edges by the insets.
  port->PortBits.bounds.right = static_cast<int16_t>(port->PortBits.bounds.left + newW);
  port->PortBits.bounds.bottom = static_cast<int16_t>(port->PortBits.bounds.top + newH);
  SetPortStructureMode(port, mode);
  InvalidateClipCache();
}

// The frame around the content is the distance from the port rectangle, put
// at its place on the screen, to the bounds of the window's structure region.
void RecomputeStructureInsets(GraphicsPort* window, RegionHandle structure) {
  if (!window || !structure) return;
  Rect frame{};
  CopyRegionBounds(structure, &frame);
  Rect r = window->PortRect;
  OffsetRect(&r, static_cast<int16_t>(window->ScreenPosition.h - r.left),
             static_cast<int16_t>(window->ScreenPosition.v - r.top));
  SetWindowStructureInsets(window, SaturateToInt16(r.top - frame.top), SaturateToInt16(r.left - frame.left),
                           SaturateToInt16(frame.bottom - r.bottom), SaturateToInt16(frame.right - r.right));
}

int16_t QDBeginCGContext(GraphicsPort* port, PlatformSurface** out) {
  if (!port) return -1;
  if (out) *out = GetPortSurface(port);
  return 0;
}

int16_t QDEndCGContext(GraphicsPort*, PlatformSurface**) { return 0; }

PlatformSurface* GetPortSurface(const GraphicsPort* port) {
  if (!port || port->PixelStore.context <= kPlainBufferMarker) return nullptr;
  return reinterpret_cast<PlatformSurface*>(port->PixelStore.context);
}

void PenNormal() {
  GraphicsPort* p = gQD.thePort;
  if (!p) return;
  p->PnSize = Point{1, 1};
  p->PnSizeF[0] = p->PnSizeF[1] = 1.0f;
  RecordPortOpcode(p, 0x07, &p->PnSize, sizeof p->PnSize);
  p->PnMode = 8;
  RecordPortOpcode(p, 0x08, &p->PnMode, sizeof p->PnMode);
  p->PnPat = gQD.black;
  RecordPortOpcode(p, 0x09, &p->PnPat, sizeof p->PnPat);
  SetPenPixPat(nullptr);
  if (PortRecordsPicture(p) && !p->RecordingFailed) {
    static const uint8_t kAlphaComment[5] = {0x68, 0x15, 0x01, 0x00, 0xFF};
    RecordPortOpcode(p, 0xA1, kAlphaComment, sizeof kAlphaComment);
  } else {
    p->FgAlpha = 255;
  }
  p->TxAngle = 0;
}

void AddPortDirtyRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  GraphicsPort* p = gQD.thePort;
  if (!p || right < left || bottom < top) return;
  if (p->DirtySlots) {
    AddPortDirtySlotRect(p, left, top, right, bottom);
    return;
  }
  const Rect r{top, left, static_cast<int16_t>(bottom + 1), static_cast<int16_t>(right + 1)};
  UnionRect(&p->DirtyRect, &r, &p->DirtyRect);
}

namespace {

constexpr int kDirtySlots = 5;

Rect& DirtySlot(GraphicsPort& port, int i) { return i == 0 ? port.DirtyRect : port.DirtyRects[i - 1]; }

int64_t DirtyArea(const Rect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  return int64_t{r.right - r.left} * (r.bottom - r.top);
}

}  // namespace

void AddPortDirtySlotRect(GraphicsPort* port, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!port || (left == 0 && top == 0 && right == 0 && bottom == 0)) return;
  Rect r{top, left, SaturateToInt16(int32_t{bottom} + 1), SaturateToInt16(int32_t{right} + 1)};
  // In the structure mode the port's coordinates already start at the frame.
  if (port->StructureMode == 0) OffsetRect(&r, port->StructureInsets[1], port->StructureInsets[0]);
  const int16_t* in = port->StructureInsets;
  const int32_t contentW = port->PortRect.right - port->PortRect.left - (port->StructureMode ? in[1] + in[3] : 0);
  const int32_t contentH = port->PortRect.bottom - port->PortRect.top - (port->StructureMode ? in[0] + in[2] : 0);
  const Rect area{0, 0, SaturateToInt16(contentH + in[0] + in[2]), SaturateToInt16(contentW + in[1] + in[3])};
  if (!SectRect(&r, &area, &r)) return;

  for (int i = 0; i < kDirtySlots; ++i) {
    Rect& slot = DirtySlot(*port, i);
    Rect meet{}, joined{};
    const bool empty = EmptyRect(&slot);
    UnionRect(&slot, &r, &joined);
    if (empty || SectRect(&slot, &r, &meet) || DirtyArea(joined) - DirtyArea(slot) - DirtyArea(r) < 100) {
      slot = empty ? r : joined;
      return;
    }
  }
  int best = 0;
  int64_t bestWaste = 0;
  for (int i = 0; i < kDirtySlots; ++i) {
    Rect joined{};
    UnionRect(&DirtySlot(*port, i), &r, &joined);
    int64_t waste = DirtyArea(joined) - DirtyArea(DirtySlot(*port, i)) - DirtyArea(r);
    if (i == 0 && waste > 999999) waste = 999999;
    if (i == 0 || waste < bestWaste) {
      best = i;
      bestWaste = waste;
    }
  }
  Rect& slot = DirtySlot(*port, best);
  UnionRect(&slot, &r, &slot);
}

int16_t OxelGetThemeFontNumber(int16_t) {
  const int slot = GetInterfaceLanguage() == 5 ? 1 : 0;
  if (gThemeFontCache[slot] != 0) return gThemeFontCache[slot];
  auto getThemeFont = GraphicsHost().GetThemeFont;
  if (!getThemeFont) return 0;  // no theme layer yet: no theme font
  char name[256] = {0};
  int16_t size = 0;
  uint8_t style = 0;
  const int16_t kind = slot ? 100 : 1;
  if (getThemeFont(kind, name, sizeof name, &size, &style) == 0 && name[0]) {
    gThemeFontCache[slot] = GetFontIdByName(name);
    DebugPrintf("Standard system font for theme %d is '%s'", kind, name);
  } else {
    DebugPrintf("OxelGetThemeFontNumber err");
  }
  return gThemeFontCache[slot];
}

void ResetThemeFontCache() { gThemeFontCache[0] = gThemeFontCache[1] = 0; }
bool IsThemeTextEnabled() { return true; }
