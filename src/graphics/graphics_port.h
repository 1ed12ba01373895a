// Graphics ports, the current port and the process-wide drawing globals.
//
// Every drawing call acts on the current port. A port draws in port units and
// keeps its pixels at device resolution (units x pixel scale). In a port whose
// IntegerCoordinatesFlag is 1 drawing goes through the integer core; state and
// drawing calls also record picture opcodes while a picture is being recorded
// in such a port (PictureSlot set), through the picture procedures that the
// picture layer installs (graphics_host.h). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

struct PlatformSurface;

// The marker base address: the pixels live in the owning port's PixelBase.
constexpr uintptr_t kPortBufferMarker = 1;

struct PortBitMapHeader {
  uintptr_t baseAddress;  // kPortBufferMarker for a port's own buffer
  uint32_t rowBytes;
  uint32_t flags;       // bit 0: a pixel map (depth 2 or more)
  uint16_t pixelScale;  // device pixels per port unit; 0 reads as 1
  Rect bounds;          // the port's origin in bitmap coordinates
};

// The pixel store: a surface of the platform for 32-bit buffers, the marker 1
// for a plain 8-bit block, 0 for none.
constexpr uintptr_t kPlainBufferMarker = 1;
struct PixelStoreDescriptor {
  uintptr_t context;
  uintptr_t storePresent;  // the same value as context
  uint64_t words[4];
  uint16_t lastWord;
};

// Opaque state that the picture recorder keeps in the port.
struct PictureRecorderState {
  uint8_t bytes[64];
};

struct GraphicsPort {
  uint16_t PortKind;  // 0, or 255 / 254 for the two grey offscreen kinds
  PortBitMapHeader PortBits;
  Rect PortRect;
  RegionHandle VisRgn;
  RegionHandle ClipRgn;
  float ClipFloat;
  uint8_t IntegerCoordinatesFlag;  // 1 = integer core, 0 = float layer
  float PnLocF[2];                 // h, v
  float PnSizeF[2];                // width, height
  uint32_t FloatLineStyle;
  RGBColor RGBFgColor;
  uint16_t FgAlpha;  // 0..255
  RGBColor RGBBkColor;
  uint16_t BkAlpha;
  Pattern BkPat;
  Pattern FillPat;
  Point PnLoc;
  Point PnSize;  // height (v) then width (h)
  uint16_t PnMode;
  Pattern PnPat;
  int16_t PnVis;
  int16_t TxFont;
  uint8_t TxFace;
  uint16_t TxMode;
  float TxSize;   // points
  float TxAngle;  // degrees, counter-clockwise on the screen
  uint8_t FontSymbolMapped;
  int32_t SpExtra;
  int32_t FgColor;  // last classic colour constants
  int32_t BkColor;
  Handle PictureSlot;
  PictureRecorderState pictureRecorder;
  RegionHandle RegionBuildSlot;
  void* GrafProcs;
  uint32_t FgIndex;
  uint32_t BkIndex;
  RGBColor RGBOpColor;
  Handle PnPixPat;
  Handle BkPixPat;
  uint32_t RecordedStateBits;
  uint8_t RecordingFailed;
  int16_t StructureInsets[4];  // top, left, bottom, right
  uint8_t StructureMode;       // 0 content area, 1 whole structure
  uint64_t GWorldAlphaFlag;
  Rect DirtyRect;
  Rect DirtyRects[4];
  PixelStoreDescriptor PixelStore;
  uint8_t* BufferBase;
  // Device pixels. Kept 32-bit: width x scale must not wrap (the cap is
  // kMaxBufferSide, and the whole buffer at most kMaxBufferBytes).
  int32_t BufferWidth;
  int32_t BufferHeight;
  uint16_t PixelDepth;  // 8, 24 or 32 (24 is stored as 4 bytes a pixel)
  uint8_t* PixelBase;
  Point ScreenPosition;
  uint8_t DirtySlots;  // 1: a window's port, its dirty rectangles kept in five slots
};

constexpr int32_t kMaxBufferSide = 32767;
constexpr int64_t kMaxBufferBytes = 0x7FFFFFFF;

struct CursorRecord {
  uint16_t data[16];
  uint16_t mask[16];
  Point hotSpot;
};

