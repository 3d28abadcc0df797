#include "playback/VideoDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/H264Decoder.h"
#include "tests/playback/SdlTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class VideoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSdlDummyDriver(); }

  // Decodes the first pictures of the "cif" stream into the display.
  void ShowSomePictures(VideoDisplay& display) {
    const TestStream stream = SharedTestStream("cif");
    ASSERT_FALSE(stream.path.empty());
    const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.Open(stream.width, stream.height));
    int shown = 0;
    decoder.DecodeChunk(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), 30000)),
                        [&](const DecodedPicture& picture) {
                          display.ShowPicture(picture);
                          ++shown;
                        });
    ASSERT_GT(shown, 0);
    display.WaitUntilShown();
  }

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
  unsetenv("SDL_WINDOWID");  // the dummy driver ignores it, but keep later tests clean
}

TEST_F(VideoDisplayTest, OverlayHasTheDisplaySize) {
  VideoDisplay display;
  const struct {
    int32_t width, height;
  } sizes[] = {{240, 180}, {240, 320}, {480, 360}};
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
  ASSERT_TRUE(display.SetMode(240, 180));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(display.SetMode(0, 180));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SDL: could not set video mode - exiting\n");
  EXPECT_FALSE(display.HasSurface());
  EXPECT_FALSE(display.HasOverlay());
  EXPECT_FALSE(display.SaveSnapshot(m_documents.Path()));
  EXPECT_TRUE(display.SetMode(240, 180));
  EXPECT_TRUE(display.HasOverlay());
}

TEST_F(VideoDisplayTest, SnapshotHasTheDisplaySizeAndHoldsThePicture) {
  VideoDisplay display;
  ASSERT_TRUE(display.SetMode(240, 180));
  ShowSomePictures(display);
  const std::string folder = m_documents.File("not/yet/there");
  ASSERT_TRUE(display.SaveSnapshot(folder));
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1U);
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
  EXPECT_FALSE(display.SaveSnapshot(m_documents.Path()));
  EXPECT_TRUE(FilesIn(m_documents.Path()).empty());
}

TEST_F(VideoDisplayTest, SnapshotThatCannotBeWrittenSaysSo) {
  VideoDisplay display;
  ASSERT_TRUE(display.SetMode(240, 180));
  WriteFileBytes(m_documents.File("blocker"), "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(display.SaveSnapshot(m_documents.File("blocker/Documents")));
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.rfind("snapshot: cannot create ", 0), 0U) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
}

TEST_F(VideoDisplayTest, PictureThatCannotBeConvertedSaysSoEveryTime) {
  VideoDisplay display;
  ASSERT_TRUE(display.SetMode(240, 180));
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
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Cannot initialize the conversion context\nCannot initialize the conversion context\n");
}

TEST_F(VideoDisplayTest, PictureWithoutOverlayIsIgnored) {
  VideoDisplay display;
  DecodedPicture picture;  // never looked at
  display.ShowPicture(picture);
  EXPECT_FALSE(display.HasOverlay());
}

TEST(VideoDisplayNameTest, SnapshotNameIsTheLocalTimeZeroPadded) {
  EXPECT_EQ(VideoDisplay::SnapshotFileName(2024, 7, 14, 9, 30, 5), "image-20240714_093005.bmp");
  EXPECT_EQ(VideoDisplay::SnapshotFileName(987, 12, 31, 23, 59, 59), "image-09871231_235959.bmp");
}

}  // namespace
