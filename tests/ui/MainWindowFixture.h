// The main window in this test process, on an X server of the test's own: the real CMainDialog
// over the build's bundle folder (language files and skins), the user's folders pointed at
// temporary ones, and the project's agent server when a test wants one.
//
//   TEST_P(SomeWindowTest, ...) { CMainDialog& window = OpenWindow(); ... }
//
// Screen sizes are the test parameter (240 x 320, 480 x 640 and a desktop). The window sits at the
// device screen's place, so screen coordinates are window coordinates plus WindowOrigin().
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QtTranslations.h"
#include "resources/LanguageFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/gui/GuiTestSession.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/CMainDialog.h"
#include "ui/MainWindowLayout.h"
#include "ui/ViewerEnvironment.h"

struct ScreenSize {
  int width;
  int height;
  // A locale for the test (QLocale::setDefault) with its language file and Qt's own texts in that
  // language, as the application loads them; "zh_CN" for example; null keeps English.
  const char* locale = nullptr;
};
std::string ScreenSizeName(const ::testing::TestParamInfo<ScreenSize>& info);
void PrintTo(const ScreenSize& size, std::ostream* out);

inline constexpr ScreenSize kDeviceScreens[] = {{240, 320}, {480, 640}};

class MainWindowFixture : public ::testing::TestWithParam<ScreenSize> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The bundle folder the build made.
  static QString BundleFolder();
  // Writes the settings file (the [General] group's lines, "name=value" each).
  void WriteSettings(const std::string& lines);
  // Opens the language file of that name from the bundle (English.rcc by default), or one at a
  // path of its own.
  void UseLanguage(const QString& fileName);
  void UseLanguageFile(const QString& path);

  // Makes the main window over programDirectory (the bundle by default), shows it and waits until
  // it is on screen.
  CMainDialog& OpenWindow(const QString& programDirectory = QString());
  void CloseWindow();

  // Starts agent-sim (accounts demo:demo) and stores its address in the settings, with the channel
  // count and default channel given.
  agentsim::Server& StartServer(agentsim::Options options = agentsim::Options());
  void StoreServerSettings(int channelCount = 4, int defaultChannel = 0);

  QPoint WindowOrigin() const;
  // A point of the window in screen coordinates.
  QPoint OnScreen(int x, int y) const { return WindowOrigin() + QPoint(x, y); }
  QRect OnScreen(const LayoutRect& rect) const;
  // Clicks a point of the window with the real pointer.
  bool ClickWindow(int x, int y);

  // Answers the next message box that opens (in its own event loop, which blocks the test's code)
  // with a key press through the X server, once it has the focus; its text goes to *text.
  void AnswerNextMessageBox(const std::string& key, QString* text = nullptr);
  // Answers the next message boxes, one key each in order, as they open one after the other (a
  // box that opens while an earlier one is still up is answered after it); each box's text goes to
  // onText before its key is sent.
  void AnswerMessageBoxes(std::vector<std::string> keys, std::function<void(const QString&)> onText = {});

  // The frame counter band of agent-sim's picture in an area of the screen, -1 when unreadable.
  int CounterIn(const QImage& screen, const QRect& area) const;
  // The counter in the video area, read where the display shows the picture (the whole area when
  // it is stretched, as on a device screen; its fitted place when it keeps its proportions).
  int CounterInVideoArea() { return CounterIn(m_session->GrabScreen(), PictureOnScreen()); }
  QRect PictureOnScreen() const;
  // Waits until the video area shows a readable counter different from `after` (-1: any).
  int WaitForCounter(int after, int timeoutMs = 20000);

  std::unique_ptr<GuiTestSession> m_session;
  std::unique_ptr<QtTranslations> m_qtTexts;
  TempDir m_config;
  TempDir m_documents;
  LanguageFile m_language;
  std::unique_ptr<ViewerEnvironment> m_env;
  std::unique_ptr<CMainDialog> m_window;
  std::unique_ptr<agentsim::Server> m_server;
};

// Counts the pixels of a colour in an area, within a tolerance on each channel.
int CountColour(const QImage& image, const QRect& area, QRgb colour, int tolerance = 8);
