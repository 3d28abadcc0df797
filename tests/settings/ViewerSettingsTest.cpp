#include "settings/ViewerSettings.h"

#include <fstream>
#include <sstream>

#include "settings/RegistrySettings.h"
#include "tests/settings/UserConfigFixture.h"

namespace {

class ViewerSettingsTest : public UserConfigFixture {
 protected:
  std::string ViewerIni() const { return File("config/velmora/corvina-player.ini"); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

TEST_F(ViewerSettingsTest, ValuesLiveInAFileOfTheirOwnAndNeverAmongTheDesignsKeys) {
  EXPECT_TRUE(ReadViewerFlag(viewer::kStreamDump, true)) << "absent: the default";
  EXPECT_FALSE(ReadViewerFlag(viewer::kKeepReconnecting, false));
  EXPECT_FALSE(ReadViewerFlag(viewer::kLiveFigures, false));

  ASSERT_TRUE(WriteViewerFlag(viewer::kStreamDump, false)) << "the first write makes the file";
  ASSERT_TRUE(WriteViewerFlag(viewer::kKeepReconnecting, true));
  ASSERT_TRUE(WriteViewerFlag(viewer::kLiveFigures, true));
  ASSERT_TRUE(WriteViewerNumber("layout", 9));
  ASSERT_TRUE(WriteViewerText("place", QStringLiteral("10,20,300,400")));

  EXPECT_FALSE(ReadViewerFlag(viewer::kStreamDump, true));
  EXPECT_TRUE(ReadViewerFlag(viewer::kKeepReconnecting, false));
  EXPECT_TRUE(ReadViewerFlag(viewer::kLiveFigures, false));
  EXPECT_EQ(ReadViewerNumber("layout", 1), 9u);
  EXPECT_EQ(ReadViewerText("place", QString()), QStringLiteral("10,20,300,400"));

  EXPECT_NE(Contents(ViewerIni()).find("stream_dump=0"), std::string::npos);
  EXPECT_NE(Contents(ViewerIni()).find("live_figures=1"), std::string::npos);
  uint32_t unused = 0;
  EXPECT_FALSE(ReadRegDword(QString::fromLatin1(reg::kSettingsKey), viewer::kStreamDump, unused))
      << "the settings in use hold none of the viewer's keys";
  EXPECT_EQ(Contents(SettingsIni()).find("stream_dump"), std::string::npos);
  EXPECT_EQ(Contents(SettingsIni()).find("live_figures"), std::string::npos);
}

TEST_F(ViewerSettingsTest, AnUnreadableValueKeepsTheDefault) {
  ::mkdir(File("config").c_str(), 0700);
  ::mkdir(ConfigFolder().c_str(), 0700);
  {
    std::ofstream out(ViewerIni());
    out << "[General]\nstream_dump=yes\nlayout=-4\n";
  }
  EXPECT_TRUE(ReadViewerFlag(viewer::kStreamDump, true));
  EXPECT_FALSE(ReadViewerFlag(viewer::kStreamDump, false));
  EXPECT_EQ(ReadViewerNumber("layout", 1), 1u);
}
