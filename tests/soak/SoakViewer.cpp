/*
 * Runs the viewer as a child process inside a temporary folder of its own, which holds its program
 * files, settings, documents and captured output. Start has to come first: it fills the folder,
 * writes the settings and launches the program. After that the state hangs on m_exitStatus, which
 * is negative until the end has been seen; Ended, Signal and Kill all go by it.
 */
#include "tests/soak/SoakViewer.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ChildProcess.h"

namespace {

// A link costs no copying, but it fails across file systems, for instance, and then the file is
// copied.
bool LinkOrCopy(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::create_hard_link(from, to, error);
  if (error) {
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  }
  return !error;
}

// The environment's value of a sanitizer's options with more added.
std::string SanitizerOptions(const char* name, const std::string& more) {
  // The options are joined by colons: "detect_leaks=1" becomes
  // "detect_leaks=1:intercept_strndup=0", and an unset variable gives just the added part.
  const char* own = std::getenv(name);
  std::string value = own != nullptr ? own : "";
  return value + (value.empty() ? "" : ":") + more;
}

}  // namespace

SoakViewer::SoakViewer(std::string bundle) : m_bundle(std::move(bundle)) {}

SoakViewer::~SoakViewer() {
  if (m_process && !Ended(0)) {
    Kill();
  }
}

bool SoakViewer::Start(const std::string& display, const SoakViewerSettings& settings, std::string* problem) {
  const std::string bundle = m_folder.File("bundle");
  const std::string config = m_folder.File("config");
  const std::string documents = m_folder.File("documents");
  const std::string runtime = m_folder.File("runtime");
  std::error_code error;
  for (const std::string& folder : {bundle, config + "/velmora", documents, runtime}) {
    std::filesystem::create_directories(folder, error);
  }
  ::chmod(runtime.c_str(), 0700);
  // One file that can be neither linked nor copied ends the start, before any process exists.
  for (const char* file : {"corvina-player", "English.rcc", "SimpleChinese.rcc", "TraditionalChinese.rcc", "config.ini",
                           "top.gif", "ptz.gif", "ptz_big.gif"}) {
    if (!LinkOrCopy(m_bundle + "/" + file, bundle + "/" + file)) {
      *problem = "cannot take " + m_bundle + "/" + file + " into the viewer's bundle folder";
      return false;
    }
  }
  WriteUserDirs(config, documents);
  WriteFileBytes(config + "/velmora/corvina-player.ini",
                 std::string("[General]\nkeep_reconnecting=") + (settings.keepReconnecting ? "1" : "0") +
                     "\nstream_dump=" + (settings.streamDump ? "1" : "0") + "\n");
  WriteViewerSettings(config,
                      "server=127.0.0.1\nport=" + std::to_string(settings.port) +
                          "\nusernames=demo\npassword=demo\nchannel_count=" + std::to_string(settings.channels) +
                          "\nTEST=" + std::to_string(settings.defaultChannel) + "\n");

  // XDG_CONFIG_HOME leads the viewer to the settings just written. LC_ALL and LC_MESSAGES would
  // outrank LANG, so they are given no value and the plan's language decides.
  const ChildEnvironment environment = {
      {"DISPLAY", display},
      {"HOME", m_folder.Path()},
      {"XDG_CONFIG_HOME", config},
      {"XDG_CACHE_HOME", m_folder.File("cache")},
      {"XDG_RUNTIME_DIR", runtime},
      {"XDG_DOCUMENTS_DIR", std::nullopt},
      {"LANG", settings.language},
      {"LC_ALL", std::nullopt},
      {"LC_MESSAGES", std::nullopt},
      {"QT_QPA_PLATFORM", "xcb"},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"XDG_SESSION_TYPE", std::nullopt},
      {"SDL_VIDEODRIVER", std::nullopt},
      {"SDL_AUDIODRIVER", "dummy"},
      // Qt's X11 platform copies unterminated atom names with strndup and their length, which the
      // strict string checks of a sanitizer build would report (see tests/CMakeLists.txt).
      {"ASAN_OPTIONS", SanitizerOptions("ASAN_OPTIONS", "intercept_strndup=0")},
  };
  // exec: the process id stays the program's.
  m_process = std::make_unique<ChildProcess>(
      "/bin/sh",
      std::vector<std::string>{"-c", "exec \"$0\" >\"$1\" 2>\"$2\"", bundle + "/corvina-player",
                               m_folder.File("viewer-stdout.txt"), m_folder.File("viewer-stderr.txt")},
      environment);
  // This speaks for the shell. If exec cannot run the program, the shell itself ends with 126 or
  // 127, and that shows up later through Ended.
  if (!m_process->Started()) {
    *problem = "the viewer did not start: " + m_process->StartError();
    return false;
  }
  m_pid = m_process->Pid();
  return true;
}

// Waits up to timeoutMs for the end and keeps the status once it has one, so later calls return at
// once; 0 just polls. Before Start it returns false.
bool SoakViewer::Ended(int timeoutMs) {
  if (m_exitStatus < 0 && m_process) {
    m_exitStatus = m_process->Wait(timeoutMs);
  }
  return m_exitStatus >= 0;
}

// Does nothing once the end is known, as the process id may belong to another process by then.
void SoakViewer::Signal(int signal) {
  if (m_process && m_exitStatus < 0) {
    m_process->Signal(signal);
  }
}

// Waits for the process to be gone and records 137 (128 + 9) itself, so a later Ended returns true
// without waiting again.
void SoakViewer::Kill() {
  if (m_process && m_exitStatus < 0) {
    m_process->Signal(SIGKILL);
    m_process->WaitForExit();
    m_exitStatus = 128 + SIGKILL;
  }
}

// The shell sent standard error to this file; it is complete only once the viewer has ended.
std::string SoakViewer::Errors() const {
  return ReadFileText(m_folder.File("viewer-stderr.txt"));
}
