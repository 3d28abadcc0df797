#include "ui/CMainDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Logger.h"
#include "platform/MessageBoxStyle.h"
#include "platform/StringIds.h"
#include "platform/qt/QtConversions.h"
#include "platform/qt/QtMessageBox.h"
#include "playback/FrameQueue.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoPlayer.h"
#include "resources/LanguageFile.h"
#include "settings/RegistrySettings.h"
#include "settings/ViewerSettings.h"
#include "ui/AboutBox.h"
#include "ui/CameraMotion.h"
#include "ui/LabelPainter.h"
#include "ui/LiveFigures.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"
#include "ui/RecordingControl.h"
#include "ui/TileGrid.h"
#include "ui/TileLayout.h"
#include "ui/VideoSurface.h"
#include "ui/WindowKeys.h"
#include "ui/WindowPlacement.h"
#include "ui/settings/CSettingsDialog.h"

namespace {

// The font of the window and everything it opens, scaled with the device screen.
int FontPixelSize(int screenWidth) {
  return std::max(9, 10 * screenWidth / 240);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

}  // namespace

// The player's layout requests, carried onto the UI thread through the window's gate. Once the
// window is gone, or once the host's pair was retired (the layout changed), they do nothing and the
// screen is reported as the device screen.
class CMainDialog::VideoHost final : public VideoWindowHost {
 public:
  VideoHost(CMainDialog& window, UiThreadGate& gate, uint64_t windowId)
      : m_window(window),
        m_gate(gate),
        m_windowId(windowId),
        m_fallback{window.m_deviceScreen.Width(), window.m_deviceScreen.Height()} {}

  void SetFullScreenLayout(bool fullScreen) override {
    Call([&] { m_window.SetFullScreenLayout(fullScreen); });
  }
  void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Call([&] { m_window.MoveVideoWindow(left, top, width, height); });
  }
  Size ScreenSize() override {
    Size size = m_fallback;
    Call([&] { size = m_window.ScreenSize(); });
    return size;
  }
  uint64_t VideoWindowId() override { return m_windowId; }
  LabelBitmap RenderLabel(const LabelText& text, int32_t maxWidth) override {
    LabelBitmap bitmap;
    Call([&] { bitmap = m_window.RenderLabel(text, maxWidth); });
    return bitmap;
  }
  // UI thread: the player's requests are dropped from now on.
  void Retire() { m_retired.store(true); }

 private:
  void Call(const std::function<void()>& work) {
    if (m_retired.load()) {
      return;
    }
    m_gate.Call([&] {
      if (!m_retired.load()) {
        work();
      }
      return intptr_t{0};
    });
  }

  std::atomic<bool> m_retired{false};
  CMainDialog& m_window;
  UiThreadGate& m_gate;
  const uint64_t m_windowId;
  const Size m_fallback;
};

