// The viewer of a soak run or a long run: corvina-player from a bundle folder (the program
// hard-linked, its files copied into a bundle folder of its own, so that viewers side by side share
// no file beside the program), with a settings folder, a documents folder, a cache and a runtime
// folder of its own, never the user's; its standard output and error go to files, so that nothing
// it writes can fill a pipe and hold it up.
//
// Used from one thread. A viewer still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"

class ChildProcess;

struct SoakViewerSettings {
  uint16_t port = 0;  // of the server on 127.0.0.1 (user demo, password demo)
  int channels = 4;
  int defaultChannel = 0;
  bool keepReconnecting = false;
  bool streamDump = true;
  std::string language = "en_US.UTF-8";  // LANG
};

class SoakViewer {
 public:
  explicit SoakViewer(std::string bundle);
  ~SoakViewer();
  SoakViewer(const SoakViewer&) = delete;
  SoakViewer& operator=(const SoakViewer&) = delete;

  // Makes the folders, stores the settings and starts the program on the display; false with the
  // reason in *problem.
  bool Start(const std::string& display, const SoakViewerSettings& settings, std::string* problem);
  pid_t Pid() const { return m_pid; }

  // True once the program has ended (waiting up to timeoutMs); its exit status is kept: 128 + the
  // signal's number when a signal ended it.
  bool Ended(int timeoutMs);
  int ExitStatus() const { return m_exitStatus; }
  void Signal(int signal);
  // SIGKILL, and waits for the end.
  void Kill();

  // What the program wrote on standard error so far.
  std::string Errors() const;
  // The folder every file of this viewer lies below.
  const std::string& Folder() const { return m_folder.Path(); }

 private:
  const std::string m_bundle;
  TempDir m_folder;
  std::unique_ptr<ChildProcess> m_process;
  pid_t m_pid = -1;
  int m_exitStatus = -1;
};
