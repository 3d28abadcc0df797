// The skins beside the program: the banner and the pad of the screen's size are loaded, a whole GIF
// also with bytes after its end; a skin that is missing, empty, cut short, not a GIF, larger than
// a skin may be or something else than a file is not, and a large one is refused unread.
#include "ui/SkinImages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <cstdint>
#include <sstream>
#include <string>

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
      {"cut halfway, a trailer byte put after it", gif.substr(0, gif.size() / 2) + ";"},
      {"cut inside its colour table", gif.substr(0, 40)},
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

TEST(SkinImagesTest, BytesAfterTheTrailerAreNoPartOfTheGif) {
  const std::string gif = ReadFileText(kBundle + "/top.gif");
  ASSERT_GT(SkinImages::GifLength(QByteArray::fromStdString(gif)), 0);
  EXPECT_EQ(SkinImages::GifLength(QByteArray::fromStdString(gif)), static_cast<qsizetype>(gif.size()));
  const std::string tails[] = {std::string("\0\0\0\0", 4), "\n", "appended by a tool\n", std::string(1000, '\x3B')};
  for (const std::string& tail : tails) {
    TempDir folder;
    WriteFileBytes(folder.File("top.gif"), gif + tail);
    EXPECT_EQ(SkinImages::GifLength(QByteArray::fromStdString(gif + tail)), static_cast<qsizetype>(gif.size()));
    SkinImages skins;
    skins.LoadSkins(Q(folder.Path()), 240);
    EXPECT_EQ(skins.Banner().size(), QSize(480, 108)) << tail.size() << " bytes after the trailer";
  }
}

// The bytes this process has read through the system's read calls so far.
int64_t BytesReadByThisProcess() {
  std::istringstream io(ReadFileText("/proc/self/io"));
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") {
      return value;
    }
  }
  return -1;
}

TEST(SkinImagesTest, ALargerFileThanASkinMayBeIsRefusedUnread) {
  const std::string gif = ReadFileText(kBundle + "/top.gif");
  // A whole GIF with bytes after it, up to the bound and one byte past it.
  for (const qint64 size : {SkinImages::kMaxSkinBytes, SkinImages::kMaxSkinBytes + 1}) {
    TempDir folder;
    WriteFileBytes(folder.File("top.gif"), gif + std::string(static_cast<size_t>(size) - gif.size(), '\0'));
    SkinImages skins;
    skins.LoadSkins(Q(folder.Path()), 240);
    EXPECT_EQ(skins.Banner().isNull(), size > SkinImages::kMaxSkinBytes) << size << " bytes";
  }
  // Some gigabytes (a sparse file, a whole GIF at its start): refused without reading them.
  TempDir folder;
  WriteFileBytes(folder.File("top.gif"), gif);
  ASSERT_EQ(::truncate(folder.File("top.gif").c_str(), int64_t{6} << 30), 0);
  const int64_t before = BytesReadByThisProcess();
  ASSERT_GE(before, 0);
  SkinImages skins;
  skins.LoadSkins(Q(folder.Path()), 240);
  EXPECT_TRUE(skins.Banner().isNull());
  EXPECT_LT(BytesReadByThisProcess() - before, SkinImages::kMaxSkinBytes);
}

}  // namespace
