#include "playback/VideoDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ThreadRole.h"
#include "playback/H264Decoder.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// With the error code passed in, a folder that doesn't exist gives an empty list instead of an
// exception. The order of the names is unspecified.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A yuv420p picture of four coloured quadrants, or of one colour, as the decoder hands out pictures.
struct Yuv {
  uint8_t y, u, v;
};
// Plain ints, so that -1 can mark a pixel that could not be read.
struct Rgb {
  int r, g, b;
};
// Colours in studio-range BT.601, and what they are in RGB.
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kGreen{145, 54, 34};
constexpr Yuv kBlue{41, 240, 110};
constexpr Yuv kYellow{210, 16, 146};
// Neutral chroma and middle luma: (126 - 16) * 255 / 219 is about 128 in each RGB channel. That is
// further from both 0 and 255 than Near tolerates, so grey left on the surface can't pass for any
// expected colour.
constexpr Yuv kGrey{126, 128, 128};
constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kGreenRgb{0, 255, 0};
constexpr Rgb kBlueRgb{0, 0, 255};
constexpr Rgb kYellowRgb{255, 255, 0};

// Owns three tightly packed planes, with the chroma ones at half the width and height. At 64x48
// that is 3072 bytes of luma and 768 for each chroma plane. Width and height must be even, or the
// halved sizes no longer fit together.
class QuadrantPicture {
 public:
  // top left, top right, bottom left, bottom right
  QuadrantPicture(int width, int height, const Yuv (&colours)[4])
      : m_width(width), m_height(height), m_luma(width * height), m_u(width * height / 4), m_v(width * height / 4) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        m_luma[y * width + x] = colours[Quadrant(x, y, width, height)].y;
      }
    }
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        // The same quadrant rule on the halved size, so the chroma edges fall exactly on the luma
        // edges.
        const Yuv& colour = colours[Quadrant(x, y, width / 2, height / 2)];
        m_u[y * width / 2 + x] = colour.u;
        m_v[y * width / 2 + x] = colour.v;
      }
    }
  }

  // The result only points into this object's planes, so the object must outlive it.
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

  // Numbers the quadrants as the colour arrays are ordered. In a 240x180 area, point (150, 67) is
  // right of 120 and above 90, which gives 1, top right.
  static int Quadrant(int x, int y, int width, int height) {
    return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
  }

 private:
  int m_width, m_height;
  std::vector<uint8_t> m_luma, m_u, m_v;
};

// The colour at a point of SDL's display surface (the dummy driver keeps it in memory).
Rgb SurfacePixel(int x, int y) {
  SDL_Surface* surface = SDL_GetVideoSurface();
  // Returned when there is no surface or the point lies outside it. Each expected colour has a
  // channel at 255, which -1 is never near, so a failed read fails the comparison.
  Rgb colour{-1, -1, -1};
  if (surface == nullptr || x >= surface->w || y >= surface->h || SDL_LockSurface(surface) != 0) {
    return colour;
  }
  const uint8_t bytesPerPixel = surface->format->BytesPerPixel;
  const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bytesPerPixel;
  Uint32 pixel = 0;
  // Copies just the pixel's own bytes, so a narrow pixel at the end of the buffer isn't read past
  // and alignment doesn't matter.
  std::memcpy(&pixel, at, std::min<size_t>(bytesPerPixel, sizeof pixel));
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  SDL_UnlockSurface(surface);
  return {r, g, b};
}

// Each channel may be off by 48, which leaves room for rounding in the colour conversion but still
// tells the four quadrant colours apart.
bool Near(const Rgb& a, const Rgb& b) {
  constexpr int kTolerance = 48;
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

std::string Describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

class VideoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSdlDummyDriver(); }

  // Decodes the first pictures of the "cif" stream into the display.
  void ShowSomePictures(VideoDisplay& display) REQUIRES(display.DecodingThread()) {
    const TestStream stream = SharedTestStream("cif");
    ASSERT_FALSE(stream.path.empty());
    const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.Open(stream.width, stream.height));
    int shown = 0;
    // At most the first 30000 bytes go in, which may end in the middle of a picture. The decoder
    // isn't drained, so pictures it still holds are not shown; one shown picture is enough here.
    decoder.DecodeChunk(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), 30000)),
                        [&](const DecodedPicture& picture) {
                          // Called by the decoder on this thread.
                          display.DecodingThread().AssertIsCurrent();
                          display.ShowPicture(picture);
                          ++shown;
                        });
    ASSERT_GT(shown, 0);
    display.WaitUntilShown();
  }

  // The framework makes a new fixture for each test, so no test sees another's snapshots.
  TempDir m_documents;
};