CMainDialog::CMainDialog(const ViewerEnvironment& env)
    : QDialog(nullptr),
      m_env(env),
      m_streamDump(env.documentsFolder),
      m_gate(this),
      // The one picture's events; while a grid is shown, those of a single picture that is ending
      // are dropped (the tiles have events of their own).
      m_events(m_gate, GateSessionObserver::Handlers{
                           [this](const std::u16string& text) {
                             if (m_gridSide == 1) {
                               OnStatusText(text);
                             }
                           },
                           // A lost link ends a recording, finished; the session itself makes the
                           // picture stale and paces the next start.
                           [this] {
                             if (m_recording && m_gridSide == 1) {
                               m_recording->OnLinkDown();
                             }
                           },
                           [this] {
                             if (m_gridSide == 1) {
                               OnLoginRefused();
                             }
                           },
                           {},
                           {},
                           {},
                       }) {
  // The handheld's full-screen dialog: the window covers the device screen. On a desktop it is a
  // window of its own that the user may resize and maximise.
  QScreen* primary = PrimaryScreen();
  m_deviceScreen = DeviceScreen::For(primary != nullptr ? primary->geometry() : QRect(0, 0, 240, 320));
  m_desktop = !m_deviceScreen.coversPrimaryScreen;
  if (!m_desktop) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setGeometry(m_deviceScreen.windowGeometry);
    setFixedSize(m_deviceScreen.windowGeometry.size());
  } else {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(MainWindowLayout::kDesktopMinWidth, MainWindowLayout::kDesktopMinHeight);
    m_normalGeometry = DesktopGeometry();
    setGeometry(m_normalGeometry);
    if (ReadViewerFlag(viewer::kWindowMaximized, false)) {
      setWindowState(Qt::WindowMaximized);
    }
  }
  QFont font = this->font();
  font.setPixelSize(FontPixelSize(m_deviceScreen.Width()));
  setFont(font);

  m_icon = QImage(QStringLiteral(":/corvina/app-icon.png"));
  if (!m_icon.isNull()) {
    setWindowIcon(QIcon(QPixmap::fromImage(m_icon)));
  }

  m_skins.LoadSkins(m_env.programDirectory, m_deviceScreen.Width());
  // A live viewer shows what the camera sees now: a queue that falls behind catches up. The stream
  // dump is on unless the viewer's settings switched it off.
  m_streamDump.SetEnabled(ReadViewerFlag(viewer::kStreamDump, true));
  MakeSingleSession();
  m_layout = m_desktop ? MainWindowLayout::ComputeDesktop(std::max(width(), MainWindowLayout::kDesktopMinWidth),
                                                          std::max(height(), MainWindowLayout::kDesktopMinHeight))
                       : MainWindowLayout::Compute(m_deviceScreen.Width(), m_deviceScreen.Height());
  m_motion = std::make_unique<CameraMotion>();
  m_pad = std::make_unique<PtzPad>(m_layout, *m_motion);
  // The video surface alone gets a native window; its siblings stay drawn by Qt.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  CreateControls();

  // SDL draws into the video surface's native window. Its video starts here, on the UI thread,
  // once the window id is known and before the pointer thread waits on SDL's queue.
  const uint64_t windowId = m_videoSurface->NativeWindowId();
  if (!VideoDisplay::StartSdlVideo(windowId)) {
    std::fprintf(stderr, "corvina-player: SDL video did not start; no picture can be shown\n");
  }
  MakeSinglePlayer();

  m_pointer = std::make_unique<PointerEventLoop>(*m_player);
  m_videoSurface->SetPointerHandler([this](bool pressed, int x, int y) { OnVideoPointer(pressed, x, y); });
  m_pointer->Start();

  TileGrid::Window tiles;
  tiles.gate = &m_gate;
  tiles.strings = &m_env.language;
  tiles.store = &m_store;
  tiles.videoWindowId = windowId;
  tiles.fallbackScreen = {m_deviceScreen.Width(), m_deviceScreen.Height()};
  tiles.statusText = [this](int tile, const std::u16string& text) { OnTileStatusText(tile, text); };
  tiles.linkDown = [this](int tile) {
    if (tile == m_focusedTile && m_recording) {
      m_recording->OnLinkDown();
    }
  };
  // Only the focused tile's refused login asks the user; the other tiles end their round quietly.
  tiles.loginRefused = [this](int tile) {
    if (tile == m_focusedTile) {
      OnLoginRefused();
    }
  };
  tiles.setFullScreenLayout = [this](bool fullScreen) { SetFullScreenLayout(fullScreen); };
  tiles.moveVideoWindow = [this](int32_t left, int32_t top, int32_t width, int32_t height) {
    MoveVideoWindow(left, top, width, height);
  };
  tiles.screenSize = [this] { return ScreenSize(); };
  tiles.renderLabel = [this](const LabelText& text, int32_t maxWidth) { return RenderLabel(text, maxWidth); };
  m_grid = std::make_unique<TileGrid>(std::move(tiles));

  PtzPad::Actions actions;
  actions.showStatus = [this](uint32_t id) { OnStatusText(m_env.language.Load(id)); };
  actions.showStatusWith = [this](uint32_t id, const std::string& argument) {
    const QString text = LabelPainter::FillArguments(Text(m_env.language, id), {QString::fromStdString(argument)});
    OnStatusText(text.toStdU16String());
  };
  actions.saveSnapshot = [this] { return FocusedPlayer().SaveSnapshot(); };
  actions.exitQuestion = [this] { OnOK(); };
  actions.repaintPad = [this] { update(ToQRect(m_layout.pad)); };
  m_pad->SetActions(std::move(actions));
  SetUpCameraControls();

  // The recording sees the stream as the frame queue stores it: every chunk, before the queue's
  // catch-up, and every Clear (the end of a stream).
  m_recording =
      std::make_unique<RecordingControl>(m_env.language, m_env.documentsFolder,
                                         RecordingControl::Hooks{
                                             [this](const std::u16string& text) { OnStatusText(text); },
                                             [this](bool on) { ShowRecordingMark(on); },
                                             [this](std::function<void()> work) { m_gate.Post(std::move(work)); },
                                         });
  m_session->Queue().SetChunkTap(&m_recording->Tap());
  SetUpLiveFigures();

  setWindowTitle(m_env.windowTitle ? m_env.windowTitle() : QString());
  RefreshChannelList();
  // A grid remembered from the last run is laid out at once; like the one picture, it connects
  // when asked to.
  const int side = ValidGridSide(ReadViewerNumber(viewer::kGridLayout, 1));
  if (side > 1) {
    ApplyGridSide(side, false);
  }
  // Brought to the foreground, with the keyboard, once it is on screen (showEvent).
}

void CMainDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetTilesHidden(isMinimized());
  if (!m_shownOnce) {
    m_shownOnce = true;
    raise();
    activateWindow();
    // The keyboard starts on the window itself, where the camera keys act.
    setFocus(Qt::ActiveWindowFocusReason);
  }
}

CMainDialog::~CMainDialog() {
  // From here on the window is gone for every other thread: their messages and layout requests
  // return at once, so none of the threads waited for below can wait for this one.
  m_gate.Close();
  m_figures.reset();
  if (m_desktop) {
    RememberDesktopGeometry();
  }
  FocusedSession().Queue().SetChunkTap(nullptr);
  m_recording->Finish();
  if (m_session != nullptr) {
    m_session->Stop();
  }
  m_skins.Release();
  m_pointer->Stop();
  if (m_player != nullptr) {
    m_player->SetThreadEnd();
    m_player->WaitForExit(WorkerThread::kInfinite);
  }
  m_player.reset();
  m_session.reset();
  // The grid's tiles and every pair handed to its ending thread, ended now that the gate is closed.
  m_grid.reset();
  VideoDisplay::StopSdlVideo();
}

