// A player instance with a small score of the test's own loaded and
// its view drawn into a 640 x 480 offscreen port, and how the port's pixels
// are read and compared.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "graphics/pixels/offscreen.h"
#include "player/instance/player_instance.h"
#include "support/test_support.h"

class LoadedViewTest : public ::testing::Test {
 public:
  static constexpr int16_t kWidth = 640, kHeight = 480;

  // The port's pixel as 0xRRGGBB.
  static uint32_t PixelAt(GWorldPtr port, int x, int y);
  // Each channel within `tolerance`.
  static bool Near(uint32_t a, uint32_t b, int tolerance = 6);
  // Ink: clearly darker than any paper or band colour of the default scheme.
  static bool Dark(uint32_t rgb);

 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  // The bytes of the native file the view loads as "tune.mus".
  virtual std::string Score() const = 0;
  // The name the bytes are loaded under: its extension chooses the reader.
  virtual std::string FileName() const { return "tune.mus"; }

  static PlayerInstance& in() { return *GetStaticPlayerInstance(); }
  uint32_t At(int x, int y) const { return PixelAt(port_, x, y); }
  // The whole port against the reviewed picture (written anew when
  // CAVELO_UPDATE_FIXTURES is set): fewer than one pixel in 200 off by more
  // than 24 in a channel, as text smoothing may move a few edge pixels
  // between machines.
  void ExpectPortMatchesPicture(const std::string& reference) const;

  TempFolder folder_;
  AlertRecorder alerts_;
  GWorldPtr port_ = nullptr;
};
