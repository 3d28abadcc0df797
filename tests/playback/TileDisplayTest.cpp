// Displays as tiles of the one video surface (VideoDisplay::SetTile, SharedVideoSurface), on SDL's
// dummy driver, whose surface is plain memory that the tests read back: each tile draws only into
// its own rectangle with its frame, a hidden tile draws nothing until shown, a retired tile never
// again, the single picture's mode set takes the surface from the tiles, the dark tiles' label,
// and a tile's snapshot of its own area.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ThreadRole.h"
#include "playback/SharedVideoSurface.h"
#include "playback/VideoDisplay.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

struct Rgb {
  int r, g, b;
};

// A picture of one colour (studio-range BT.601), as the decoder hands out pictures.
class PlainPicture {
 public:
  PlainPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v)
      : m_width(width),
        m_height(height),
        m_luma(static_cast<size_t>(width * height), y),
        m_u(static_cast<size_t>(width * height / 4), u),
        m_v(static_cast<size_t>(width * height / 4), v) {}
  DecodedPicture Picture() const {
    DecodedPicture picture;
    picture.planes[0] = m_luma.data();
    picture.planes[1] = m_u.data();
    picture.planes[2] = m_v.data();
    picture.pitches[0] = m_width;
    picture.pitches[1] = picture.pitches[2] = m_width / 2;
    picture.width = m_width;
    picture.height = m_height;
    picture.format = 0;  // yuv420p
    return picture;
  }

 private:
  int m_width, m_height;
  std::vector<uint8_t> m_luma, m_u, m_v;
};

const PlainPicture kRed(64, 48, 81, 90, 240);
const PlainPicture kBlue(64, 48, 41, 240, 110);
const PlainPicture kGreen(64, 48, 145, 54, 34);

Rgb SurfacePixel(int x, int y) {
  SDL_Surface* surface = SDL_GetVideoSurface();
  Rgb colour{-1, -1, -1};
  if (surface == nullptr || x >= surface->w || y >= surface->h || SDL_LockSurface(surface) != 0) {
    return colour;
  }
  const uint8_t bytesPerPixel = surface->format->BytesPerPixel;
  const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bytesPerPixel;
  Uint32 pixel = 0;
  std::memcpy(&pixel, at, std::min<size_t>(bytesPerPixel, sizeof pixel));
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  SDL_UnlockSurface(surface);
  return {r, g, b};
}

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 48 && std::abs(a.g - b.g) <= 48 && std::abs(a.b - b.b) <= 48;
}

std::string Describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kBlueRgb{0, 0, 255};
constexpr Rgb kGreenRgb{0, 255, 0};
constexpr Rgb kBlackRgb{0, 0, 0};
constexpr Rgb kOutlineRgb{(VideoDisplay::kOutlineRgb >> 16) & 0xFF, (VideoDisplay::kOutlineRgb >> 8) & 0xFF,
                          VideoDisplay::kOutlineRgb & 0xFF};

// The area is 200 x 100: tile 0 its left half, tile 1 its right half.
constexpr int32_t kAreaWidth = 200;
constexpr int32_t kAreaHeight = 100;

void MakeTile(VideoDisplay& display, int k) {
  display.SetTile([k](int32_t width, int32_t height) { return PictureRect{k * width / 2, 0, width / 2, height}; });
}

class TileDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSdlDummyDriver(); }
};

#define EXPECT_COLOUR(x, y, want)                                                                                     \
  do {                                                                                                                \
    const Rgb got = SurfacePixel(x, y);                                                                               \
    EXPECT_TRUE(Near(got, want)) << "at " << (x) << "," << (y) << ": " << Describe(got) << " not " << Describe(want); \
  } while (false)