// Must stay the first test of the program: SDL takes the entries only before its video starts.
TEST_F(VideoDisplayTest, EnvironmentCarriesTheWindowIdAsAPlainDecimalNumber) {
  VideoDisplay::PrepareSdlEnvironment(18446744073709551615ULL);
  if (getenv("SDL_WINDOWID") == nullptr) {
    GTEST_SKIP() << "SDL video was started by an earlier test of this process";
  }
  EXPECT_STREQ(getenv("SDL_WINDOWID"), "18446744073709551615");
  EXPECT_STREQ(getenv("SDL_VIDEO_YUV_HWACCEL"), "0");
  // An entry removed since comes back for the same id (a process that starts SDL video again for
  // a window of the same id, as window tests on fresh X servers do).
  unsetenv("SDL_WINDOWID");
  VideoDisplay::PrepareSdlEnvironment(18446744073709551615ULL);
  EXPECT_STREQ(getenv("SDL_WINDOWID"), "18446744073709551615");
  unsetenv("SDL_WINDOWID");  // the dummy driver ignores it, but keep later tests clean
}

TEST_F(VideoDisplayTest, OverlayHasTheDisplaySize) {
  VideoDisplay display;
  // Makes this thread the display's decoding thread for the rest of the test, the role that
  // ShowSomePictures demands of its caller.
  ThreadRoleScope decoding(display.DecodingThread());
  // One display goes through all the sizes, and each step changes the width or the height, so an
  // overlay kept from the step before would be noticed.
  const struct { int32_t width, height; } sizes[] = {{240, 180}, {240, 320}, {480, 360}};
  for (const auto& size : sizes) {
    ASSERT_TRUE(display.SetMode(size.width, size.height));
    int32_t width = 0, height = 0;
    display.GetOverlaySize(&width, &height);
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(height, size.height);
    EXPECT_TRUE(display.HasSurface());
  }
}

TEST_F(VideoDisplayTest, FailedModeSetSaysSoAndLeavesNoSurfaceUntilTheNextSucceeds) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(display.SetMode(0, 180));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SDL: could not set video mode - exiting\n");
  EXPECT_FALSE(display.HasSurface());
  EXPECT_FALSE(display.HasOverlay());
  EXPECT_EQ(display.SaveSnapshot(m_documents.Path()).outcome, SnapshotResult::Outcome::kNoPicture);
  EXPECT_TRUE(display.SetMode(240, 180));
  EXPECT_TRUE(display.HasOverlay());
}

TEST_F(VideoDisplayTest, SnapshotHasTheDisplaySizeAndHoldsThePicture) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  ShowSomePictures(display);
  const std::string folder = m_documents.File("not/yet/there");
  const SnapshotResult snapshot = display.SaveSnapshot(folder);
  ASSERT_TRUE(snapshot.Saved());
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(snapshot.path, folder + "/" + files[0]);
  EXPECT_EQ(snapshot.FileName(), files[0]);
  EXPECT_EQ(files[0].size(), std::string("image-20240714_093005.bmp").size());
  EXPECT_EQ(files[0].rfind("image-", 0), 0U);
  const BitmapSummary bitmap = ReadBitmap(folder + "/" + files[0]);
  ASSERT_TRUE(bitmap.loaded);
  EXPECT_EQ(bitmap.width, 240);
  EXPECT_EQ(bitmap.height, 180);
  EXPECT_GT(bitmap.meanBrightness, 20.0);  // testsrc2 is colourful, not black
  EXPECT_GT(bitmap.distinctColours, 4);
}

TEST_F(VideoDisplayTest, SnapshotBeforeTheFirstSetUpDoesNothing) {
  VideoDisplay display;
  EXPECT_EQ(display.SaveSnapshot(m_documents.Path()).outcome, SnapshotResult::Outcome::kNoPicture);
  EXPECT_TRUE(FilesIn(m_documents.Path()).empty());
}

