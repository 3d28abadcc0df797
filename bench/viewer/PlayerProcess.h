// The players the viewer benchmarks watch, each a child process on the benchmark's X server: the
// viewer (corvina-player from the build's bundle folder, with settings and folders of its own,
// never the user's) and ffplay on agent-sim's raw stream. A player still running when its object
// goes is ended (SIGTERM, then SIGKILL).
//
// Every child of the benchmark (these, and the X server) is held on a leash: when
// the benchmark is interrupted (SIGINT, SIGTERM, SIGHUP) they are killed before it ends, so that
// none outlives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/viewer/XDisplayProbe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "ui/MainWindowLayout.h"

// CLOCK_MONOTONIC in nanoseconds: the clock of agent-sim's send times.
int64_t MonotonicNs();

namespace child_leash {
// Installs the signal handlers (once).
void Install();
// A child to end when the benchmark is interrupted: killed, or, for an X server, asked to end
// (SIGTERM) so that it removes its lock file.
void Hold(pid_t pid, bool xServer = false);
void Release(pid_t pid);
}  // namespace child_leash

// One player process on the leash: held from its start, released once it has ended. SpawnTimeNs is
// taken right before the process is made.
class LeashedPlayer {
 public:
  // name: how Ended names it ("ffplay").
  LeashedPlayer(std::string name, const std::string& program, const std::vector<std::string>& arguments,
                const ChildEnvironment& environment);
  LeashedPlayer(const LeashedPlayer&) = delete;
  LeashedPlayer& operator=(const LeashedPlayer&) = delete;

  bool Started() const { return m_process.Started(); }
  pid_t Pid() const { return m_process.Pid(); }
  int64_t SpawnTimeNs() const { return m_spawnNs; }
  // Empty while it runs; once it has ended by itself, how (its exit status or signal and what it
  // wrote on standard error).
  std::string Ended();
  // Ends it with SIGTERM, then SIGKILL when it is still there after timeoutMs. Its exit status
  // after SIGTERM; -1 when it had to be killed or never started.
  int Stop(int timeoutMs);

 private:
  const std::string m_name;
  const int64_t m_spawnNs;
  ChildProcess m_process;
};

struct ViewerSettings {
  uint16_t port = 0;  // 0: no server stored (an idle, unconnected viewer)
  int channelCount = 4;
  int channel = 0;  // the default channel (TEST), counted from 0
  // The desktop window's client size, at the screen's top-left corner (remembered in the viewer's
  // own settings as it opens there); 0: the device screen's window, which covers the screen.
  int windowWidth = 0;
  int windowHeight = 0;
  // The stream's picture size, for where the desktop window shows it in proportion.
  int pictureWidth = 352;
  int pictureHeight = 288;
};

class ViewerProcess {
 public:
  // Writes the settings (server 127.0.0.1, user demo, password demo in clear text as an earlier
  // version stored it) into a fresh settings folder and starts the viewer on the display, whose
  // screen is screenWidth x screenHeight (a device screen: the window covers it; a desktop screen:
  // the window at the settings' size, at the top-left corner). SpawnTimeNs is taken right before
  // the process is made.
  ViewerProcess(const std::string& display, int screenWidth, int screenHeight, const ViewerSettings& settings);
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  bool Started() const { return m_player->Started(); }
  pid_t Pid() const { return m_player->Pid(); }
  int64_t SpawnTimeNs() const { return m_player->SpawnTimeNs(); }
  const MainWindowLayout& Layout() const { return m_layout; }
  // The video rectangle, on the screen.
  ScreenRect VideoArea() const;
  // Where the picture is in it: the whole area on a device screen, its place in proportion on the
  // desktop window.
  ScreenRect PictureArea() const;
  ScreenPoint ConnectButton() const;  // its middle
  ScreenPoint ChannelList() const;    // the middle of the closed box

  // True when the screen shows the painted main window: the band's colour left and right of the
  // pad, the banner's red exit mark and the black middle.
  bool ShowsPaintedWindow(XDisplayProbe& probe) const;

  // Ends the viewer with SIGTERM, its normal teardown. Its exit status; -1 when it took longer than
  // timeoutMs (it is then killed).
  int Stop(int timeoutMs = 5000);
  // Empty while the viewer runs; once it has ended by itself, how.
  std::string Ended() { return m_player->Ended(); }

 private:
  TempDir m_config;
  TempDir m_documents;
  TempDir m_runtime;
  ViewerSettings m_settings;
  MainWindowLayout m_layout;
  std::unique_ptr<LeashedPlayer> m_player;
};

class FfplayProcess {
 public:
  // ffplay -fflags nobuffer -flags low_delay -framedrop -probesize 32 -analyzeduration 0 -f h264
  // tcp://127.0.0.1:rawPort, its window without border at `window` (the viewer's video area).
  FfplayProcess(const std::string& display, uint16_t rawPort, const ScreenRect& window);
  ~FfplayProcess();
  FfplayProcess(const FfplayProcess&) = delete;
  FfplayProcess& operator=(const FfplayProcess&) = delete;

  bool Started() const { return m_player.Started(); }
  pid_t Pid() const { return m_player.Pid(); }
  // Empty while ffplay runs; once it has ended by itself, how.
  std::string Ended() { return m_player.Ended(); }
  // Where ffplay shows a picture of that size: it keeps the picture's shape and centres it in its
  // window, as its own display rectangle rule says.
  ScreenRect PictureArea(int pictureWidth, int pictureHeight) const;
  // Ends ffplay (SIGTERM, SIGKILL after timeoutMs).
  void Stop(int timeoutMs = 3000) { m_player.Stop(timeoutMs); }

 private:
  ScreenRect m_window;
  LeashedPlayer m_player;
};