TEST_F(TileDisplayTest, EachTileDrawsItsPictureAndFrameIntoItsOwnRectangleOnly) {
  VideoDisplay left;
  VideoDisplay right;
  MakeTile(left, 0);
  MakeTile(right, 1);
  left.SetOutlined(true);
  ThreadRoleScope leftRole(left.DecodingThread());
  ThreadRoleScope rightRole(right.DecodingThread());
  ASSERT_TRUE(left.SetMode(kAreaWidth, kAreaHeight));
  ASSERT_TRUE(right.SetMode(kAreaWidth, kAreaHeight));
  EXPECT_EQ(left.TileArea(), (PictureRect{2, 2, 96, 96}));
  EXPECT_EQ(right.TileArea(), (PictureRect{102, 2, 96, 96}));
  left.ShowPicture(kRed.Picture());
  right.ShowPicture(kBlue.Picture());
  for (int y : {10, 50, 90}) {
    EXPECT_COLOUR(20, y, kRedRgb);
    EXPECT_COLOUR(80, y, kRedRgb);
    EXPECT_COLOUR(120, y, kBlueRgb);
    EXPECT_COLOUR(180, y, kBlueRgb);
    // The frames: the focused tile's in the outline's colour, the other's black.
    EXPECT_COLOUR(0, y, kOutlineRgb);
    EXPECT_COLOUR(99, y, kOutlineRgb);
    EXPECT_COLOUR(100, y, kBlackRgb);
    EXPECT_COLOUR(199, y, kBlackRgb);
  }
  // A new picture of one tile leaves the other as it was; the outline moves.
  left.ShowPicture(kGreen.Picture());
  left.SetOutlined(false);
  right.SetOutlined(true);
  EXPECT_COLOUR(50, 50, kGreenRgb);
  EXPECT_COLOUR(150, 50, kBlueRgb);
  EXPECT_COLOUR(0, 50, kBlackRgb);
  EXPECT_COLOUR(101, 50, kOutlineRgb);
}

TEST_F(TileDisplayTest, AHiddenTileDrawsNothingUntilShownAndARetiredTileNeverAgain) {
  VideoDisplay tile;
  VideoDisplay other;
  MakeTile(tile, 0);
  MakeTile(other, 1);
  ThreadRoleScope role(tile.DecodingThread());
  ThreadRoleScope otherRole(other.DecodingThread());
  ASSERT_TRUE(tile.SetMode(kAreaWidth, kAreaHeight));
  ASSERT_TRUE(other.SetMode(kAreaWidth, kAreaHeight));
  tile.ShowPicture(kRed.Picture());
  EXPECT_COLOUR(50, 50, kRedRgb);
  tile.SetHidden(true);
  tile.ShowPicture(kBlue.Picture());
  EXPECT_COLOUR(50, 50, kRedRgb);
  tile.SetHidden(false);
  EXPECT_COLOUR(50, 50, kBlueRgb);
  tile.Retire();
  tile.ShowPicture(kGreen.Picture());
  tile.SetOutlined(true);
  EXPECT_COLOUR(50, 50, kBlueRgb);
  EXPECT_COLOUR(0, 50, kBlackRgb);
  // A retired tile sets no mode either, whatever size it asks for; the others go on.
  EXPECT_FALSE(tile.SetMode(kAreaWidth * 2, kAreaHeight));
  EXPECT_EQ(SDL_GetVideoSurface()->w, kAreaWidth);
  other.ShowPicture(kGreen.Picture());
  EXPECT_COLOUR(150, 50, kGreenRgb);
}

TEST_F(TileDisplayTest, TheSinglePicturesModeSetTakesTheSurfaceFromTheTiles) {
  VideoDisplay tile;
  MakeTile(tile, 0);
  VideoDisplay single;
  ThreadRoleScope tileRole(tile.DecodingThread());
  ThreadRoleScope singleRole(single.DecodingThread());
  ASSERT_TRUE(tile.SetMode(kAreaWidth, kAreaHeight));
  tile.ShowPicture(kRed.Picture());
  ASSERT_TRUE(single.SetMode(kAreaWidth, kAreaHeight));
  single.ShowPicture(kBlue.Picture());
  tile.ShowPicture(kGreen.Picture());
  EXPECT_COLOUR(50, 50, kBlueRgb);
  EXPECT_COLOUR(150, 50, kBlueRgb);
  // A tile's own mode set takes it back: it draws again, inside its rectangle.
  ASSERT_TRUE(tile.SetMode(kAreaWidth, kAreaHeight));
  tile.ShowPicture(kGreen.Picture());
  EXPECT_COLOUR(50, 50, kGreenRgb);
}