// A black area holds no picture worth a file: before the first picture, and once cleared.
TEST_F(VideoDisplayTest, SnapshotOfAnAreaWithoutAPictureSavesNothing) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  EXPECT_EQ(display.SaveSnapshot(m_documents.Path()).outcome, SnapshotResult::Outcome::kNoPicture);
  ShowSomePictures(display);
  display.ClearArea();
  EXPECT_EQ(display.SaveSnapshot(m_documents.Path()).outcome, SnapshotResult::Outcome::kNoPicture);
  EXPECT_TRUE(FilesIn(m_documents.Path()).empty());
}

TEST_F(VideoDisplayTest, SnapshotThatCannotBeWrittenSaysSo) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  ShowSomePictures(display);
  WriteFileBytes(m_documents.File("blocker"), "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  const SnapshotResult snapshot = display.SaveSnapshot(m_documents.File("blocker/Documents"));
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(snapshot.outcome, SnapshotResult::Outcome::kNotWritten);
  EXPECT_EQ(snapshot.path.rfind(m_documents.File("blocker/Documents/image-"), 0), 0U) << snapshot.path;
  EXPECT_EQ(error.rfind("snapshot: cannot create ", 0), 0U) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
}

TEST_F(VideoDisplayTest, PictureThatCannotBeConvertedSaysSoEveryTime) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  // One plane serves as all three. Its memory is valid and large enough, which leaves the format
  // as the only thing wrong with the picture.
  std::vector<uint8_t> plane(64 * 64, 128);
  DecodedPicture picture;
  picture.planes[0] = picture.planes[1] = picture.planes[2] = plane.data();
  picture.pitches[0] = picture.pitches[1] = picture.pitches[2] = 64;
  picture.width = 64;
  picture.height = 64;
  picture.format = -1;  // no such format
  ::testing::internal::CaptureStderr();
  display.ShowPicture(picture);
  display.ShowPicture(picture);
  // Two calls, two lines: the message is not held back after the first failure.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Cannot initialize the conversion context\nCannot initialize the conversion context\n");
}

TEST_F(VideoDisplayTest, PictureWithoutOverlayIsIgnored) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  DecodedPicture picture;  // never looked at
  display.ShowPicture(picture);
  EXPECT_FALSE(display.HasOverlay());
}

// What the display surface shows is the picture, scaled to fill the whole area: every quadrant in
// its place and its colour (the planes in the overlay's order), down to the last rows. A grey
// picture shown first makes rows left unconverted, or an area left undrawn, show.
TEST_F(VideoDisplayTest, TheSurfaceShowsThePictureScaledToTheWholeArea) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  // 240x180 has the picture's 4:3 shape and 240x320 does not. Keeping the shape there would fill
  // only rows 70 to 249, and the samples at rows 40 and 280 would miss the picture.
  const struct { int32_t width, height; } areas[] = {{240, 180}, {240, 320}};
  const QuadrantPicture grey(64, 48, {kGrey, kGrey, kGrey, kGrey});
  // Four different colours reveal swapped planes as well as swapped places: with u and v
  // exchanged, red would come out bluish.
  const QuadrantPicture quadrants(64, 48, {kRed, kGreen, kBlue, kYellow});
  const Rgb expected[4] = {kRedRgb, kGreenRgb, kBlueRgb, kYellowRgb};
  for (const auto& area : areas) {
    ASSERT_TRUE(display.SetMode(area.width, area.height));
    display.ShowPicture(grey.Picture());
    display.ShowPicture(quadrants.Picture());
    // Four points in every quadrant, clear of the edges that scaling blurs.
    for (int fy : {1, 3, 5, 7}) {
      for (int fx : {1, 3, 5, 7}) {
        // Odd eighths stay an eighth of the area away from the quadrant edges: at width 240 the
        // columns are 30, 90, 150 and 210, and the edge is at 120.
        const int x = area.width * fx / 8;
        const int y = area.height * fy / 8;
        const Rgb& want = expected[QuadrantPicture::Quadrant(x, y, area.width, area.height)];
        const Rgb got = SurfacePixel(x, y);
        EXPECT_TRUE(Near(got, want)) << area.width << "x" << area.height << " at " << x << "," << y << ": "
                                     << Describe(got) << " where the picture has " << Describe(want);
      }
    }
  }
}

