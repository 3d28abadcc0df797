// corvina-player as a user starts it: the program from a bundle folder of the test's own, on an X
// server of the test's own, driven with real key and pointer events through the X server: its
// language by locale, the ends without a language file or without a main window, the exit
// question, the window manager's close request, SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/gui/GuiTestSession.h"

namespace {

const std::string kBundle = CORVINA_TEST_BUNDLE_DIR;

void Copy(const std::string& from, const std::string& to) {
  WriteFileBytes(to, ReadFileText(from));
  struct stat info {};
  if (::stat(from.c_str(), &info) == 0) {
    ::chmod(to.c_str(), info.st_mode & 07777);
  }
}

// A bundle folder of the test's own: the program and the files asked for, from the build's bundle
// (or from elsewhere, "name=path").
class Bundle {
 public:
  explicit Bundle(const std::vector<std::string>& files) {
    Copy(kBundle + "/corvina-player", m_folder.File("corvina-player"));
    for (const std::string& file : files) {
      const size_t equals = file.find('=');
      if (equals == std::string::npos) {
        Copy(kBundle + "/" + file, m_folder.File(file));
      } else {
        Copy(file.substr(equals + 1), m_folder.File(file.substr(0, equals)));
      }
    }
  }
  std::string Program() const { return m_folder.File("corvina-player"); }
  std::string File(const std::string& name) const { return m_folder.File(name); }

 private:
  TempDir m_folder;
};

const std::vector<std::string> kWholeBundle = {
    "English.rcc", "SimpleChinese.rcc", "TraditionalChinese.rcc", "config.ini", "top.gif", "ptz.gif", "ptz_big.gif"};

class ViewerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_session = std::make_unique<GuiTestSession>(240, 320);
    if (!m_session->Ready()) {
      GTEST_SKIP() << m_session->Problem();
    }
  }

  ChildEnvironment Environment(const std::string& language) {
    return {{"DISPLAY", m_session->Display()},
            {"XDG_CONFIG_HOME", m_config.Path()},
            {"XDG_DOCUMENTS_DIR", m_documents.Path()},
            {"XDG_RUNTIME_DIR", std::string(getenv("XDG_RUNTIME_DIR"))},
            {"LANG", language},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
  }

  // Starts the viewer and waits until its main window is on screen.
  std::unique_ptr<ChildProcess> Start(const Bundle& bundle, const std::string& language = "en_US.UTF-8") {
    auto viewer = std::make_unique<ChildProcess>(bundle.Program(), std::vector<std::string>{}, Environment(language));
    EXPECT_TRUE(viewer->Started()) << viewer->StartError();
    EXPECT_TRUE(WaitUntil([&] { return !m_session->VisibleWindowsOf(viewer->Pid()).empty(); }, 30000)) << "no window";
    return viewer;
  }
  size_t Windows(const ChildProcess& viewer) { return m_session->VisibleWindowsOf(viewer.Pid()).size(); }
  // The exit question is the viewer's second window.
  bool WaitForQuestion(const ChildProcess& viewer) {
    return WaitUntil([&] { return Windows(viewer) == 2; }, 20000);
  }
  bool Key(const std::string& key) { return m_session->Xdotool({"key", key}); }
  // Which language file the program has open: a registered resource file stays mapped.
  static std::string MappedLanguageFile(const ChildProcess& viewer) {
    const std::string maps = ReadFileText("/proc/" + std::to_string(viewer.Pid()) + "/maps");
    for (const char* name : {"SimpleChinese.rcc", "TraditionalChinese.rcc", "English.rcc"}) {
      if (maps.find(name) != std::string::npos) {
        return name;
      }
    }
    return {};
  }

  std::unique_ptr<GuiTestSession> m_session;
  TempDir m_config;
  TempDir m_documents;
};

TEST_F(ViewerProgramTest, WithoutALanguageFileItEndsSilentlyWithoutTouchingTheDisplay) {
  Bundle bundle({"config.ini", "top.gif"});
  // No display at all: had it tried to open a window, Qt would have said so and aborted.
  ChildEnvironment environment = Environment("en_US.UTF-8");
  environment["DISPLAY"] = std::nullopt;
  const ChildResult result = RunChild(bundle.Program(), {}, environment, "", 30000);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(ViewerProgramTest, ABrokenLanguageFileSaysWhyInOneLine) {
  Bundle bundle({"config.ini"});
  WriteFileBytes(bundle.File("English.rcc"), ReadFileText(kBundle + "/English.rcc").substr(0, 40));
  ChildEnvironment environment = Environment("en_US.UTF-8");
  environment["DISPLAY"] = std::nullopt;
  const ChildResult result = RunChild(bundle.Program(), {}, environment, "", 30000);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(SplitLines(result.err).size(), 1u) << result.err;
  EXPECT_NE(result.err.find("English.rcc"), std::string::npos) << result.err;
}

TEST_F(ViewerProgramTest, ALanguageFileWithoutTheMainWindowEndsWithStatus3) {
  Bundle bundle({"English.rcc=" CORVINA_TEST_LANGUAGES_DIR "/no-main-window/English.rcc"});
  const ChildResult result = RunChild(bundle.Program(), {}, Environment("en_US.UTF-8"), "", 30000);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.err.find("main window"), std::string::npos) << result.err;
}