void CMainDialog::SetUpCameraControls() {
  m_wheelStepTimer = new QTimer(this);
  m_wheelStepTimer->setSingleShot(true);
  connect(m_wheelStepTimer, &QTimer::timeout, this, [this] { m_motion->OnStepTimer(); });
  CameraMotion::Actions motion;
  motion.showStatus = [this](uint32_t id) { OnStatusText(m_env.language.Load(id)); };
  motion.sendPtzCommand = [this](uint8_t code) { FocusedSession().SendPtzCommand(code); };
  motion.startStepTimer = [this](int ms) { m_wheelStepTimer->start(ms); };
  motion.stopStepTimer = [this] { m_wheelStepTimer->stop(); };
  m_motion->SetActions(std::move(motion));

  m_videoSurface->SetWheelHandler([this](int angle) { m_motion->OnWheel(angle); });
  m_keys = std::make_unique<WindowKeys>(*this, *m_motion,
                                        WindowKeys::Hooks{
                                            [this] { m_pad->PressSnapshot(); },
                                            [this] { OnConnect(); },
                                            [this](int index) { ChooseChannelByKey(index); },
                                            [this] { ToggleRecording(); },
                                            [this] { ToggleLiveFigures(); },
                                            [this] { ToggleFullScreenByKey(); },
                                            [this] { SetGridSide(NextGridSide(m_gridSide)); },
                                        });
  // A click on the window's own area (the banner, the picture, the pad) brings the keyboard back
  // to it from the channel list.
  setFocusPolicy(Qt::ClickFocus);
}

void CMainDialog::CreateControls() {
  const LanguageFile& language = m_env.language;

  m_channelLabel = new QLabel(Text(language, str::kChannelPrefix), this);
  m_channelLabel->setObjectName(QStringLiteral("control-106"));
  m_channelLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_channelLabel->setAutoFillBackground(true);

  m_channelList = new QComboBox(this);
  m_channelList->setObjectName(QStringLiteral("control-104"));
  connect(m_channelList, &QComboBox::activated, this, &CMainDialog::OnChannelChange);
  // The session picks the channel of its automatic starts from the selection, whatever changed it.
  connect(m_channelList, &QComboBox::currentIndexChanged, this,
          [this](int index) { FocusedSession().SetSelectedChannel(index); });

  m_connectButton = new QPushButton(Text(language, str::kConnectButton), this);
  m_connectButton->setObjectName(QStringLiteral("control-103"));
  connect(m_connectButton, &QPushButton::clicked, this, &CMainDialog::OnConnect);

  m_settingsButton = new QPushButton(Text(language, str::kSettingsButton), this);
  m_settingsButton->setObjectName(QStringLiteral("control-108"));
  connect(m_settingsButton, &QPushButton::clicked, this, &CMainDialog::OnSettings);

  // Red text at the top-left, on the dialog's own background.
  m_statusLine = new QLabel(this);
  m_statusLine->setObjectName(QStringLiteral("control-105"));
  m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_statusLine->setAutoFillBackground(true);
  QPalette statusPalette = m_statusLine->palette();
  statusPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  m_statusLine->setPalette(statusPalette);

  m_videoSurface = new VideoSurface(this);
  m_videoSurface->setObjectName(QStringLiteral("control-107"));
  PlaceControls();
}

void CMainDialog::PlaceControls() {
  m_channelLabel->setGeometry(ToQRect(m_layout.channelLabel));
  // The list's rectangle reaches down to its dropped list; the closed box is as tall as the
  // buttons beside it, and the dropped list shows as many channels as fit above the rectangle's
  // bottom.
  const LayoutRect& list = m_layout.channelList;
  const int closedHeight = m_layout.connectButton.Height();
  m_channelList->setGeometry(list.left, list.top, list.Width(), closedHeight);
  const int itemHeight = std::max(1, m_channelList->fontMetrics().height() + 2);
  m_channelList->setMaxVisibleItems(std::max(1, (list.Height() - closedHeight) / itemHeight));
  m_connectButton->setGeometry(ToQRect(m_layout.connectButton));
  m_settingsButton->setGeometry(ToQRect(m_layout.settingsButton));
  m_statusLine->setGeometry(ToQRect(m_layout.statusLine));
  if (!m_fullScreenLayout) {
    m_videoSurface->setGeometry(ToQRect(m_layout.videoSurface));
  }
}

void CMainDialog::OnStatusText(const std::u16string& text) {
  m_statusLine->setText(QString::fromStdU16String(text));
}

void CMainDialog::OnLoginRefused() {
  // The network thread that heard the refusal waits until the message is answered.
  ShowMessageBox(this, Text(m_env.language, str::kLoginFailed), QString(), mb::kOk | mb::kIconInformation);
}

QString CMainDialog::StatusText() const {
  return m_statusLine->text();
}

void CMainDialog::RefreshChannelList() {
  m_channelList->clear();
  uint32_t count = 0;
  ReadRegDword(reg::kSettingsKey, reg::kChannelCount, count);
  if (count > kMaxChannelCount) {
    std::fprintf(stderr, "corvina-player: the stored channel count %u is out of range (0 to %u); no channels listed\n",
                 count, kMaxChannelCount);
    count = 0;
  }
  // The item is the text of string 105 followed by the number (the text is never a format).
  const QString prefix = Text(m_env.language, str::kChannelPrefix);
  for (uint32_t i = 1; i <= count; ++i) {
    m_channelList->addItem(prefix + QString::number(i));
  }
  uint32_t selected = 0;
  ReadRegDword(reg::kSettingsKey, reg::kDefaultChannel, selected);
  m_channelList->setCurrentIndex(selected < count ? static_cast<int>(selected) : -1);
  m_channelIndex = m_channelList->currentIndex();
}

