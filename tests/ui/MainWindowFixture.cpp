/*
 * Sets up and tears down the main window tests: a display session, a temporary settings folder, a
 * language, and on request an agent server and the window. Settings must be written before
 * OpenWindow, and the server started before its port can be stored. From then on tests act through
 * the session and judge by grabbed screens, with window coordinates shifted by the window's
 * origin. Most waits run the session's event loop, since window, timers and test code share one
 * thread.
 */
#include "tests/ui/MainWindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/WindowTitle.h"
#include "playback/VideoPlayer.h"

// Gives 480x640, or 480x640_zh_CN with a locale. GoogleTest accepts only letters, digits and
// underscores in these names, and they must be unique within a suite.
std::string ScreenSizeName(const ::testing::TestParamInfo<ScreenSize>& info) {
  const std::string size = std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
  return info.param.locale != nullptr ? size + "_" + info.param.locale : size;
}

void PrintTo(const ScreenSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
  if (size.locale != nullptr) {
    *out << " " << size.locale;
  }
}

QString MainWindowFixture::BundleFolder() {
  return QStringLiteral(CORVINA_TEST_BUNDLE_DIR);
}

// A skip returns from here at once, but GoogleTest still calls TearDown, which therefore has to
// cope with members never filled.
void MainWindowFixture::SetUp() {
  m_session = std::make_unique<GuiTestSession>(GetParam().width, GetParam().height);
  if (!m_session->Ready()) {
    GTEST_SKIP() << m_session->Problem();
  }
  setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
  if (GetParam().locale != nullptr) {
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    QLocale::setDefault(locale);
    UseLanguage(LanguageFileName(LanguageForLocale(locale)));
    m_qtTexts = std::make_unique<QtTranslations>();
    m_qtTexts->Install(LanguageForLocale(locale));
  } else {
    UseLanguage(QStringLiteral("English.rcc"));
  }
}

// The window goes first, while its server, translations and session still exist; the session goes
// last.
void MainWindowFixture::TearDown() {
  CloseWindow();
  m_server.reset();
  QLocale::setDefault(QLocale::system());
  m_qtTexts.reset();
  m_session.reset();
}

void MainWindowFixture::UseLanguage(const QString& fileName) {
  UseLanguageFile(BundleFolder() + QLatin1Char('/') + fileName);
}

// A failed ASSERT leaves only this function, so the caller goes on with the failure recorded.
void MainWindowFixture::UseLanguageFile(const QString& path) {
  std::string problem;
  ASSERT_TRUE(m_language.Open(path, &problem)) << problem;
}

void MainWindowFixture::WriteSettings(const std::string& lines) {
  WriteViewerSettings(m_config.Path(), lines);
}

// Call CloseWindow before opening a second window: m_env is replaced here before the old m_window
// is destroyed.
CMainDialog& MainWindowFixture::OpenWindow(const QString& programDirectory) {
  const QString folder = programDirectory.isEmpty() ? BundleFolder() : programDirectory;
  m_env = std::make_unique<ViewerEnvironment>(
      ViewerEnvironment{m_language, folder, m_documents.Path(),
                        [folder] { return QString::fromStdU16String(ReadWindowTitle(folder.toStdString())); }});
  m_window = std::make_unique<CMainDialog>(*m_env);
  m_window->show();
  // The result is not checked: after a timeout the test goes on and fails at its own checks.
  m_session->ProcessUntil([&] {
    return m_window->isVisible() && m_window->windowHandle() != nullptr && m_window->windowHandle()->isExposed();
  });
  m_session->ProcessFor(100);
  return *m_window;
}

void MainWindowFixture::CloseWindow() {
  m_window.reset();
}

agentsim::Server& MainWindowFixture::StartServer(agentsim::Options options) {
  if (options.users.empty()) {
    options.users.push_back({"demo", "demo"});
  }
  options.logToStandardError = false;
  // The assignment destroys any earlier server before Start runs, so a new one can take over the
  // same port.
  m_server = std::make_unique<agentsim::Server>(options);
  std::string error;
  EXPECT_TRUE(m_server->Start(&error)) << error;
  return *m_server;
}

