// The main window: the system's one top-level window, a modal dialog over the device screen. From
// top to bottom: the banner with the channel label, the channel list and the connect and settings
// buttons; the video area; the status line; the bottom band with the PTZ pad. It owns one viewer
// session (the connection to the server, its requests and reconnects) and the player that shows
// it, the stream dump, the pointer thread, the recording, the skins and the camera's motion, which
// its pad, its keys (WindowKeys) and the wheel over the picture steer; it shows the status texts
// that any thread sends it, switches channels, records the stream (R, the context menu), shows the
// live figures on the picture (I, the context menu; LiveFigures), runs the settings dialog and asks
// before it ends.
//
// The channel list, the pad, the snapshot cell, the settings dialog's check and the status line act
// on the focused session and its player (FocusedSession, FocusedPlayer): the one picture's in
// layout 1, the focused tile's in a grid.
//
// The video area's layout (the context menu's layout entries, the G key; remembered in the
// viewer's settings, viewer::kGridLayout) is one picture (layout 1: one session and one player, as
// the window always had) or a grid of 2 x 2, 3 x 3 or 4 x 4 tiles (TileGrid), tile k on the k-th
// channel from the list's (wrapping around the server's channels; a tile beyond them is dark).
// Choosing a layout ends the sessions of the one before (off the UI thread, TileGrid) and connects
// the new one's. In a grid: the focused tile (tile 0 after every layout change) has an outline; a
// tap on another lit tile focuses it, a tap on the focused tile toggles full screen of the whole
// grid; a focus or layout change first stops a camera that the pad, a key or the wheel moves (on
// the tile that had the focus) and ends a recording; Connect connects every lit tile; the live
// figures and the recording are the focused tile's. A layout change is ignored while the settings
// dialog is open (its check works on the focused session) and once the window ends.
//
// On a device screen the window covers it, its layout computed once (MainWindowLayout::Compute). On
// a desktop it is a window of its own: placed by WindowPlacement on its first start, resizable and
// maximisable down to the 3:4 minimum, its client area and maximised state remembered in the
// viewer's settings at teardown and restored at the next start when the area still fits a screen;
// every resize lays it out anew (MainWindowLayout::ComputeDesktop) and the player's picture with
// it; F11 toggles full screen as a tap does, and full screen's end gives the window back as it
// was; the picture keeps its proportions unless the context menu's "Stretch picture to fill"
// (remembered) asks for the handheld's fill.
//
// Life (UI thread):
//   construct: initialisation in the design's order (skins, the session with its live data source,
//     layout, controls in the order 106, 104, 103, 108, 105, 107, SDL video on the video surface,
//     the player started on the session's queue and given its normal video rectangle, the pointer
//     thread, the title, the channel list)
//   exec: the modal run, the application's visible life; it ends only when the exit question is
//     answered Yes (or EndRun, for SIGINT and SIGTERM); Escape and the window manager's close
//     button never end it without the question
//   destroy: the window is gone for every other thread first (its events return at once), then a
//     recording is finished (its file named), the session is stopped (its connection thread
//     joined, its agent client closed), the pointer thread and the player stopped and joined, the
//     session deleted, then the grid's tiles and every pair handed to its ending thread ended
//     (TileGrid), SDL video stopped, the skins released
//
// Other threads reach the window only through its events (GateSessionObserver: the status texts and
// a refused login of its session, the player's status line) and the video window host (the
// player's layout requests), blocking calls onto the UI thread that return at once once the window
// is gone. A lost link is the session's own business (it makes its player's picture stale and
// paces the next start).
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/UiThreadGate.h"
#include "playback/FrameQueue.h"
#include "playback/PictureFit.h"
#include "playback/StreamDump.h"
#include "playback/VideoWindowHost.h"
#include "session/ViewerSession.h"
#include "ui/DeviceScreen.h"
#include "ui/MainWindowLayout.h"
#include "ui/SkinImages.h"
#include "ui/StoredConnection.h"
#include "ui/ViewerEnvironment.h"
#include "ui/events/GateSessionObserver.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class CameraMotion;
class LiveFigures;
class PointerEventLoop;
class PtzPad;
class RecordingControl;
class TileGrid;
class VideoPlayer;
class VideoSurface;
class WindowKeys;