void CMainDialog::OnChannelChange(int index) {
  if (index == m_channelIndex) {
    return;  // the selection did not change
  }
  m_channelIndex = index;
  if (m_gridSide > 1) {
    m_grid->SetChannelIndex(m_focusedTile, index);
  }
  FocusedSession().ChangeChannel(index);
}

void CMainDialog::ChooseChannelByKey(int index) {
  if (index < 0 || index >= m_channelList->count()) {
    return;
  }
  m_channelList->setCurrentIndex(index);
  OnChannelChange(index);
}

void CMainDialog::OnConnect() {
  if (m_gridSide == 1) {
    FocusedSession().Connect();
    return;
  }
  for (int k = 0; k < m_grid->Count(); ++k) {
    if (ViewerSession* session = m_grid->Session(k)) {
      session->Connect();
    }
  }
}

void CMainDialog::OnSettings() {
  CSettingsDialog dialog(this, m_env.language);
  dialog.SetSession(&FocusedSession());
  dialog.SetProgramDirectory(m_env.programDirectory);
  m_settingsOpen = true;
  const bool accepted = dialog.exec() == QDialog::Accepted && !m_ending;
  m_settingsOpen = false;
  if (accepted) {
    RefreshChannelList();
  }
  FocusedSession().SettingsClosed();
  if (accepted) {
    if (m_gridSide > 1) {
      // The server or its channel count may have changed: the grid is made anew on them.
      ApplyGridSide(m_gridSide, true);
    }
  }
}

void CMainDialog::ShowAboutBox() {
  AboutBox box(this, m_env.language);
  box.exec();
}

void CMainDialog::OnOK() {
  if (m_ending) {
    return;
  }
  const int answer = ShowMessageBox(this, Text(m_env.language, str::kExitQuestion),
                                    Text(m_env.language, str::kExitCaption), mb::kYesNo | mb::kIconInformation);
  if (answer == mb::kAnswerYes) {
    m_ending = true;
    done(QDialog::Accepted);
  }
}

void CMainDialog::EndRun() {
  m_ending = true;
  // A menu or a dropped list runs a loop of its own that would hold the end back.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog != this && dialog->isVisible()) {
      dialog->done(QDialog::Rejected);
    }
  }
  done(QDialog::Accepted);
}

void CMainDialog::accept() {
  OnOK();
}

void CMainDialog::keyPressEvent(QKeyEvent* event) {
  // Enter is the dialog's OK, the exit question, unless a button that has the focus takes it (the
  // dialog would otherwise press its first button, which no focus made the default).
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier) {
    const QList<QPushButton*> buttons = findChildren<QPushButton*>();
    const bool taken =
        std::any_of(buttons.begin(), buttons.end(), [](QPushButton* button) { return button->hasFocus(); });
    if (!taken) {
      OnOK();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void CMainDialog::reject() {
  // Escape and every other cancel request do nothing: only the exit question ends the window.
}

void CMainDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!m_ending) {
    OnOK();
  }
}

void CMainDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!m_skins.Banner().isNull()) {
    painter.drawImage(ToQRect(m_layout.banner), m_skins.Banner());
  }
  painter.fillRect(ToQRect(m_layout.bottomBand), QColor::fromRgb(kBandRgb));
  if (!m_skins.Pad().isNull()) {
    painter.drawImage(ToQRect(m_layout.pad), m_skins.Pad());
  }
  if (m_pad->PressedCell() >= 0) {
    // The press outline: a 1-pixel red frame on the cell's rectangle, right and bottom edges
    // exclusive.
    const LayoutRect cell = m_pad->CellRect(m_pad->PressedCell());
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.left, cell.top, cell.Width() - 1, cell.Height() - 1);
  }
  painter.fillRect(ToQRect(m_layout.middle), Qt::black);
  m_videoSurface->raise();
  // While a dialog or message box of this window is open: the application icon in the middle.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this && !m_icon.isNull()) {
    const QSize icon = m_icon.size();
    painter.drawImage(QPoint((width() - icon.width() + 1) / 2, (height() - icon.height() + 1) / 2), m_icon);
  }
}

void CMainDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    m_pad->OnTapDown(at.x(), at.y());
  }
  QDialog::mousePressEvent(event);
}

void CMainDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    m_pad->OnTapUp(at.x(), at.y());
  }
  QDialog::mouseReleaseEvent(event);
}

void CMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  // Linux has no window menu for the about entry: it is the window's context menu, with the
  // viewer's own switches below it.
  QMenu menu(this);
  QAction* about = nullptr;
  const QString aboutLabel = Text(m_env.language, str::kAboutMenuEntry);
  if (!aboutLabel.isEmpty()) {
    about = menu.addAction(aboutLabel);
    menu.addSeparator();
  }
  QAction* dump = nullptr;
  const QString dumpLabel = Text(m_env.language, str::kStreamDumpMenuEntry);
  if (!dumpLabel.isEmpty()) {
    dump = menu.addAction(dumpLabel);
    dump->setCheckable(true);
    dump->setChecked(m_streamDump.IsEnabled());
  }
  QAction* record = nullptr;
  const QString recordLabel = Text(m_env.language, str::kRecordMenuEntry);
  if (!recordLabel.isEmpty()) {
    record = menu.addAction(recordLabel);
    record->setCheckable(true);
    record->setChecked(m_recording->IsRecording());
  }
  QAction* figures = nullptr;
  const QString figuresLabel = Text(m_env.language, str::kLiveFiguresMenuEntry);
  if (!figuresLabel.isEmpty()) {
    figures = menu.addAction(figuresLabel);
    figures->setCheckable(true);
    figures->setChecked(m_figures->IsOn());
  }
  QAction* stretch = nullptr;
  const QString stretchLabel = Text(m_env.language, str::kStretchPictureEntry);
  if (m_desktop && !stretchLabel.isEmpty()) {
    stretch = menu.addAction(stretchLabel);
    stretch->setCheckable(true);
    stretch->setChecked(FocusedPlayer().Display().Fit() == PictureFit::kStretch);
  }
  QAction* keepReconnecting = nullptr;
  const QString keepLabel = Text(m_env.language, str::kKeepReconnectingEntry);
  if (!keepLabel.isEmpty()) {
    keepReconnecting = menu.addAction(keepLabel);
    keepReconnecting->setCheckable(true);
    keepReconnecting->setChecked(FocusedSession().KeepReconnecting());
  }
  // The layouts of the video area, the one in force checked.
  QAction* layouts[kMaxGridSide] = {};
  const uint32_t layoutIds[kMaxGridSide] = {str::kLayoutSingleEntry, str::kLayoutGrid2Entry, str::kLayoutGrid3Entry,
                                            str::kLayoutGrid4Entry};
  bool separated = false;
  for (int side = kMinGridSide; side <= kMaxGridSide; ++side) {
    const QString label = Text(m_env.language, layoutIds[side - 1]);
    if (label.isEmpty()) {
      continue;
    }
    if (!separated && !menu.isEmpty()) {
      menu.addSeparator();
    }
    separated = true;
    layouts[side - 1] = menu.addAction(label);
    layouts[side - 1]->setCheckable(true);
    layouts[side - 1]->setChecked(side == m_gridSide);
  }
  if (menu.isEmpty()) {
    return;
  }
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == nullptr) {
    return;
  }
  for (int side = kMinGridSide; side <= kMaxGridSide; ++side) {
    if (chosen == layouts[side - 1]) {
      SetGridSide(side);
      return;
    }
  }
  if (chosen == about) {
    ShowAboutBox();
  } else if (chosen == dump) {
    SetStreamDump(dump->isChecked());
  } else if (chosen == keepReconnecting) {
    SetKeepReconnecting(keepReconnecting->isChecked());
  } else if (chosen == record) {
    ToggleRecording();
  } else if (chosen == figures) {
    SetLiveFigures(figures->isChecked());
  } else if (chosen == stretch) {
    SetPictureFill(stretch->isChecked());
  }
}

void CMainDialog::SetPictureFill(bool stretch) {
  if (!m_desktop) {
    return;  // the device screen keeps the handheld's fill
  }
  const PictureFit fit = stretch ? PictureFit::kStretch : PictureFit::kKeepAspect;
  if (m_gridSide == 1) {
    FocusedPlayer().Display().SetPictureFit(fit);
  } else {
    for (int k = 0; k < m_grid->Count(); ++k) {
      if (VideoPlayer* player = m_grid->Player(k)) {
        player->Display().SetPictureFit(fit);
      }
    }
  }
  if (!WriteViewerFlag(viewer::kPictureFill, stretch)) {
    std::fprintf(stderr, "corvina-player: the picture's fill could not be stored\n");
  }
}

void CMainDialog::ToggleFullScreenByKey() {
  if (m_desktop) {
    m_pointer->PushFullScreenKey();
  }
}

void CMainDialog::ToggleRecording() {
  m_recording->Toggle();
}

void CMainDialog::ShowRecordingMark(bool on) {
  if (!on) {
    FocusedPlayer().Display().ClearLabel(LabelLayer::kRecording);
    return;
  }
  FocusedPlayer().Display().SetLabel(LabelLayer::kRecording,
                                     LabelPainter::ToBitmap(LabelPainter::PaintRecordingMark(font())),
                                     LabelPlace::kBottomRight);
}

void CMainDialog::SetUpLiveFigures() {
  LiveFigures::Hooks hooks;
  hooks.measure = [this] {
    const int64_t now = SteadyNowNs();
    return LiveFigures::Measured{FocusedSession().MeasuredFigures(now), FocusedPlayer().MeasuredFigures(now)};
  };
  hooks.showLabel = [this](const LabelBitmap& label) {
    FocusedPlayer().Display().SetLabel(LabelLayer::kFigures, label, LiveFigures::kPlace);
  };
  hooks.areaWidth = [this] {
    int32_t width = 0;
    int32_t height = 0;
    FocusedPlayer().Display().GetOverlaySize(&width, &height);
    return width > 0 ? width : m_layout.video.Width();
  };
  m_figures = std::make_unique<LiveFigures>(m_env.language, font(), std::move(hooks));
  m_figures->SetOn(ReadViewerFlag(viewer::kLiveFigures, false));
}

