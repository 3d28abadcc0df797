// The skins beside the program: the banner and the pad of the screen's size are loaded; a skin that
// is missing, empty, cut short, not a GIF or something else than a file is not.
#include "ui/SkinImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include "tests/support/TempDir.h"

namespace {

const std::string kBundle = CORVINA_TEST_BUNDLE_DIR;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

TEST(SkinImagesTest, BannerAndThePadOfTheScreensSizeAreLoaded) {
  SkinImages small;
  small.LoadSkins(Q(kBundle), 240);
  EXPECT_EQ(small.Banner().size(), QSize(480, 108));
  EXPECT_EQ(small.Pad().size(), QSize(220, 20));
  SkinImages large;
  large.LoadSkins(Q(kBundle), 480);
  EXPECT_EQ(large.Pad().size(), QSize(440, 40));
}

TEST(SkinImagesTest, OnALargeScreenOnlyTheLargePadIsLookedAt) {
  TempDir folder;
  WriteFileBytes(folder.File("ptz.gif"), ReadFileText(kBundle + "/ptz.gif"));
  SkinImages skins;
  skins.LoadSkins(Q(folder.Path()), 480);
  EXPECT_TRUE(skins.Pad().isNull());
  EXPECT_TRUE(skins.Banner().isNull());
}

TEST(SkinImagesTest, BrokenSkinsAreNotLoaded) {
  const std::string gif = ReadFileText(kBundle + "/top.gif");
  const std::string png = ReadFileText(CORVINA_TEST_ICON);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut after its header", gif.substr(0, 13)},
      {"cut halfway", gif.substr(0, gif.size() / 2)},
      {"a PNG under a GIF's name", png},
      {"text", "GIF89a but nothing more"},
      {"a width of 0", std::string("GIF89a\0\0\x10\0\x80\0\0", 13) + gif.substr(13)},
  };
  for (const Case& c : cases) {
    TempDir folder;
    WriteFileBytes(folder.File("top.gif"), c.bytes);
    SkinImages skins;
    skins.LoadSkins(Q(folder.Path()), 240);
    EXPECT_TRUE(skins.Banner().isNull()) << c.name;
  }
  TempDir folder;
  ASSERT_EQ(::mkfifo(folder.File("top.gif").c_str(), 0600), 0);  // would never end a read
  ASSERT_EQ(::mkdir(folder.File("ptz.gif").c_str(), 0755), 0);
  SkinImages skins;
  skins.LoadSkins(Q(folder.Path()), 240);
  EXPECT_TRUE(skins.Banner().isNull());
  EXPECT_TRUE(skins.Pad().isNull());
}

}  // namespace