// The colour times percent / 100, as the stale state dims it.
Rgb Dimmed(const Rgb& c) {
  const int p = VideoDisplay::kStaleDimPercent;
  return {c.r * p / 100, c.g * p / 100, c.b * p / 100};
}

LabelBitmap WhiteBlock(int32_t width, int32_t height) {
  LabelBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFFFF);
  return bitmap;
}

// The surface of a width x height area shows the four quadrant colours at four points in every
// quadrant, and the label's white in the middle of its box.
void ExpectArea(VideoDisplay& display, int width, int height, const Rgb (&quadrants)[4], const std::string& what) {
  int32_t left = 0, top = 0, w = 0, h = 0;
  display.GetLabelBox(LabelLayer::kSignal, &left, &top, &w, &h);
  for (int fy : {1, 3, 5, 7}) {
    for (int fx : {1, 3, 5, 7}) {
      const int x = width * fx / 8;
      const int y = height * fy / 8;
      if (x >= left - 2 && x < left + w + 2 && y >= top - 2 && y < top + h + 2) {
        continue;  // under the label
      }
      const Rgb& want = quadrants[QuadrantPicture::Quadrant(x, y, width, height)];
      const Rgb got = SurfacePixel(x, y);
      EXPECT_TRUE(Near(got, want)) << what << ", " << width << "x" << height << " at " << x << "," << y << ": "
                                   << Describe(got) << " where " << Describe(want) << " belongs";
    }
  }
  if (w > 0) {
    const Rgb got = SurfacePixel(left + w / 2, top + h / 2);
    EXPECT_TRUE(Near(got, Rgb{255, 255, 255})) << what << ": the label's middle shows " << Describe(got);
  }
}

// The stale state shows the last picture again, every colour dimmed, with the label over it; the
// next picture makes the area live again.
TEST_F(VideoDisplayTest, StaleStateShowsTheLastPictureDimmedWithTheLabelOverIt) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  const QuadrantPicture quadrants(64, 48, {kRed, kGreen, kBlue, kYellow});
  const Rgb live[4] = {kRedRgb, kGreenRgb, kBlueRgb, kYellowRgb};
  const Rgb dimmed[4] = {Dimmed(kRedRgb), Dimmed(kGreenRgb), Dimmed(kBlueRgb), Dimmed(kYellowRgb)};
  display.ShowPicture(quadrants.Picture());
  display.SetLabel(LabelLayer::kSignal, WhiteBlock(40, 12), LabelPlace::kCentre);
  EXPECT_FALSE(display.IsStale());

  ASSERT_TRUE(display.ShowStale());
  EXPECT_TRUE(display.IsStale());
  ExpectArea(display, 240, 180, dimmed, "stale");
  int32_t left = 0, top = 0, w = 0, h = 0;
  display.GetLabelBox(LabelLayer::kSignal, &left, &top, &w, &h);
  EXPECT_EQ(left, 100);
  EXPECT_EQ(top, 84);

  display.ShowPicture(quadrants.Picture());
  EXPECT_FALSE(display.IsStale());
  ExpectArea(display, 240, 180, live, "live again");
}

// A new video mode shows the area again as it was, at the new size: the dimmed picture while
// stale, black once cleared; a cleared area has no picture left to dim.
TEST_F(VideoDisplayTest, NewModeShowsTheAreaAgainAsItWasAndAClearedAreaStaysBlack) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  const QuadrantPicture quadrants(64, 48, {kRed, kGreen, kBlue, kYellow});
  const Rgb dimmed[4] = {Dimmed(kRedRgb), Dimmed(kGreenRgb), Dimmed(kBlueRgb), Dimmed(kYellowRgb)};
  const Rgb black[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  display.ShowPicture(quadrants.Picture());
  display.SetLabel(LabelLayer::kSignal, WhiteBlock(40, 12), LabelPlace::kCentre);
  ASSERT_TRUE(display.ShowStale());

  ASSERT_TRUE(display.SetMode(240, 320));
  ExpectArea(display, 240, 320, dimmed, "stale after the mode set");

  display.ClearArea();
  EXPECT_FALSE(display.HasPicture());
  ExpectArea(display, 240, 320, black, "cleared");
  ASSERT_TRUE(display.SetMode(240, 180));
  ExpectArea(display, 240, 180, black, "cleared after the mode set");
  EXPECT_FALSE(display.ShowStale());
  ExpectArea(display, 240, 180, black, "stale after the clear");

  // A label cleared goes with the next showing of the area.
  display.ClearLabel(LabelLayer::kSignal);
  display.ClearArea();
  EXPECT_FALSE(Near(SurfacePixel(120, 90), Rgb{255, 255, 255}));
}

