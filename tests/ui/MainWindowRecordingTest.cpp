// Recording the live stream from the real main window, connected to the project's agent server in
// this process and driven with real key and pointer events through the X server: R starts and
// stops it, the red mark shows on the picture meanwhile, and the file, read back by ffprobe and
// ffmpeg, holds every picture agent-sim sent from the first IDR picture after the start to the
// stop; the context menu's "Record" does the same; a channel change, a lost link and a new
// connection each finish the file; a documents folder that cannot be written says so and leaves no
// file.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>

#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "resources/LanguageFile.h"
#include "session/ViewerSession.h"
#include "tests/support/RecordedVideo.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/LabelPainter.h"
#include "ui/RecordingControl.h"

namespace {

constexpr int kGop = 10;
constexpr int kWidth = 352;
constexpr int kHeight = 288;

class MainWindowRecordingTest : public MainWindowFixture {
 protected:
  CMainDialog& OpenConnected() {
    agentsim::Options options;
    options.gop = kGop;
    StartServer(options);
    StoreServerSettings();
    CMainDialog& window = OpenWindow();
    const LayoutRect& button = window.Layout().connectButton;
    EXPECT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    return window;
  }
  // R through the X server, to the window whose Connect button has the focus.
  void PressR() { ASSERT_TRUE(m_session->Xdotool({"key", "r"})); }
  QString Status() const { return m_window->StatusText(); }
  bool WaitForStatus(const QString& start) {
    return m_session->ProcessUntil([&] { return Status().startsWith(start); }, 20000);
  }
  // The red of the mark in the video area's bottom-right corner.
  int RedInMarkCorner() {
    const QRect video = OnScreen(m_window->Layout().video);
    const int side = 3 * QFontMetrics(m_window->font()).height();
    const QRect corner(video.right() - side, video.bottom() - side, side, side);
    return CountColour(m_session->GrabScreen(), corner, LabelPainter::kRecordingMarkRgb, 60);
  }
  int MarkPixels() const {
    const int d = QFontMetrics(m_window->font()).height();
    return d * d / 4;
  }
  // The recordings in the documents folder: finished files and temporary ones.
  std::vector<std::string> Recordings() const {
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(m_documents.Path())) {
      if (name.rfind("video-", 0) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  // Waits for the one finished recording and returns its path; empty when none is there.
  std::string WaitForFinishedRecording() {
    std::vector<std::string> names;
    m_session->ProcessUntil(
        [&] {
          names = Recordings();
          return names.size() == 1 && names[0].size() > 4 && names[0].compare(names[0].size() - 4, 4, ".mp4") == 0;
        },
        20000);
    return names.size() == 1 ? m_documents.File(names[0]) : std::string();
  }
  void ChooseChannel(int index) {
    QComboBox& list = m_window->ChannelList();
    ASSERT_TRUE(m_session->Click(OnScreen(list.geometry().center().x(), list.geometry().center().y())));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return list.view()->isVisible(); }));
    const QRect item = list.view()->visualRect(list.model()->index(index, 0));
    ASSERT_TRUE(m_session->Click(list.view()->viewport()->mapToGlobal(item.center())));
  }
  // Chooses "Record" from the window's context menu (opened with the real pointer's right button).
  void ChooseRecordFromMenu(bool expectChecked, int x) {
    bool chosen = false;
    auto* timer = new QTimer(m_window.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || chosen) {
        return;
      }
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Record")) {
          EXPECT_TRUE(action->isCheckable());
          EXPECT_EQ(action->isChecked(), expectChecked);
          menu->setActiveAction(action);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(menu, &press);
          chosen = true;
        }
      }
      timer->stop();
      timer->deleteLater();
    });
    timer->start(20);
    const QPoint at = OnScreen(x, m_window->Layout().video.top + 10);
    ASSERT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return chosen; }));
  }
};