void CMainDialog::ToggleLiveFigures() {
  SetLiveFigures(!m_figures->IsOn());
}

void CMainDialog::SetLiveFigures(bool on) {
  m_figures->SetOn(on);
  if (!WriteViewerFlag(viewer::kLiveFigures, on)) {
    std::fprintf(stderr, "corvina-player: the setting of the live figures could not be stored\n");
  }
}

void CMainDialog::SetStreamDump(bool on) {
  m_streamDump.SetEnabled(on);
  if (!WriteViewerFlag(viewer::kStreamDump, on)) {
    std::fprintf(stderr, "corvina-player: the stream dump's setting could not be stored\n");
  }
}

void CMainDialog::SetKeepReconnecting(bool keep) {
  if (!WriteViewerFlag(viewer::kKeepReconnecting, keep)) {
    std::fprintf(stderr, "corvina-player: the setting to keep reconnecting could not be stored\n");
  }
  if (m_gridSide == 1) {
    FocusedSession().SetKeepReconnecting(keep);
    return;
  }
  for (int k = 0; k < m_grid->Count(); ++k) {
    if (ViewerSession* session = m_grid->Session(k)) {
      session->SetKeepReconnecting(keep);
    }
  }
}

void CMainDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    m_pad->OnPointerLost();
    m_motion->OnInputLost();
  }
  if (event->type() == QEvent::WindowStateChange) {
    SetTilesHidden(isMinimized() || !isVisible());
  }
  QDialog::changeEvent(event);
}

void CMainDialog::hideEvent(QHideEvent* event) {
  m_pad->OnPointerLost();
  m_motion->OnInputLost();
  SetTilesHidden(true);
  QDialog::hideEvent(event);
}

void CMainDialog::SetFullScreenLayout(bool fullScreen) {
  QScreen* primary = PrimaryScreen();
  if (fullScreen) {
    if (m_desktop && !m_fullScreenLayout) {
      m_geometryBeforeFullScreen = geometry();
      m_stateBeforeFullScreen = windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized | Qt::WindowActive);
    }
    m_fullScreenLayout = true;
    const QRect screen = primary != nullptr ? primary->geometry() : m_deviceScreen.windowGeometry;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowState(windowState() | Qt::WindowFullScreen);
    setGeometry(screen);
  } else if (!m_desktop) {
    m_fullScreenLayout = false;
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    setGeometry(m_deviceScreen.windowGeometry);
    setFixedSize(m_deviceScreen.windowGeometry.size());
  } else if (m_fullScreenLayout) {
    // The window comes back as it was, maximised or not, laid out for that size at once (the
    // player moves the video window there next).
    m_fullScreenLayout = false;
    setWindowState(m_stateBeforeFullScreen);
    setGeometry(m_geometryBeforeFullScreen);
    setMinimumSize(MainWindowLayout::kDesktopMinWidth, MainWindowLayout::kDesktopMinHeight);
    ApplyDesktopLayout(m_geometryBeforeFullScreen.size(), false);
  } else {
    return;  // a new layout of the desktop window, not full screen: it stays as the user has it
  }
  update();
}

QRect CMainDialog::DesktopGeometry() const {
  std::vector<LayoutRect> available;
  for (QScreen* screen : QGuiApplication::screens()) {
    available.push_back(ToLayoutRect(screen->availableGeometry()));
  }
  LayoutRect remembered;
  if (WindowPlacement::Parse(ReadViewerText(viewer::kWindowGeometry, QString()).toStdString(), &remembered) &&
      WindowPlacement::Fits(remembered, available)) {
    return ToQRect(remembered);
  }
  QScreen* primary = PrimaryScreen();
  const QRect screen = primary != nullptr ? primary->availableGeometry() : m_deviceScreen.windowGeometry;
  return ToQRect(WindowPlacement::FirstStart(ToLayoutRect(screen)));
}

void CMainDialog::ApplyDesktopLayout(const QSize& client, bool relayout) {
  const MainWindowLayout layout =
      MainWindowLayout::ComputeDesktop(std::max(client.width(), MainWindowLayout::kDesktopMinWidth),
                                       std::max(client.height(), MainWindowLayout::kDesktopMinHeight));
  if (layout == m_layout) {
    return;
  }
  m_layout = layout;
  PlaceControls();
  m_pad->SetLayout(m_layout);
  for (int k = 0; k < TileCount(); ++k) {
    if (VideoPlayer* player = TilePlayer(k)) {
      player->SetNormalVideoRect(m_layout.video.left, m_layout.video.top, m_layout.video.right, m_layout.video.bottom);
      if (relayout) {
        player->RequestRelayout();
      }
    }
  }
  update();
}

void CMainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!m_desktop || m_grid == nullptr) {
    return;  // the device screen's layout is computed once
  }
  if (!m_fullScreenLayout &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0) {
    m_normalGeometry = geometry();
  }
  if (!m_fullScreenLayout) {
    ApplyDesktopLayout(event->size(), true);
  }
}

void CMainDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (m_desktop && !m_fullScreenLayout &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0) {
    m_normalGeometry = geometry();
  }
}

void CMainDialog::RememberDesktopGeometry() {
  const Qt::WindowStates state = m_fullScreenLayout ? m_stateBeforeFullScreen : windowState();
  const bool stored =
      WriteViewerText(viewer::kWindowGeometry,
                      QString::fromStdString(WindowPlacement::ToText(ToLayoutRect(m_normalGeometry)))) &&
      WriteViewerFlag(viewer::kWindowMaximized, (state & Qt::WindowMaximized) != 0);
  if (!stored) {
    std::fprintf(stderr, "corvina-player: the window's size and place could not be stored\n");
  }
}