struct QDGlobalPatterns {
  GraphicsPort* thePort;
  PortBitMapHeader screenBits;
  CursorRecord arrow;
  Pattern dkGray;
  Pattern ltGray;
  Pattern gray;
  Pattern black;
  Pattern white;
};
QDGlobalPatterns& QDGlobals();

// The template of every new port, sized to the screen.
GraphicsPort* GetDesktopPort();
GraphicsPort* GetMenuBarPort();
// The least of the window layer's desktop sizing: -1, -1 keeps the size.
void InitDesktopMetrics(int16_t width, int16_t height);

// Ports.
void InitPort(GraphicsPort* port, uint16_t pixelScale);
void OpenPortWithScale(GraphicsPort* port, uint16_t pixelScale);
void OpenPort(GraphicsPort* port);
void ClosePort(GraphicsPort* port);
GraphicsPort* CreateNewPort();
void DisposePort(GraphicsPort* port);
void SetPort(GraphicsPort* port);
void SetGWorld(GraphicsPort* port);
void GetPort(GraphicsPort** out);
void GetGWorld(GraphicsPort** out);
GraphicsPort* GetCurrentPort();
GraphicsPort* GetQDThePort();

// The current port for the length of a scope: the constructor keeps the
// current port and makes `port` current (null: the current port stays); the
// destructor makes the kept port current again, on every way out of the
// scope. Main thread only, as the current port is.
class ScopedPort {
 public:
  explicit ScopedPort(GraphicsPort* port = nullptr) : saved_(GetCurrentPort()) {
    if (port) SetPort(port);
  }
  ~ScopedPort() { SetPort(saved_); }
  ScopedPort(const ScopedPort&) = delete;
  ScopedPort& operator=(const ScopedPort&) = delete;
  // The port made current again at the end.
  GraphicsPort* saved() const { return saved_; }

 private:
  GraphicsPort* saved_;
};

// Classic colour constants (30 white, 33 black, ...).
void ForeColor(int32_t constant);
void BackColor(int32_t constant);

// Text state of the current port.
void TextFont(int16_t font);
void TextFace(uint8_t face);
void TextMode(uint16_t mode);
void TextSize(float size);
void TextSizeAlt(float size);
void SpaceExtra(int32_t extra);
void SetTextScaleRatio(float scale);
// Five text state values that the window layer's text drawing keeps between
// calls; start-up marks them unset (65535 four times, then -1).
struct TextStateCache {
  uint16_t values[4];
  int32_t lastValue;
};
// Start-up: the five text state marks unset, and the layer's handle cache
// made anew.
void ResetTextStateCache();
// The marks alone (the text editor clears them around every save of a port's
// text state, which must not empty the layer's cache each time).
void ClearTextStateMarks();
const TextStateCache& GetTextStateCache();
void SetTextStateCache(const TextStateCache& state);
// Start-up: the POSIX path separator and the Unicode text mode.
void SetPathSeparatorDefaults();
// The 'PICT' resource of that id, or null.
Handle GetPicture(int16_t id);

struct FontInfoF {
  float ascent, descent, widMax, leading;
};
void GetFontInfo(FontInfoF* out);

// Accessors.
int16_t GetPortTextFont(const GraphicsPort* port);
uint8_t GetPortTextFace(const GraphicsPort* port);
uint16_t GetPortTextMode(const GraphicsPort* port);
float GetPortTextSize(const GraphicsPort* port);
int32_t GetPortSpaceExtra(const GraphicsPort* port);
void GetPortBounds(const GraphicsPort* port, Rect* out);
void GetPortContentRect(const GraphicsPort* port, Rect* out);
void GetPortPenLocation(const GraphicsPort* port, Point* out);
void GetPortForeColor(const GraphicsPort* port, RGBColor* out);
void GetPortBackColor(const GraphicsPort* port, RGBColor* out);
void GetPortVisibleRegion(const GraphicsPort* port, RegionHandle out);
void GetPortClipRegion(const GraphicsPort* port, RegionHandle out);
bool IsPortPictureBeingDefined(const GraphicsPort* port);
bool IsPortRecording(const GraphicsPort* port);
bool IsPortColor(const GraphicsPort* port);
PortBitMapHeader* GetPortPixMap(GraphicsPort* port);
PortBitMapHeader* GetPortBitMapForCopyBits(GraphicsPort* port);
void GetPortPenSize(const GraphicsPort* port, Point* out);
PortBitMapHeader GetQDScreenBits();
CursorRecord GetQDArrow();
Pattern GetBlackPattern();