TEST_F(TileDisplayTest, DarkTilesShowTheirLabelOnBlackWithEveryModeSet) {
  LabelBitmap label;
  label.width = 20;
  label.height = 10;
  label.pixels.assign(200, 0xFFFFFFFF);
  SharedVideoSurface::Instance().SetDarkTiles(
      [](int32_t width, int32_t height) {
        return std::vector<PictureRect>{{width / 2, 0, width / 2, height}};
      },
      label);
  VideoDisplay tile;
  MakeTile(tile, 0);
  ThreadRoleScope role(tile.DecodingThread());
  for (int32_t width : {kAreaWidth, kAreaWidth * 2}) {
    ASSERT_TRUE(tile.SetMode(width, kAreaHeight));
    tile.ShowPicture(kRed.Picture());
    EXPECT_COLOUR(width / 4, 50, kRedRgb);
    EXPECT_COLOUR(width * 3 / 4, 50, (Rgb{255, 255, 255}));
    EXPECT_COLOUR(width * 3 / 4, 10, kBlackRgb);
    EXPECT_COLOUR(width - 2, 50, kBlackRgb);
  }
  SharedVideoSurface::Instance().SetDarkTiles(nullptr, LabelBitmap());
}

TEST_F(TileDisplayTest, ATilesSnapshotHoldsItsOwnAreaOnly) {
  VideoDisplay left;
  VideoDisplay right;
  MakeTile(left, 0);
  MakeTile(right, 1);
  ThreadRoleScope leftRole(left.DecodingThread());
  ThreadRoleScope rightRole(right.DecodingThread());
  ASSERT_TRUE(left.SetMode(kAreaWidth, kAreaHeight));
  ASSERT_TRUE(right.SetMode(kAreaWidth, kAreaHeight));
  left.ShowPicture(kRed.Picture());
  right.ShowPicture(kBlue.Picture());
  TempDir documents;
  const SnapshotResult result = right.SaveSnapshot(documents.Path());
  ASSERT_EQ(result.outcome, SnapshotResult::Outcome::kSaved);
  SDL_Surface* saved = SDL_LoadBMP(result.path.c_str());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->w, 96);
  EXPECT_EQ(saved->h, 96);
  int blue = 0;
  SDL_LockSurface(saved);
  for (int y = 0; y < saved->h; ++y) {
    for (int x = 0; x < saved->w; ++x) {
      Uint32 pixel = 0;
      const uint8_t* at =
          static_cast<const uint8_t*>(saved->pixels) + y * saved->pitch + x * saved->format->BytesPerPixel;
      std::memcpy(&pixel, at, std::min<size_t>(saved->format->BytesPerPixel, sizeof pixel));
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(pixel, saved->format, &r, &g, &b);
      blue += Near(Rgb{r, g, b}, kBlueRgb) ? 1 : 0;
    }
  }
  SDL_UnlockSurface(saved);
  SDL_FreeSurface(saved);
  EXPECT_EQ(blue, 96 * 96);
}

// SDL's video stopped and started again (a window's end, then the next window's start): the tiles
// never draw on the surface of the video that stopped; the next tile sets the mode anew.
TEST_F(TileDisplayTest, AfterSdlVideoStopsTheNextTileSetsItsModeAnew) {
  {
    VideoDisplay tile;
    MakeTile(tile, 0);
    ThreadRoleScope role(tile.DecodingThread());
    ASSERT_TRUE(tile.SetMode(kAreaWidth, kAreaHeight));
    tile.ShowPicture(kRed.Picture());
  }
  VideoDisplay::StopSdlVideo();
  ASSERT_TRUE(VideoDisplay::StartSdlVideo(0));
  VideoDisplay tile;
  MakeTile(tile, 0);
  tile.SetOutlined(true);
  ThreadRoleScope role(tile.DecodingThread());
  ASSERT_TRUE(tile.SetMode(kAreaWidth, kAreaHeight));
  tile.ShowPicture(kBlue.Picture());
  EXPECT_COLOUR(50, 50, kBlueRgb);
  EXPECT_COLOUR(0, 50, kOutlineRgb);
}

}  // namespace