// R starts the recording at the next IDR picture and R stops it: every picture from there to the
// last one on screen before the stop is in the file, once, in order, and nothing else is left.
TEST_P(MainWindowRecordingTest, REveryPictureFromTheNextIdrToTheStopIsInTheFile) {
  CMainDialog& window = OpenConnected();
  ASSERT_LT(RedInMarkCorner(), MarkPixels()) << "red in the corner before any recording";
  const int before = CounterInVideoArea();
  ASSERT_GE(before, 0);
  PressR();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("Recording to video-"))) << Status().toStdString();
  EXPECT_TRUE(window.Recording().IsRecording());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return RedInMarkCorner() >= MarkPixels(); }))
      << "no red mark while recording: " << RedInMarkCorner();
  const QString name = Status().mid(QStringLiteral("Recording to ").size());
  EXPECT_EQ(Recordings(), std::vector<std::string>{name.toStdString() + "." + std::to_string(::getpid()) + ".part"});

  const int64_t started = m_server->CurrentFrame(0);
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > started + 40; }, 20000));
  const int shownBeforeStop = WaitForCounter(-1);
  PressR();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("Recording saved: "))) << Status().toStdString();
  EXPECT_EQ(Status(), QStringLiteral("Recording saved: ") + name);
  const int64_t afterStop = m_server->CurrentFrame(0);
  EXPECT_FALSE(window.Recording().IsRecording());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return RedInMarkCorner() < MarkPixels(); })) << "the mark stayed";

  const std::string path = m_documents.File(name.toStdString());
  EXPECT_EQ(Recordings(), std::vector<std::string>{name.toStdString()}) << "a temporary file was left";
  std::map<std::string, std::string> probed = ProbeVideoStream(path);
  EXPECT_EQ(probed["codec_name"], "h264");
  EXPECT_EQ(probed["width"], std::to_string(kWidth));
  EXPECT_EQ(probed["r_frame_rate"], "25/1");
  const std::vector<int> counters = DecodedCounters(path, kWidth, kHeight);
  ASSERT_EQ(CountersProblem(counters), "");
  EXPECT_EQ(probed["nb_read_frames"], std::to_string(counters.size()));
  // The first picture is the first IDR picture after the one on screen at the start (a few
  // pictures may have been on the way), the last one no earlier than the one on screen at the stop.
  EXPECT_EQ(counters.front() % kGop, 0) << counters.front();
  EXPECT_GT(counters.front(), before);
  EXPECT_LE(counters.front(), before + 2 * kGop);
  EXPECT_GE(counters.back(), shownBeforeStop);
  EXPECT_LE(counters.back(), afterStop);
}

// The context menu's "Record", checked while it records, starts and stops it like R.
TEST_P(MainWindowRecordingTest, TheContextMenusRecordStartsAndStopsIt) {
  CMainDialog& window = OpenConnected();
  ChooseRecordFromMenu(false, 100);
  ASSERT_TRUE(WaitForStatus(QStringLiteral("Recording to video-"))) << Status().toStdString();
  EXPECT_TRUE(window.Recording().IsRecording());
  const int64_t started = m_server->CurrentFrame(0);
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > started + 2 * kGop; }, 20000));
  ChooseRecordFromMenu(true, 110);
  ASSERT_TRUE(WaitForStatus(QStringLiteral("Recording saved: video-"))) << Status().toStdString();
  const std::string path = WaitForFinishedRecording();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(CountersProblem(DecodedCounters(path, kWidth, kHeight)), "");
}

// R is a letter where text is typed: with the channel list focused, it records nothing.
TEST_P(MainWindowRecordingTest, RInTheChannelListIsNoSwitch) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  window.ChannelList().setFocus();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.ChannelList().hasFocus(); }));
  PressR();
  m_session->ProcessFor(300);  // that nothing starts can only be waited for, briefly
  EXPECT_FALSE(window.Recording().IsRecording());
  EXPECT_EQ(Recordings(), std::vector<std::string>{});
}