// In proportion the picture fills its fitted place, centred, and the rest of the area is black; the
// shape is the picture's with its declared sample aspect; the fit changed shows at once; a label
// sits inside the picture; the snapshot holds the whole area, bars included.
TEST_F(VideoDisplayTest, InProportionThePictureFillsItsPlaceAndTheBarsAreBlack) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  display.SetPictureFit(PictureFit::kKeepAspect);
  ASSERT_TRUE(display.SetMode(320, 180));
  QuadrantPicture quadrants(64, 48, {kRed, kGreen, kBlue, kYellow});
  const Rgb expected[4] = {kRedRgb, kGreenRgb, kBlueRgb, kYellowRgb};
  const Rgb black{0, 0, 0};
  // Four points in every quadrant of the place; the bars at both sides.
  auto expectPlace = [&](const PictureRect& place, const std::string& what) {
    EXPECT_EQ(display.PictureArea(), place) << what;
    for (int fy : {1, 3, 5, 7}) {
      for (int fx : {1, 3, 5, 7}) {
        const int x = place.left + place.width * fx / 8;
        const int y = place.top + place.height * fy / 8;
        const Rgb& want = expected[QuadrantPicture::Quadrant(fx, fy, 8, 8)];
        EXPECT_TRUE(Near(SurfacePixel(x, y), want))
            << what << " at " << x << "," << y << ": " << Describe(SurfacePixel(x, y));
      }
    }
    for (int x : {0, place.left - 1, place.left + place.width, 319}) {
      if (x >= 0 && (x < place.left || x >= place.left + place.width)) {
        EXPECT_TRUE(Near(SurfacePixel(x, 90), black)) << what << ", bar at " << x;
      }
    }
  };
  // 4:3 square pixels in 16:9: 240 x 180 at 40, 0.
  display.ShowPicture(quadrants.Picture());
  expectPlace(PictureRect{40, 0, 240, 180}, "4:3 in proportion");
  int32_t width = 0, height = 0;
  display.GetOverlaySize(&width, &height);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 180);

  // The label of a corner sits in the picture's corner.
  display.SetLabel(LabelLayer::kRecording, WhiteBlock(20, 12), LabelPlace::kBottomRight);
  display.ShowPicture(quadrants.Picture());
  int32_t left = 0, top = 0, w = 0, h = 0;
  display.GetLabelBox(LabelLayer::kRecording, &left, &top, &w, &h);
  EXPECT_EQ(left + w, 240 - VideoLabels::kMarginPixels);
  EXPECT_TRUE(Near(SurfacePixel(40 + left + w / 2, top + h / 2), Rgb{255, 255, 255}));
  display.ClearLabel(LabelLayer::kRecording);

  // The snapshot is the whole area, as it shows.
  const SnapshotResult snapshot = display.SaveSnapshot(m_documents.Path());
  ASSERT_EQ(snapshot.outcome, SnapshotResult::Outcome::kSaved);
  const BitmapSummary saved = ReadBitmap(snapshot.path);
  EXPECT_EQ(saved.width, 320);
  EXPECT_EQ(saved.height, 180);

  // The same picture declared with pixels 4:3 wide is 16:9 and fills the area.
  DecodedPicture wide = quadrants.Picture();
  wide.sampleAspectNum = 4;
  wide.sampleAspectDen = 3;
  display.ShowPicture(wide);
  expectPlace(PictureRect{0, 0, 320, 180}, "16:9 by its sample aspect");

  // Square again, then stretched and back in proportion without another picture: at once.
  display.ShowPicture(quadrants.Picture());
  expectPlace(PictureRect{40, 0, 240, 180}, "4:3 again");
  display.SetPictureFit(PictureFit::kStretch);
  expectPlace(PictureRect{0, 0, 320, 180}, "stretched");
  display.SetPictureFit(PictureFit::kKeepAspect);
  expectPlace(PictureRect{40, 0, 240, 180}, "in proportion again");

  // A new mode keeps the proportion at the new size: 4:3 in 320 x 320 is 320 x 240 at 0, 40.
  ASSERT_TRUE(display.SetMode(320, 320));
  EXPECT_EQ(display.PictureArea(), (PictureRect{0, 40, 320, 240}));
  EXPECT_TRUE(Near(SurfacePixel(160, 20), black));
  EXPECT_TRUE(Near(SurfacePixel(160, 300), black));
  EXPECT_TRUE(Near(SurfacePixel(40, 60), kRedRgb)) << Describe(SurfacePixel(40, 60));
}