TEST_F(ViewerProgramTest, EachLocaleGetsItsLanguageFile) {
  const std::pair<const char*, const char*> cases[] = {
      // clang-format off
      {"zh_CN.UTF-8", "SimpleChinese.rcc"}, {"zh_TW.UTF-8", "TraditionalChinese.rcc"},
      {"zh_HK.UTF-8", "English.rcc"},       {"de_DE.UTF-8", "English.rcc"},
      {"C", "English.rcc"},
      // clang-format on
  };
  Bundle bundle(kWholeBundle);
  for (const auto& [locale, file] : cases) {
    std::unique_ptr<ChildProcess> viewer = Start(bundle, locale);
    EXPECT_EQ(MappedLanguageFile(*viewer), file) << locale;
    viewer->Signal(SIGTERM);
    EXPECT_EQ(viewer->Wait(30000), 0) << locale;
  }
}

TEST_F(ViewerProgramTest, ExitQuestionAnsweredNoKeepsTheViewerAndYesEndsItWithStatus0) {
  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  // A tap on the exit corner of the banner (x 205 to 236, y 2 to 27 on a 240-pixel screen).
  ASSERT_TRUE(m_session->Click(QPoint(220, 12)));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  ASSERT_TRUE(Key("n"));
  ASSERT_TRUE(WaitUntil([&] { return Windows(*viewer) == 1; }, 20000));
  EXPECT_EQ(viewer->Wait(300), -1) << "No ended the viewer";
  ASSERT_TRUE(m_session->Click(QPoint(220, 12)));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  ASSERT_TRUE(Key("y"));
  EXPECT_EQ(viewer->Wait(30000), 0);
}

TEST_F(ViewerProgramTest, TheWindowManagersCloseRequestAsksTheQuestionFirst) {
  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  const std::vector<uint64_t> windows = m_session->VisibleWindowsOf(viewer->Pid());
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(m_session->SendCloseRequest(windows[0]));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  EXPECT_EQ(viewer->Wait(300), -1) << "the close request ended the viewer without asking";
  ASSERT_TRUE(Key("y"));
  EXPECT_EQ(viewer->Wait(30000), 0);
}

TEST_F(ViewerProgramTest, SigintAndSigtermEndItThroughTheTeardownEvenDuringTheQuestion) {
  Bundle bundle(kWholeBundle);
  for (int signal : {SIGINT, SIGTERM}) {
    std::unique_ptr<ChildProcess> viewer = Start(bundle);
    viewer->Signal(signal);
    EXPECT_EQ(viewer->Wait(30000), 0) << "signal " << signal;
  }
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  ASSERT_TRUE(m_session->Click(QPoint(220, 12)));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(30000), 0);
  // With the context menu open, which runs a loop of its own.
  viewer = Start(bundle);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", "100", "150", "click", "3"}));
  ASSERT_TRUE(WaitForQuestion(*viewer));  // the menu is the second window
  viewer->Signal(SIGINT);
  EXPECT_EQ(viewer->Wait(30000), 0);
}

TEST_F(ViewerProgramTest, EnterAsksTheExitQuestionUnlessAButtonHasTheFocus) {
  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  ASSERT_TRUE(Key("y"));
  EXPECT_EQ(viewer->Wait(30000), 0);
}

TEST_F(ViewerProgramTest, BadConfigAndSkinsStillGiveAWindow) {
  Bundle bundle({"English.rcc"});
  std::string binary;
  for (int i = 0; i < 5000; ++i) {
    binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  }
  WriteFileBytes(bundle.File("config.ini"), binary);
  WriteFileBytes(bundle.File("top.gif"), ReadFileText(kBundle + "/top.gif").substr(0, 100));  // truncated
  WriteFileBytes(bundle.File("ptz.gif"), "");                                                 // empty
  WriteFileBytes(bundle.File("ptz_big.gif"), "GIF89a not really");
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(30000), 0);
}

TEST(ViewerHelpTest, HelpSaysWhatTheProgramIsAndItsExitStatus) {
  const ChildResult result = RunChild(kBundle + "/corvina-player", {"--help"}, {{"DISPLAY", std::nullopt}}, "", 30000);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.out.find("Usage: corvina-player"), std::string::npos);
  EXPECT_NE(result.out.find("Exit status"), std::string::npos);
}

}  // namespace
