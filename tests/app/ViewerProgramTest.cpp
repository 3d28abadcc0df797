// corvina-player as a user starts it: the program from a bundle folder of the test's own, on an X
// server of the test's own, driven with real key and pointer events through the X server: its
// language by locale (and Qt's own texts in it), the ends without a language file or without a
// main window, the titles the X server holds, the exit question, the window manager's close
// request, SIGINT and SIGTERM, the documents folder, and a Wayland desktop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WaylandCompositor.h"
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
    // The documents folder as the user's desktop names it; the home folder holds nothing.
    WriteUserDirs(m_config.Path(), m_documents.File("Documents"));
  }

  ChildEnvironment Environment(const std::string& language) {
    return {{"DISPLAY", m_session->Display()},
            {"HOME", m_home.Path()},
            {"XDG_CONFIG_HOME", m_config.Path()},
            {"XDG_CACHE_HOME", m_config.File("cache")},
            {"XDG_DOCUMENTS_DIR", std::nullopt},
            {"XDG_RUNTIME_DIR", std::string(getenv("XDG_RUNTIME_DIR"))},
            {"LANG", language},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
  }

  // Starts the viewer and waits until its main window is on screen.
  std::unique_ptr<ChildProcess> Start(const Bundle& bundle, const std::string& language = "en_US.UTF-8",
                                      const ChildEnvironment& more = {},
                                      const std::vector<std::string>& arguments = {}) {
    ChildEnvironment environment = Environment(language);
    for (const auto& [name, value] : more) {
      environment[name] = value;
    }
    auto viewer = std::make_unique<ChildProcess>(bundle.Program(), arguments, environment);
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
  static std::string Maps(const ChildProcess& viewer) {
    return ReadFileText("/proc/" + std::to_string(viewer.Pid()) + "/maps");
  }
  // Which of the names the program has mapped first (a registered resource file, a loaded
  // translation and a loaded plugin stay mapped); empty when none.
  static std::string Mapped(const ChildProcess& viewer, const std::vector<std::string>& names) {
    const std::string maps = Maps(viewer);
    for (const std::string& name : names) {
      if (maps.find(name) != std::string::npos) {
        return name;
      }
    }
    return {};
  }
  static std::string MappedLanguageFile(const ChildProcess& viewer) {
    return Mapped(viewer, {"SimpleChinese.rcc", "TraditionalChinese.rcc", "English.rcc"});
  }
  static std::string MappedQtTranslation(const ChildProcess& viewer) {
    return Mapped(viewer, {"qtbase_zh_CN.qm", "qtbase_zh_TW.qm", "qtbase_"});
  }
  std::string Title(uint64_t window) { return m_session->WindowProperty(window, "_NET_WM_NAME").value_or("(none)"); }

  std::unique_ptr<GuiTestSession> m_session;
  TempDir m_home;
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
    // Qt's own texts (the message boxes' buttons, the edit boxes' menus) in the same language.
    const std::string qt = file == std::string("SimpleChinese.rcc")        ? "qtbase_zh_CN.qm"
                           : file == std::string("TraditionalChinese.rcc") ? "qtbase_zh_TW.qm"
                                                                           : "";
    EXPECT_EQ(MappedQtTranslation(*viewer), qt) << locale;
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

// The titles the X server holds, which a window manager shows, are the program's texts exactly:
// config.ini's title (an empty one too) and the exit question's caption; nothing is appended.
TEST_F(ViewerProgramTest, TheXServerHoldsEveryTitleExactly) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::string title;
  };
  const Case cases[] = {
      {"a title", "title=Lobby camera\n", "Lobby camera"},
      {"a Chinese title", "title=\xE5\xA4\xA7\xE9\x97\xA8 camera\n", "\xE5\xA4\xA7\xE9\x97\xA8 camera"},
      {"an empty title", "title=\n", ""},
      {"no config.ini", std::nullopt, "Corvina Player"},
  };
  for (const Case& c : cases) {
    Bundle bundle({"English.rcc", "top.gif", "ptz.gif"});
    if (c.config) {
      WriteFileBytes(bundle.File("config.ini"), *c.config);
    }
    std::unique_ptr<ChildProcess> viewer = Start(bundle);
    const std::vector<uint64_t> windows = m_session->VisibleWindowsOf(viewer->Pid());
    ASSERT_EQ(windows.size(), 1u) << c.name;
    EXPECT_EQ(Title(windows[0]), c.title) << c.name;
    if (std::all_of(c.title.begin(), c.title.end(), [](char b) { return (b & 0x80) == 0; })) {  // WM_NAME: Latin-1
      EXPECT_EQ(m_session->WindowProperty(windows[0], "WM_NAME").value_or("(none)"), c.title) << c.name;
    }
    viewer->Signal(SIGTERM);
    EXPECT_EQ(viewer->Wait(30000), 0) << c.name;
  }

  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  const std::vector<uint64_t> main = m_session->VisibleWindowsOf(viewer->Pid());
  ASSERT_EQ(main.size(), 1u);
  ASSERT_TRUE(m_session->Click(QPoint(220, 12)));
  ASSERT_TRUE(WaitForQuestion(*viewer));
  for (uint64_t window : m_session->VisibleWindowsOf(viewer->Pid())) {
    EXPECT_EQ(Title(window), window == main[0] ? "Corvina Player" : "Quit");
  }
  ASSERT_TRUE(Key("n"));
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(30000), 0);
}

