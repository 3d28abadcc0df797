// corvina-player: the viewer. It takes no options of its own (Qt's own, such as -platform, pass
// through); --help describes it.
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "app/CViewerApp.h"
#include "ui/CameraMotion.h"

namespace {

constexpr char kHelp[] =
    "Usage: corvina-player\n"
    "Corvina Player: live video from an agent server, a PTZ pad, snapshots, recordings and a\n"
    "settings dialog that tests a login before it stores anything.\n"
    "\n"
    "Beside the program (the bundle folder): the language files English.rcc, SimpleChinese.rcc\n"
    "and TraditionalChinese.rcc (chosen by LC_ALL, LC_MESSAGES or LANG: zh_CN Simplified Chinese,\n"
    "zh_TW Traditional Chinese, anything else English), config.ini (the window title), the skins\n"
    "top.gif, ptz.gif and ptz_big.gif, record.xml (saved server records) and log.txt (socket send\n"
    "errors).\n"
    "Settings: $XDG_CONFIG_HOME/velmora/settings.ini (default ~/.config/velmora/settings.ini),\n"
    "the password sealed with the key in password.key beside it.\n"
    "Snapshots image-YYYYMMDD_HHMMSS.bmp and the stream dump videodata.264: the documents folder\n"
    "that $XDG_CONFIG_HOME/user-dirs.dirs names (XDG_DOCUMENTS_DIR), default ~/Documents. The\n"
    "stream dump records every video chunk received, appended across runs; it grows by the stream's\n"
    "bit rate, about 230 MB an hour at 512 kbit/s. The window's context menu switches it off and on\n"
    "(remembered as stream_dump in $XDG_CONFIG_HOME/velmora/corvina-player.ini). A second viewer on\n"
    "the same documents folder writes no dump while the first holds it open, and says so once on\n"
    "standard error.\n"
    "Recordings video-YYYYMMDD_HHMMSS.mp4 (the time of the start) go to the documents folder too:\n"
    "R, or \"Record\" in the window's context menu, starts and stops one; a red mark sits on the\n"
    "picture meanwhile. The file is finished when the recording stops, the channel changes, the\n"
    "connection ends or the viewer ends, whichever way.\n"
    "I, or \"Live figures\" in the context menu, shows what the stream really does beside what it\n"
    "declares, in the picture's bottom-left corner: pictures shown per second, picture size, bit\n"
    "rate received, decode time, arrival to screen (median and 99th percentile over 3 s), pictures\n"
    "dropped or late and reconnects since Connect (remembered as live_figures in\n"
    "corvina-player.ini).\n"
    "\n"
    "Keys, while the focus is on the window or one of its buttons (it starts on the window; not\n"
    "while the channel list, which takes the arrows itself, or a dropped list or menu has it; a\n"
    "click on the banner, the picture or the pad gives the window the focus back):\n"
    "  Up, Down      tilt the camera up, down    the camera moves while the key is held and\n"
    "  Left, Right   pan left, right             stops when it is released, when the window\n"
    "  + or =, -     zoom in, out                loses the focus or is hidden (keypad + and -\n"
    "                                            too); auto-repeat sends nothing more\n"
    "  S or *        save a snapshot, as the pad's snapshot cell\n"
    "  C             Connect\n"
    "  R             start or stop a recording\n"
    "  I             show or hide the live figures\n"
    "  1 to 9        choose channel 1 to 9, when the channel list holds it (keypad digits too)\n"
    "  F11           full screen on or off, as a tap on the picture (on a desktop)\n"
    "  G             the next layout of the video area: one picture, 2 x 2, 3 x 3, 4 x 4\n"
    "  Enter         the exit question; Escape does nothing\n"
    "The mouse wheel over the picture zooms by steps: each notch away from you zooms in, towards\n"
    "you zooms out, as a zoom command and its stop 150 ms later. Notches that come faster wait for\n"
    "their turn (up to four), and a notch while a key or a pad cell moves the camera is dropped.\n"
    "\n"
    "On a screen at most 800 pixels wide the window covers it. On a desktop it opens at 480 x 640\n"
    "(or the largest 3:4 size that fits), may be resized and maximised, and comes back at the size\n"
    "and place it had (window_geometry, window_maximized in corvina-player.ini); the picture keeps\n"
    "its proportions unless \"Stretch picture to fill\" in the context menu (picture_fill) says so.\n"
    "\n"
    "The picture is drawn into an X window: the viewer runs on Qt's xcb platform (on a Wayland\n"
    "desktop through XWayland) unless -platform NAME or QT_QPA_PLATFORM names another.\n"
    "\n"
    "Exit status: 0 after the exit question was answered Yes or after SIGINT or SIGTERM; 2 when\n"
    "no usable language file lies beside the program (nothing is shown); 3 when the language\n"
    "file has no main window.\n";

static_assert(CameraMotion::kWheelStepMs == 150 && CameraMotion::kMaxWaitingSteps == 4,
              "the help text gives the wheel's step and the notches that may wait");

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  // Blocks of 128 KiB and more (decoders' picture pools, a key picture's chunks, overlays) get
  // pages of their own, given back to the system when they are freed. By default glibc raises this
  // threshold each time such a block is freed, and from then on serves those sizes from the heaps
  // of the threads that ask, where freed pages stay resident: every round of reconnects of a
  // grid's tiles (new sessions and decoding threads) then left a few more megabytes behind. Fixed,
  // the resident memory stays where the first minute put it, for a few mappings a second.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  CViewerApp app(argc, argv);
  app.InitInstance();
  return app.ExitInstance();
}