// While no picture comes (the area stale or cleared), a label set or cleared shows at once: no
// later picture would bring it.
TEST_F(VideoDisplayTest, ALabelChangedWhileNoPictureComesShowsAtOnce) {
  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  const QuadrantPicture quadrants(64, 48, {kRed, kGreen, kBlue, kYellow});
  display.ShowPicture(quadrants.Picture());
  ASSERT_TRUE(display.ShowStale());
  const Rgb white{255, 255, 255};
  // The bottom-right corner's label sits at the margin from the edges.
  const int x = 240 - VideoLabels::kMarginPixels - 10;
  const int y = 180 - VideoLabels::kMarginPixels - 6;
  for (const char* state : {"stale", "cleared"}) {
    SCOPED_TRACE(state);
    EXPECT_FALSE(Near(SurfacePixel(x, y), white));
    display.SetLabel(LabelLayer::kRecording, WhiteBlock(20, 12), LabelPlace::kBottomRight);
    EXPECT_TRUE(Near(SurfacePixel(x, y), white)) << Describe(SurfacePixel(x, y));
    display.ClearLabel(LabelLayer::kRecording);
    EXPECT_FALSE(Near(SurfacePixel(x, y), white)) << Describe(SurfacePixel(x, y));
    display.ClearArea();
  }
}

// The snapshot is named by the local time it was taken at: compared with the clock around the call,
// in a time zone where the day and the hour differ, so that neither can stand for the other.
TEST_F(VideoDisplayTest, TheSnapshotIsNamedByTheLocalTimeItWasTakenAt) {
  const char* kept = std::getenv("TZ");
  const std::string keptZone = kept != nullptr ? kept : "";
  const std::time_t now = std::time(nullptr);
  for (int east = 0; east < 24; ++east) {
    // POSIX zones count west: "XYZ-5" is five hours east of UTC.
    const std::string zone = "XYZ-" + std::to_string(east);
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
    std::tm soon{};
    std::tm later{};
    const std::time_t inAMinute = now + 60;
    localtime_r(&now, &soon);
    localtime_r(&inAMinute, &later);
    if (soon.tm_mday != soon.tm_hour && later.tm_mday != later.tm_hour) {
      break;
    }
  }

  VideoDisplay display;
  ThreadRoleScope decoding(display.DecodingThread());
  ASSERT_TRUE(display.SetMode(240, 180));
  ShowSomePictures(display);
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(display.SaveSnapshot(m_documents.Path()).Saved());
  const std::time_t after = std::time(nullptr);
  std::vector<std::string> names;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    names.push_back(VideoDisplay::SnapshotFileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                   local.tm_min, local.tm_sec));
  }
  const std::vector<std::string> files = FilesIn(m_documents.Path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(std::find(names.begin(), names.end(), files[0]), names.end())
      << files[0] << " taken at " << names.front() << " (" << std::getenv("TZ") << ")";

  if (kept != nullptr) {
    ::setenv("TZ", keptZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(VideoDisplayNameTest, SnapshotNameIsTheLocalTimeZeroPadded) {
  EXPECT_EQ(VideoDisplay::SnapshotFileName(2024, 7, 14, 9, 30, 5), "image-20240714_093005.bmp");
  // The year is padded to four digits as well, so names keep one length and sort by time.
  EXPECT_EQ(VideoDisplay::SnapshotFileName(987, 12, 31, 23, 59, 59), "image-09871231_235959.bmp");
}

}  // namespace