// A documents folder that cannot be written: the status line says so, no mark, and no file that
// looks finished (nor a temporary one).
TEST_P(MainWindowRecordingTest, AFolderThatCannotBeWrittenSaysSoAndLeavesNoFile) {
  CMainDialog& window = OpenWindow();
  UnprivilegedFiles asUser(m_documents.Path());
  ASSERT_TRUE(asUser.Ready());
  ASSERT_EQ(::chmod(m_documents.Path().c_str(), 0555), 0);
  window.findChild<QPushButton*>(QStringLiteral("control-103"))->setFocus();
  PressR();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("could not record: "))) << Status().toStdString();
  EXPECT_EQ(Status(), QStringLiteral("could not record: the documents folder cannot be written"));
  EXPECT_FALSE(window.Recording().IsRecording());
  EXPECT_LT(RedInMarkCorner(), MarkPixels());
  EXPECT_EQ(Recordings(), std::vector<std::string>{});
  ::chmod(m_documents.Path().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowRecordingTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

// Each way the stream ends finishes the file by itself: a channel change, a lost link, a new
// connection. The file is whole, plays, and holds channel 0's pictures only, up to the end.
class MainWindowRecordingEndTest : public MainWindowRecordingTest {};

TEST_P(MainWindowRecordingEndTest, TheEndOfTheStreamFinishesTheFile) {
  enum class End { kChannelChange, kLostLink, kNewConnection };
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"a channel change", End::kChannelChange},
      {"a lost link", End::kLostLink},
      {"a new connection", End::kNewConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMainDialog& window = OpenConnected();
    // No automatic reconnect within the test: the lost link alone must end the recording.
    window.Session().SetReconnectPacing(600000, 600000);
    ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > 3 * kGop; }, 20000));
    PressR();
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Recording to video-"))) << Status().toStdString();
    const int64_t started = m_server->CurrentFrame(0);
    ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > started + 2 * kGop; }, 20000));
    const int shownBeforeEnd = WaitForCounter(-1);
    switch (c.end) {
      case End::kChannelChange:
        ChooseChannel(2);
        break;
      case End::kLostLink:
        m_server->Stop();
        break;
      case End::kNewConnection: {
        const LayoutRect& button = window.Layout().connectButton;
        ASSERT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        break;
      }
    }
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !window.Recording().IsRecording(); }, 20000));
    const std::string path = WaitForFinishedRecording();
    ASSERT_FALSE(path.empty()) << "no finished file";
    ASSERT_TRUE(m_session->ProcessUntil([&] { return RedInMarkCorner() < MarkPixels(); })) << "the mark stayed";
    const std::vector<int> counters = DecodedCounters(path, kWidth, kHeight);
    EXPECT_EQ(CountersProblem(counters), "");
    ASSERT_FALSE(counters.empty());
    EXPECT_GE(counters.back(), shownBeforeEnd);
    EXPECT_EQ(ProbeVideoStream(path)["nb_read_frames"], std::to_string(counters.size()));
    CloseWindow();
    m_server.reset();
    for (const std::string& name : FolderEntries(m_documents.Path())) {
      ::unlink(m_documents.File(name).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowRecordingEndTest, ::testing::Values(ScreenSize{240, 320}), ScreenSizeName);

// The status line's end texts in the language in use (Simplified Chinese here), and the reason
// a failure gives for each error a file system reports.
TEST(RecordingControlTextTest, EachEndHasItsTextAndEachErrorItsReason) {
  LanguageFile language;
  std::string problem;
  ASSERT_TRUE(language.Open(QStringLiteral(CORVINA_TEST_BUNDLE_DIR "/SimpleChinese.rcc"), &problem)) << problem;
  RecordingControl control(language, std::string(), RecordingControl::Hooks{});
  using Result = LiveRecording::Outcome::Result;
  const struct {
    Result result;
    int errorNumber;
    const char16_t* text;
  } cases[] = {
      {Result::kSaved, 0, u"录像已保存：video-20240307_090501.mp4"},
      {Result::kFellBehind, 0, u"录像已停止：写入跟不上视频流。已保存：video-20240307_090501.mp4"},
      {Result::kNothingRecorded, 0, u"无法录像：没有收到画面"},
      {Result::kFailed, EACCES, u"无法录像：无法写入文档文件夹"},
      {Result::kFailed, EROFS, u"无法录像：无法写入文档文件夹"},
      {Result::kFailed, ENOENT, u"无法录像：无法写入文档文件夹"},
      {Result::kFailed, ENOSPC, u"无法录像：磁盘已满"},
      {Result::kFailed, EDQUOT, u"无法录像：磁盘已满"},
      {Result::kFailed, EIO, u"无法录像：无法写入文件"},
      {Result::kFailed, 0, u"无法录像：无法写入文件"},
  };
  for (const auto& c : cases) {
    LiveRecording::Outcome outcome;
    outcome.result = c.result;
    outcome.errorNumber = c.errorNumber;
    outcome.path = "/somewhere/Documents/video-20240307_090501.mp4";
    EXPECT_EQ(QString::fromStdU16String(control.EndText(outcome)), QString::fromUtf16(c.text))
        << static_cast<int>(c.result) << " " << c.errorNumber;
  }
}

}  // namespace