class CMainDialog final : public QDialog {
 public:
  // Control ids of the design, kept as the widgets' object names ("control-106" and so on).
  static constexpr int kIdConnect = 103;
  static constexpr int kIdChannelList = 104;
  static constexpr int kIdStatusLine = 105;
  static constexpr int kIdChannelLabel = 106;
  static constexpr int kIdVideoSurface = 107;
  static constexpr int kIdSettings = 108;
  // The bottom band's fill: the design's Windows colour value 0xE6DED0, its bytes in RGB order.
  static constexpr uint32_t kBandRgb = 0xD0DEE6;
  // The highest channel count a server can report (one byte); a stored count above it is damaged.
  static constexpr uint32_t kMaxChannelCount = 255;

  // The initialisation (see above). env outlives the window.
  explicit CMainDialog(const ViewerEnvironment& env);
  // The teardown (see above).
  ~CMainDialog() override;

  // The exit question (strings 153 and 154, Yes and No): Yes ends the modal run.
  void OnOK();
  // Ends the modal run without the question, closing any dialog or message box open over it
  // (SIGINT, SIGTERM).
  void EndRun();

  void RefreshChannelList();
  void OnChannelChange(int index);
  void OnConnect();
  void OnSettings();
  void ShowAboutBox();
  // The context menu's "keep reconnecting": remembered in the viewer's settings and applied.
  void SetKeepReconnecting(bool keep);
  // The context menu's switch of the stream dump: applied at once and remembered in the viewer's
  // settings (viewer::kStreamDump), which the next start reads.
  void SetStreamDump(bool on);
  // The R key and the context menu's "Record": starts or stops the recording of the stream.
  void ToggleRecording();
  // The I key and the context menu's "Live figures": the figures on the picture on or off,
  // remembered in the viewer's settings (viewer::kLiveFigures), which the next start reads.
  void ToggleLiveFigures();
  void SetLiveFigures(bool on);
  // The desktop window's context menu entry: the picture stretched over the whole video area, or
  // in proportion; applied at once and remembered in the viewer's settings (viewer::kPictureFill).
  void SetPictureFill(bool stretch);
  // F11 on the desktop window: full screen on or off, as a tap on the picture. Nothing on a device
  // screen.
  void ToggleFullScreenByKey();