void CMainDialog::MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) {
  m_videoSurface->setGeometry(left, top, width, height);
  m_videoSurface->raise();
  m_videoSurface->SyncWithDisplay();
}

LabelBitmap CMainDialog::RenderLabel(const LabelText& text, int32_t maxWidth) const {
  return LabelPainter::ToBitmap(LabelPainter::Paint(LabelPainter::Compose(m_env.language, text), font(), maxWidth));
}

VideoWindowHost::Size CMainDialog::ScreenSize() const {
  QScreen* primary = PrimaryScreen();
  if (primary == nullptr) {
    return {m_deviceScreen.Width(), m_deviceScreen.Height()};
  }
  return {primary->geometry().width(), primary->geometry().height()};
}

ViewerSession& CMainDialog::FocusedSession() {
  if (m_gridSide > 1) {
    if (ViewerSession* session = m_grid->Session(m_focusedTile)) {
      return *session;
    }
  }
  return *m_session;
}

VideoPlayer& CMainDialog::FocusedPlayer() {
  if (m_gridSide > 1) {
    if (VideoPlayer* player = m_grid->Player(m_focusedTile)) {
      return *player;
    }
  }
  return *m_player;
}

void CMainDialog::MakeSingleSession() {
  // A live viewer shows what the camera sees now: a queue that falls behind catches up.
  m_session = std::make_unique<ViewerSession>(m_events, m_env.language, m_store, &m_streamDump);
  m_session->Queue().SetCatchUp(true);
  m_session->SetKeepReconnecting(ReadViewerFlag(viewer::kKeepReconnecting, false));
}

void CMainDialog::MakeSinglePlayer() {
  m_videoHost = std::make_unique<VideoHost>(*this, m_gate, m_videoSurface->NativeWindowId());
  m_player = std::make_unique<VideoPlayer>(*m_videoHost, m_events, m_session->Queue());
  m_session->SetPlayer(m_player.get());
  m_player->SetDocumentsFolder(m_env.documentsFolder);
  // The desktop's picture keeps its proportions unless the user asked for the handheld's fill.
  if (m_desktop) {
    m_player->Display().SetPictureFit(ReadViewerFlag(viewer::kPictureFill, false) ? PictureFit::kStretch
                                                                                  : PictureFit::kKeepAspect);
  }
  m_player->Start();
  m_player->SetNormalVideoRect(m_layout.video.left, m_layout.video.top, m_layout.video.right, m_layout.video.bottom);
}

void CMainDialog::RetireSinglePair() {
  m_videoHost->Retire();
  m_player->Display().Retire();
  TileGrid::Pair pair;
  pair.host = std::move(m_videoHost);
  pair.session = std::move(m_session);
  pair.player = std::move(m_player);
  m_grid->Retire(std::move(pair));
}

void CMainDialog::BuildGrid(int side) {
  TileGrid::Setup setup;
  setup.side = side;
  const int count = m_channelList->count();
  const int first = m_channelList->currentIndex();
  for (int k = 0; k < side * side; ++k) {
    // Without a channel listed, tile 0 still shows what the one picture would (the first channel).
    setup.channelIndexes.push_back(count == 0 && k == 0 ? 0 : TileChannelIndex(first, k, count));
  }
  setup.dump = &m_streamDump;
  setup.keepReconnecting = ReadViewerFlag(viewer::kKeepReconnecting, false);
  setup.fit = m_desktop && !ReadViewerFlag(viewer::kPictureFill, false) ? PictureFit::kKeepAspect
                                                                        : PictureFit::kStretch;
  setup.documentsFolder = m_env.documentsFolder;
  setup.videoLeft = m_layout.video.left;
  setup.videoTop = m_layout.video.top;
  setup.videoRight = m_layout.video.right;
  setup.videoBottom = m_layout.video.bottom;
  setup.fullScreen = m_pointer->FullScreen();
  // The dark tile's label in a font that shrinks with the tiles, so that it fits a quarter's width.
  QFont small = font();
  small.setPixelSize(std::max(8, font().pixelSize() * 2 / side));
  const int labelWidth = std::max(1, m_layout.video.Width() / side - 2 * VideoDisplay::kTileBorder);
  setup.darkLabel = LabelPainter::ToBitmap(LabelPainter::Paint(
      LabelPainter::Compose(m_env.language, LabelText{str::kTileNoChannel, {}}), small, labelWidth));
  m_grid->Build(setup);
}

void CMainDialog::SetGridSide(int side) {
  const int valid = ValidGridSide(side);
  if (valid == m_gridSide) {
    return;
  }
  ApplyGridSide(valid, true);
}

