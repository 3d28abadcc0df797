/*
 * Runs the viewer's whole life in two calls, InitInstance and then ExitInstance. InitInstance
 * opens the language file, sets up Qt and the window's environment, and stays inside the modal
 * dialog until it ends. Each way out of it returns false and leaves the outcome in m_exitStatus,
 * which ExitInstance hands back after closing the language file.
 */
#include "app/CViewerApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <string>

#include "app/SignalBridge.h"
#include "app/WindowTitle.h"
#include "foundation/ProgramDirectory.h"
#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "resources/LanguageFile.h"
#include "settings/UserFolders.h"
#include "ui/CMainDialog.h"
#include "ui/ViewerEnvironment.h"

CViewerApp::CViewerApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

CViewerApp::~CViewerApp() = default;

bool CViewerApp::InitInstance() {
  const QString directory = QString::fromStdString(ProgramDirectory());
  // The language file is looked for before anything connects to the display: without one the
  // viewer ends at once, showing nothing.
  m_language = std::make_unique<LanguageFile>();
  const QLocale locale = QLocale::system();
  const QString path = directory + QLatin1Char('/') + LanguageFileName(LanguageForLocale(locale));
  std::string problem;
  if (!m_language->Open(path, &problem)) {
    if (QFileInfo::exists(path)) {
      std::fprintf(stderr, "corvina-player: %s\n", problem.c_str());
    }
    m_exitStatus = kExitNoLanguageFile;
    return false;
  }
  if (m_language->Dialog(str::kDialogMain) == nullptr) {
    std::fprintf(stderr, "corvina-player: %s has no main window template (%u)\n", path.toUtf8().constData(),
                 str::kDialogMain);
    m_exitStatus = kExitNoMainWindow;
    return false;
  }

  // Qt keeps referring to argc and argv, so both must outlive this object. Being local, it is
  // destroyed when InitInstance returns, after the window.
  QApplication application(m_argc, m_argv);
  QApplication::setApplicationName(QStringLiteral("corvina-player"));
  QApplication::setApplicationDisplayName(QStringLiteral("Corvina Player"));

  const std::string documents = UserDocumentsFolder();
  FrameQueue::Instance().SetDocumentsFolder(documents);
  ViewerEnvironment env{*m_language, directory, documents,
                        [directory] { return QString::fromStdU16String(ReadWindowTitle(directory.toStdString())); }};
  {
    // Declared before the bridge, so it is destroyed after it: the signal callback holds a
    // reference to this window.
    CMainDialog window(env);
    SignalBridge signals_([&window](int) { window.EndRun(); });
    window.exec();
  }
  m_exitStatus = kExitNormal;
  return false;
}

int CViewerApp::ExitInstance() {
  // The pointer is set before Open is tried, so Close also runs after a failed start.
  if (m_language) {
    m_language->Close();
  }
  return m_exitStatus;
}