// Snapshots and the stream dump go to the documents folder the user's desktop names
// (user-dirs.dirs), made at start; the home folder, and a ~/Documents in it, stay untouched.
TEST_F(ViewerProgramTest, TheDocumentsFolderIsTheOneTheDesktopNames) {
  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::is_directory(m_documents.File("Documents")); }, 20000));
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(30000), 0);
  EXPECT_EQ(FolderEntries(m_home.Path()), std::vector<std::string>{});
}

// On a Wayland desktop (a compositor running, its socket in WAYLAND_DISPLAY, XDG_SESSION_TYPE
// wayland) the viewer still runs on X, where SDL can draw into its video surface (XWayland on
// such a desktop): Qt's xcb plugin is loaded and the window is an X window. A platform the user
// names wins.
TEST_F(ViewerProgramTest, OnAWaylandDesktopItRunsOnXUnlessThePlatformIsNamed) {
  WaylandCompositor compositor(std::string(getenv("XDG_RUNTIME_DIR")));
  if (!compositor.Started()) {
    GTEST_SKIP() << compositor.Problem();
  }
  const ChildEnvironment wayland = {{"WAYLAND_DISPLAY", compositor.Socket()}, {"XDG_SESSION_TYPE", "wayland"}};
  Bundle bundle(kWholeBundle);
  std::unique_ptr<ChildProcess> viewer = Start(bundle, "en_US.UTF-8", wayland);
  EXPECT_EQ(Mapped(*viewer, {"libqxcb.so", "libqwayland"}), "libqxcb.so");
  EXPECT_EQ(Maps(*viewer).find("libqwayland"), std::string::npos);
  EXPECT_EQ(Windows(*viewer), 1u);
  viewer->Signal(SIGTERM);
  EXPECT_EQ(viewer->Wait(30000), 0);

  struct Named {
    const char* name;
    ChildEnvironment environment;
    std::vector<std::string> arguments;
  };
  const Named cases[] = {
      {"QT_QPA_PLATFORM", {{"QT_QPA_PLATFORM", "wayland"}}, {}},
      {"-platform", {}, {"-platform", "wayland"}},
  };
  for (const Named& c : cases) {
    ChildEnvironment environment = Environment("en_US.UTF-8");
    for (const ChildEnvironment* more : {&wayland, &c.environment}) {
      for (const auto& [name, value] : *more) {
        environment[name] = value;
      }
    }
    ChildProcess named(bundle.Program(), c.arguments, environment);
    ASSERT_TRUE(named.Started()) << c.name;
    EXPECT_TRUE(WaitUntil([&] { return Maps(named).find("libqwayland") != std::string::npos; }, 30000)) << c.name;
    EXPECT_EQ(Maps(named).find("libqxcb.so"), std::string::npos) << c.name;
    EXPECT_EQ(Windows(named), 0u) << c.name;
    // Ended before it may have set up its signal handling: how it ends is no part of the check.
    named.Signal(SIGTERM);
    named.Wait(30000);
  }
}

TEST(ViewerHelpTest, HelpSaysWhatTheProgramIsAndItsExitStatus) {
  const ChildResult result = RunChild(kBundle + "/corvina-player", {"--help"}, {{"DISPLAY", std::nullopt}}, "", 30000);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.out.find("Usage: corvina-player"), std::string::npos);
  EXPECT_NE(result.out.find("Exit status"), std::string::npos);
}

TEST(ViewerHelpTest, HelpListsTheWindowsKeysAndTheWheel) {
  const ChildResult result = RunChild(kBundle + "/corvina-player", {"--help"}, {{"DISPLAY", std::nullopt}}, "", 30000);
  EXPECT_EQ(result.exitStatus, 0);
  for (const char* key : {"Up, Down", "Left, Right", "+ or =, -", "S or *", "  C ", "1 to 9", "F11", "Enter", "Escape",
                          "mouse wheel over the picture"}) {
    EXPECT_NE(result.out.find(key), std::string::npos) << key;
  }
}

}  // namespace
