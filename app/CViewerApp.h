// The application: the first part of the viewer to run and the last to finish. It picks the
// language file for the user's locale beside the program, runs the main window as a modal dialog
// for the application's whole visible life, and releases the language file when the window has
// gone.
//
//   InitInstance: language file -> (none: end at once, no window) -> Qt's platform chosen, the
//                 application made with Qt's own texts in the language and the titles kept exact
//                 -> main window's modal run -> main window destroyed
//   ExitInstance: language file closed; the exit status
//
// Exit status: 0 after the exit question was answered Yes, or after SIGINT or SIGTERM ended the run
// through the same teardown; 2 when no usable language file lies beside the program (nothing is
// shown; a file that exists but cannot be read says so in one line on standard error); 3 when the
// language file has no main window template (102), in one line on standard error.
//
// UI thread (the process's main thread) only.
#pragma once

#include <memory>

class QApplication;
class LanguageFile;

class CViewerApp {
 public:
  static constexpr int kExitNormal = 0;
  static constexpr int kExitNoLanguageFile = 2;
  static constexpr int kExitNoMainWindow = 3;

  CViewerApp(int& argc, char** argv);
  ~CViewerApp();
  CViewerApp(const CViewerApp&) = delete;
  CViewerApp& operator=(const CViewerApp&) = delete;

  // The start sequence and the main window's modal run. Always false: the run was the
  // application's whole life.
  bool InitInstance();
  // Frees the language file; returns the exit status.
  int ExitInstance();

  // The video is drawn by SDL 1.2 into a native X window, which only Qt's xcb platform gives (on a
  // Wayland desktop through XWayland): xcb is chosen unless the user names a platform, with
  // QT_QPA_PLATFORM or -platform. Called before the QApplication is made.
  static constexpr char kPlatform[] = "xcb";
  static void ChoosePlatform(int argc, char** argv);

 private:
  int& m_argc;
  char** m_argv;
  std::unique_ptr<LanguageFile> m_language;
  int m_exitStatus = kExitNormal;
};