  // The video window host's half of the player's layout requests. UI thread.
  void SetFullScreenLayout(bool fullScreen);
  void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height);
  VideoWindowHost::Size ScreenSize() const;
  LabelBitmap RenderLabel(const LabelText& text, int32_t maxWidth) const;

  // The session the window's controls act on, and the player that shows it.
  ViewerSession& FocusedSession();
  VideoPlayer& FocusedPlayer();

  // The video area's layout: the side of its grid (1: one picture). SetGridSide is what the context
  // menu's entries and the G key call; a side outside 1 to 4 is taken as 1.
  int GridSide() const { return m_gridSide; }
  void SetGridSide(int side);
  // The tiles (one in layout 1): the focused one, how many, the channel each shows (from 1; 0 for
  // a dark tile), its rectangle in the video surface's coordinates as the surface is now (the
  // tile's frame included), and its session and player (null for a dark tile).
  int FocusedTile() const { return m_gridSide > 1 ? m_focusedTile : 0; }
  int TileCount() const { return m_gridSide * m_gridSide; }
  int TileChannel(int k) const;
  PictureRect TileRect(int k) const;
  ViewerSession* TileSession(int k);
  VideoPlayer* TilePlayer(int k);

  // For the tests and the desktop features: the layout, the parts, the status line's text.
  const MainWindowLayout& Layout() const { return m_layout; }
  const DeviceScreen& Screen() const { return m_deviceScreen; }
  // True for the desktop window (a primary screen wider than a device screen).
  bool IsDesktopWindow() const { return m_desktop; }
  QString StatusText() const;
  // The window's events, as its session and player tell them (any thread).
  GateSessionObserver& Events() { return m_events; }
  ViewerSession& Session() { return FocusedSession(); }
  VideoPlayer& Player() { return FocusedPlayer(); }
  FrameQueue& Queue() { return FocusedSession().Queue(); }
  PointerEventLoop& Pointer() { return *m_pointer; }
  PtzPad& Pad() { return *m_pad; }
  RecordingControl& Recording() { return *m_recording; }
  LiveFigures& Figures() { return *m_figures; }
  CameraMotion& Motion() { return *m_motion; }
  VideoSurface& Surface() { return *m_videoSurface; }
  QComboBox& ChannelList() { return *m_channelList; }
  const SkinImages& Skins() const { return m_skins; }
  StreamDump& Dump() { return m_streamDump; }

 protected:
  void accept() override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  class VideoHost;

  void CreateControls();
  // Puts the controls at their rectangles of the layout in force (the video surface too, unless
  // full screen is shown).
  void PlaceControls();
  // The desktop window: where it opens (the remembered client area when it still fits a screen,
  // else the first start's), the layout of a new client size (controls, pad and the player's normal
  // rectangle at once; relayout asks the player to follow at once), what is remembered at teardown.
  QRect DesktopGeometry() const;
  void ApplyDesktopLayout(const QSize& client, bool relayout);
  void RememberDesktopGeometry();
  // The events, on the UI thread: a status text; a refused live login (the login-failure message,
  // answered before the session goes on).
  void OnStatusText(const std::u16string& text);
  void OnLoginRefused();
  void ShowRecordingMark(bool on);
  void SetUpLiveFigures();
  // The camera's motion, its keys and the wheel over the picture.
  void SetUpCameraControls();
  // The layout's change (see SetGridSide); connect: the new layout's sessions are connected.
  void ApplyGridSide(int side, bool connect);
  // The one picture's session and player, made as at the window's start (the player started and
  // laid out), and their end, handed to the grid's ending thread.
  void MakeSingleSession();
  void MakeSinglePlayer();
  void RetireSinglePair();
  // A grid of side on the channels from the list's selection, with its players started.
  void BuildGrid(int side);
  // Focus on lit tile k of the grid: the camera stopped and the recording ended first.
  void FocusTile(int k);
  // Before the focus or the layout changes: a moving camera is stopped on the focused session, a
  // recording ends, the tap and the focused picture's labels go.
  void LeaveFocusedTile();
  // After it changed: the tap and the labels on the focused session and player, the channel list
  // on its channel.
  void EnterFocusedTile();
  // A press or release of the video surface (x, y in the surface).
  void OnVideoPointer(bool pressed, int x, int y);
  // The grid's tiles drawn or not (the window hidden or minimised).
  void SetTilesHidden(bool hidden);
  // The grid's full screen, asked by the pointer thread, on the UI thread.
  void ApplyGridFullScreen(bool fullScreen);
  // The tile's events, on the UI thread.
  void OnTileStatusText(int tile, const std::u16string& text);
  // Channel index (zero-based) chosen by its key: as choosing it in the list, when the list holds it.
  void ChooseChannelByKey(int index);

  const ViewerEnvironment& m_env;
  // The stream dump of this viewer, into the documents folder, one for all its sessions; the
  // settings a session's start reads.
  StreamDump m_streamDump;
  StoredConnection m_store;
  DeviceScreen m_deviceScreen;
  MainWindowLayout m_layout;
  SkinImages m_skins;
  QImage m_icon;

  // The way other threads reach this window; closed first at teardown.
  UiThreadGate m_gate;
  GateSessionObserver m_events;
  std::unique_ptr<VideoHost> m_videoHost;

  // Controls, owned by Qt as children of the window.
  QLabel* m_channelLabel = nullptr;
  QComboBox* m_channelList = nullptr;
  QPushButton* m_connectButton = nullptr;
  QPushButton* m_settingsButton = nullptr;
  QLabel* m_statusLine = nullptr;
  VideoSurface* m_videoSurface = nullptr;

  // Layout 1's session and player (none in a grid), and the grid's tiles.
  std::unique_ptr<ViewerSession> m_session;
  std::unique_ptr<VideoPlayer> m_player;
  std::unique_ptr<TileGrid> m_grid;
  int m_gridSide = 1;
  int m_focusedTile = 0;
  int m_pressTile = -1;  // the tile under the last press on the video surface
  bool m_settingsOpen = false;
  std::unique_ptr<PointerEventLoop> m_pointer;
  // The pad and the keys borrow the motion; the keys go first.
  std::unique_ptr<CameraMotion> m_motion;
  std::unique_ptr<PtzPad> m_pad;
  std::unique_ptr<RecordingControl> m_recording;
  // Reads the focused session and player; goes before them.
  std::unique_ptr<LiveFigures> m_figures;
  std::unique_ptr<WindowKeys> m_keys;
  QTimer* m_wheelStepTimer = nullptr;  // owned by Qt as a child of the window

  bool m_ending = false;
  bool m_shownOnce = false;
  // The desktop window's state: whether it is one, whether the player's full-screen layout is
  // shown, its client area when last neither maximised nor full screen, and the area and state it
  // had before full screen.
  bool m_desktop = false;
  bool m_fullScreenLayout = false;
  QRect m_normalGeometry;
  QRect m_geometryBeforeFullScreen;
  Qt::WindowStates m_stateBeforeFullScreen;
  int m_channelIndex = -1;  // the channel list's selection the last change left
};