void CMainDialog::ApplyGridSide(int side, bool connect) {
  if (m_ending || m_settingsOpen) {
    return;  // the settings dialog works on the focused session, which stays until it closes
  }
  LeaveFocusedTile();
  if (side == 1) {
    m_grid->Clear();
    if (m_session == nullptr) {
      MakeSingleSession();
      m_session->SetSelectedChannel(m_channelList->currentIndex());
      MakeSinglePlayer();
      if (m_pointer->FullScreen()) {
        m_player->RequestFullScreen(true);
      }
    }
    VideoPlayer* player = m_player.get();
    m_pointer->SetFullScreenTarget([player](bool fullScreen) { player->RequestFullScreen(fullScreen); });
    m_gridSide = 1;
    m_focusedTile = 0;
  } else {
    // Full screen goes to every tile of the grid in force, on the UI thread.
    m_pointer->SetFullScreenTarget(
        [this](bool fullScreen) { m_gate.Post([this, fullScreen] { ApplyGridFullScreen(fullScreen); }); });
    if (m_session != nullptr) {
      RetireSinglePair();
    }
    // The new grid starts from the list's channel, the one the focused tile showed.
    BuildGrid(side);
    m_gridSide = side;
    m_focusedTile = 0;
  }
  EnterFocusedTile();
  if (connect) {
    OnConnect();
  }
  if (!WriteViewerNumber(viewer::kGridLayout, static_cast<uint32_t>(side))) {
    std::fprintf(stderr, "corvina-player: the layout of the video area could not be stored\n");
  }
  update();
}

void CMainDialog::LeaveFocusedTile() {
  // The camera that the pad, a key or the wheel moves stops on the session that moves it, before
  // that session loses the focus or ends.
  m_pad->OnPointerLost();
  m_motion->OnInputLost();
  if (m_recording->IsRecording()) {
    m_recording->OnLinkDown();
  }
  FocusedSession().Queue().SetChunkTap(nullptr);
  VideoDisplay& display = FocusedPlayer().Display();
  display.ClearLabel(LabelLayer::kFigures);
  display.ClearLabel(LabelLayer::kRecording);
  if (display.IsTile()) {
    display.SetOutlined(false);
  }
}

void CMainDialog::EnterFocusedTile() {
  FocusedSession().Queue().SetChunkTap(&m_recording->Tap());
  VideoDisplay& display = FocusedPlayer().Display();
  if (display.IsTile()) {
    display.SetOutlined(true);
  }
  if (m_gridSide > 1) {
    const int index = m_grid->ChannelIndex(m_focusedTile);
    if (index >= 0 && index < m_channelList->count() && index != m_channelList->currentIndex()) {
      m_channelList->setCurrentIndex(index);
    }
  }
  m_channelIndex = m_channelList->currentIndex();
}

void CMainDialog::FocusTile(int k) {
  if (m_gridSide == 1 || k == m_focusedTile || m_grid->Session(k) == nullptr) {
    return;
  }
  LeaveFocusedTile();
  m_focusedTile = k;
  EnterFocusedTile();
}

void CMainDialog::OnVideoPointer(bool pressed, int x, int y) {
  if (m_gridSide == 1) {
    m_pointer->Push(pressed, x, y);
    return;
  }
  const int k = TileAt(m_gridSide, m_videoSurface->width(), m_videoSurface->height(), x, y);
  if (pressed) {
    m_pressTile = k;
    if (k == m_focusedTile) {
      m_pointer->Push(true, x, y);
    }
    return;
  }
  const int pressTile = m_pressTile;
  m_pressTile = -1;
  if (k < 0 || k != pressTile || m_grid->Session(k) == nullptr) {
    return;  // a dark tile, or a press and release on different tiles
  }
  if (k != m_focusedTile) {
    FocusTile(k);
    return;
  }
  m_pointer->Push(false, x, y);
}

void CMainDialog::ApplyGridFullScreen(bool fullScreen) {
  if (m_gridSide == 1) {
    return;
  }
  for (int k = 0; k < m_grid->Count(); ++k) {
    if (VideoPlayer* player = m_grid->Player(k)) {
      player->RequestFullScreen(fullScreen);
    }
  }
}

void CMainDialog::SetTilesHidden(bool hidden) {
  if (m_grid == nullptr || m_gridSide == 1) {
    return;
  }
  for (int k = 0; k < m_grid->Count(); ++k) {
    if (VideoPlayer* player = m_grid->Player(k)) {
      player->Display().SetHidden(hidden);
    }
  }
}

void CMainDialog::OnTileStatusText(int tile, const std::u16string& text) {
  if (m_gridSide > 1 && tile == m_focusedTile) {
    OnStatusText(text);
  }
}

int CMainDialog::TileChannel(int k) const {
  if (m_gridSide == 1) {
    return k == 0 ? std::max(0, m_channelList->currentIndex()) + 1 : 0;
  }
  const int index = m_grid->ChannelIndex(k);
  return index >= 0 ? index + 1 : 0;
}

PictureRect CMainDialog::TileRect(int k) const {
  const std::vector<::TileRect> rects = ComputeTileRects(m_gridSide, m_videoSurface->width(), m_videoSurface->height());
  if (k < 0 || static_cast<size_t>(k) >= rects.size()) {
    return PictureRect();
  }
  const ::TileRect& rect = rects[static_cast<size_t>(k)];
  return PictureRect{rect.left, rect.top, rect.width, rect.height};
}

ViewerSession* CMainDialog::TileSession(int k) {
  if (m_gridSide == 1) {
    return k == 0 ? m_session.get() : nullptr;
  }
  return m_grid->Session(k);
}

VideoPlayer* CMainDialog::TilePlayer(int k) {
  if (m_gridSide == 1) {
    return k == 0 ? m_player.get() : nullptr;
  }
  return m_grid->Player(k);
}