float GetCurrentTextSize();
int16_t GetCurrentTextFont();
uint8_t GetCurrentTextFace();
uint16_t GetCurrentTextMode();
int32_t GetCurrentSpaceExtra();
void GetThePortForeColor(RGBColor* out);
void GetThePortBackColor(RGBColor* out);
void GetThePortPenLocation(Point* out);
struct TextStyleRecord {
  int16_t font;
  uint8_t face;
  int16_t size;
  RGBColor color;
};
void GetCurrentTextStyle(TextStyleRecord* out);
int16_t GetCurrentPenMaxSize(Point* out);
bool IsCurrentPortRecording();
RegionHandle GetCurrentClipRegionCopy();
Rect GetScreenBitsBounds();
uint16_t GetPreferredPixelDepth();
int16_t PlatformCapabilityQuery();

// Pixels of a port's bitmap.
uint8_t* GetPortBitsInfo(GraphicsPort* port, Rect* bounds, uint32_t* rowBytes, uint16_t* depth);
bool IsBitMapInPortBuffer(const PortBitMapHeader* header);
uint8_t* GetBitMapBaseAddress(const PortBitMapHeader* header);
uint32_t GetBitMapRowBytes(const PortBitMapHeader* header);
uint16_t GetPixDepth(const PortBitMapHeader* header);
// The port whose embedded header this is, or null for a stand-alone one.
GraphicsPort* PortOfBitMapHeader(const PortBitMapHeader* header);

// Coordinates.
void GlobalToLocal(Point* point);
void LocalToGlobal(Point* point);
void PortSize(int16_t width, int16_t height);
void MovePortTo(int16_t left, int16_t top);
uint8_t SetPortStructureMode(GraphicsPort* port, uint8_t mode);
void SetWindowStructureInsets(GraphicsPort* port, int16_t top, int16_t left, int16_t bottom,
                              int16_t right);
// Insets from the window's structure region (global coordinates), which the
// window layer passes.
void RecomputeStructureInsets(GraphicsPort* window, RegionHandle structure);
int32_t GetPortBufferWidth(const GraphicsPort* port);
int32_t GetPortBufferHeight(const GraphicsPort* port);

// The port's platform surface (32-bit buffers), or null.
int16_t QDBeginCGContext(GraphicsPort* port, PlatformSurface** out);
int16_t QDEndCGContext(GraphicsPort* port, PlatformSurface** context);
PlatformSurface* GetPortSurface(const GraphicsPort* port);

// Pen defaults: size 1 x 1, mode 8, black, no pixel pattern (pen.h holds
// the rest of the pen).
void PenNormal();

// The areas drawn since the last flush (inclusive rectangle in bitmap
// coordinates of the current port). A port with DirtySlots set (a window's:
// the window layer sets it) keeps them in its five slots by
// AddPortDirtySlotRect; every other port merges them into DirtyRect.
void AddPortDirtyRect(int16_t left, int16_t top, int16_t right, int16_t bottom);
// The five-slot rule of a window port (right and bottom inclusive, port
// coordinates; in the content mode offset by the structure insets): the
// rectangle is clipped to the whole buffer, then joins the first slot that
// is empty, meets it or wastes fewer than 100 pixels when joined, else the
// slot whose union wastes least (the first slot's waste counting at most
// 999999). An all-zero rectangle is ignored.
void AddPortDirtySlotRect(GraphicsPort* port, int16_t left, int16_t top, int16_t right, int16_t bottom);

// Theme font of the standard system font, cached per kind (0 until the theme
// layer answers). The kind asked for does not steer the choice: the
// interface language does.
int16_t OxelGetThemeFontNumber(int16_t kind);
void ResetThemeFontCache();
bool IsThemeTextEnabled();

// Appends a picture opcode for `port` when the recording rule allows it
// (a picture is being recorded and the port is in integer mode).
bool PortRecordsPicture(const GraphicsPort* port);
void RecordPortOpcode(GraphicsPort* port, uint16_t opcode, const void* data, int32_t length);