// Needs StartServer first, as the port is read from the running server.
void MainWindowFixture::StoreServerSettings(int channelCount, int defaultChannel) {
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(m_server->Port()) +
                "\nusernames=demo\npassword=demo\nchannel_count=" + std::to_string(channelCount) +
                "\nTEST=" + std::to_string(defaultChannel) + "\n");
}

QPoint MainWindowFixture::WindowOrigin() const {
  return m_window != nullptr ? m_window->geometry().topLeft() : QPoint();
}

QRect MainWindowFixture::OnScreen(const LayoutRect& rect) const {
  return QRect(OnScreen(rect.left, rect.top), QSize(rect.Width(), rect.Height()));
}

bool MainWindowFixture::ClickWindow(int x, int y) {
  return m_session->Click(OnScreen(x, y));
}

void MainWindowFixture::AnswerNextMessageBox(const std::string& key, QString* text) {
  AnswerMessageBoxes({key}, [text](const QString& boxText) {
    if (text != nullptr) {
      *text = boxText;
    }
  });
}

// Returns at once; a timer does the answering from inside the box's own event loop. Its state is
// therefore shared or copied, and whatever onText refers to must live until the last box is
// answered. The timer stops only with the last key, so as many boxes must open as there are keys.
void MainWindowFixture::AnswerMessageBoxes(std::vector<std::string> keys, std::function<void(const QString&)> onText) {
  if (keys.empty()) {
    return;
  }
  auto* timer = new QTimer();
  // A QPointer turns null when its box is deleted, so a later box at the same address is not taken
  // for the answered one.
  auto answered = std::make_shared<QPointer<QMessageBox>>();
  auto next = std::make_shared<size_t>(0);
  QObject::connect(timer, &QTimer::timeout, [this, timer, keys, onText, answered, next] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box already answered may still be up until its key has been handled.
    if (box == nullptr || !box->isActiveWindow() || box == answered->data()) {
      return;
    }
    *answered = box;
    const std::string key = keys[(*next)++];
    if (*next == keys.size()) {
      timer->stop();
      timer->deleteLater();
    }
    if (onText) {
      onText(box->text());
    }
    m_session->Xdotool({"key", key});
  });
  timer->start(20);
}

int MainWindowFixture::CounterIn(const QImage& screen, const QRect& area) const {
  const std::vector<uint8_t> luma = LumaOf(screen, area);
  // The reader needs the size of the part actually on the screen, which is smaller than the area
  // when that reaches past an edge.
  const QRect clipped = area.intersected(screen.rect());
  if (luma.empty()) {
    return -1;
  }
  return agentsim::ReadFrameCounter(luma.data(), clipped.width(), clipped.height(), clipped.width());
}

QRect MainWindowFixture::PictureOnScreen() const {
  const QRect area = OnScreen(m_window->Layout().video);
  const PictureRect place = m_window->Player().Display().PictureArea();
  if (place.width <= 0 || place.height <= 0) {
    return area;
  }
  return QRect(area.topLeft() + QPoint(place.left, place.top), QSize(place.width, place.height));
}

// After a timeout the last reading is still returned, which can be -1 or `after` itself.
int MainWindowFixture::WaitForCounter(int after, int timeoutMs) {
  int counter = -1;
  m_session->ProcessUntil(
      [&] {
        counter = CounterInVideoArea();
        return counter >= 0 && counter != after;
      },
      timeoutMs);
  return counter;
}

// Each channel is compared separately: for (255, 204, 0) and tolerance 24, red 231 to 255, green
// 180 to 228 and blue 0 to 24 count. An area wholly outside the image gives 0.
int CountColour(const QImage& image, const QRect& area, QRgb colour, int tolerance) {
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (std::abs(qRed(c) - qRed(colour)) <= tolerance && std::abs(qGreen(c) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(c) - qBlue(colour)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}
