/*
 * Composes the about text, sizes a box around it and draws that box with an OK button over the
 * page area. AboutBoxRect and DrawAboutBox build the same text and use the same style, so the
 * measured box matches what is drawn; a change to one must be made in the other. Drawing goes to
 * the current port and puts its fore and back colours back at the end.
 */
#include "player/view/about_box.h"

#include <cstdio>
#include <string>

#include "engraving/drawing/styled_text_rect.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/view/band_drawing.h"
#include "player/view/view_layout.h"
#include "synth/sounds/sound_base.h"

std::string AboutBoxText(const PlayerInstance* instance) {
  char version[600];
  std::snprintf(version, sizeof version, "Vantrel Music PlugIn v%s\rSound Base : %s", GetVersionString().c_str(),
                GetSoundBasePath());
  std::string text = std::string(instance->documentTexts[0]) + "\r\r" + instance->documentTexts[1] + "\r\r" +
                     instance->documentTexts[2] + "\r\r" + version;
  // The version and sound base come last, so they are the first to be lost when the document texts
  // are long.
  if (text.size() > 3327) text.resize(3327);
  return text;
}

namespace {

const TextStyle kAboutStyle{3, 0, 0, 9, RGBColor{0, 0, 0}};

}  // namespace

bool AboutBoxRect(PlayerInstance* instance, Rect* box) {
  const std::string text = AboutBoxText(instance);
  int16_t width = 0, height = 0;
  MeasureStyledText(text.c_str(), static_cast<int32_t>(text.size()), &kAboutStyle, &width, &height, 0);
  // The 16 covers the inset of 8 on both sides. Of the 60 added to the height, 16 is the same
  // inset and 44 is room for the button: a text 100 high gives an inner height of 144, with the
  // button from 118 to 134.
  width = static_cast<int16_t>(width + 16);
  height = static_cast<int16_t>(height + 60);
  Rect area;
  PageAreaRect(instance, &area);
  // The box is centred here, and its far sides are found by adding the size to the near ones, so
  // an odd size is kept: centre 200 and width 101 give 150 to 251.
  const int16_t cx = static_cast<int16_t>((area.left + area.right) / 2);
  const int16_t cy = static_cast<int16_t>((area.top + area.bottom) / 2);
  *box = Rect{static_cast<int16_t>(cy - height / 2), static_cast<int16_t>(cx - width / 2),
              static_cast<int16_t>(cy - height / 2 + height), static_cast<int16_t>(cx - width / 2 + width)};
  // The box is filled in either way; the result only tells whether the view window is large enough
  // to hold it.
  return ViewWindowRight(instance) - instance->viewLeft >= width &&
         ViewWindowBottom(instance) - instance->viewTop >= height;
}

void DrawAboutBox(PlayerInstance* instance) {
  // Nothing is drawn while the about text is shown as a dialog, or without a current port.
  if (!instance->aboutShown || instance->aboutIsDialog || !GetQDThePort()) return;
  Rect box;
  AboutBoxRect(instance, &box);
  // Drawn before the box is erased, so that any shadow inside the box is covered by the paper.
  DrawRectShadow(&box, 4, 4, 80, 40);
  const RGBColor paper{65535, 65535, 49152}, edge{36864, 36864, 36864}, button{57344, 57344, 57344};
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  // EraseRect fills with the back colour, so the paper colour has to be set before it.
  RGBBackColor(&paper);
  EraseRect(&box);
  RGBForeColor(&edge);
  FrameRect(&box);
  Rect inner = box;
  InsetRect(&inner, 8, 8);
  const std::string text = AboutBoxText(instance);
  DrawStyledTextAt72(text.c_str(), static_cast<int32_t>(text.size()), &inner, kJustifyCentre, &kAboutStyle, 0, false,
                     false);
  const int16_t cx = static_cast<int16_t>((inner.left + inner.right) / 2);
  // Sides are in the order top, left, bottom, right: a button 80 wide and 16 high, centred 10
  // above the bottom of the inner area.
  const Rect ok{static_cast<int16_t>(inner.bottom - 26), static_cast<int16_t>(cx - 40),
                static_cast<int16_t>(inner.bottom - 10), static_cast<int16_t>(cx + 40)};
  DrawRectShadow(&ok, 2, 2, 80, 40);
  DrawBevelBar(&ok, &button);
  TextFont(3);
  TextSize(9);
  TextFace(1);
  // Measured after font, size and bold face are set, since each of them changes the width used for
  // centring.
  const int16_t w = TextWidth("OK", 0, 2);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  MoveTo(static_cast<int16_t>(cx - w / 2), static_cast<int16_t>(ok.bottom - 4));
  DrawText("OK", 0, 2);
  TextFace(0);
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

