/*
 * Takes the viewer from its start checks to its exit status. InitInstance opens the language file
 * and checks it for the main window template, and only then creates the QApplication and its
 * helpers as locals, which end with the call. ExitInstance comes afterwards, because the window
 * uses the language file until it is destroyed.
 */
#include "app/CViewerApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ExactWindowTitles.h"
#include "app/QtTranslations.h"
#include "app/SignalBridge.h"
#include "app/WindowTitle.h"
#include "foundation/ProgramDirectory.h"
#include "platform/StringIds.h"
#include "resources/LanguageFile.h"
#include "settings/UserFolders.h"
#include "ui/CMainDialog.h"
#include "ui/ViewerEnvironment.h"

namespace {

// Whether the command line names Qt's platform plugin (-platform NAME, or --platform NAME).
bool NamesPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// QApplication keeps a reference to argc and may remove arguments it handles, so the caller's own
// variable is held by reference and must outlive this object.
CViewerApp::CViewerApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

CViewerApp::~CViewerApp() = default;

void CViewerApp::ChoosePlatform(int argc, char** argv) {
  const char* named = std::getenv("QT_QPA_PLATFORM");
  // An empty variable counts as unset, which is why setenv is told to overwrite.
  if ((named == nullptr || *named == '\0') && !NamesPlatform(argc, argv)) {
    setenv("QT_QPA_PLATFORM", kPlatform, 1);
  }
}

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

  ChoosePlatform(m_argc, m_argv);
  QApplication application(m_argc, m_argv);
  // No display name: Qt would append it to every window title.
  QApplication::setApplicationName(QStringLiteral("corvina-player"));
  // Declared after the application, so the filter and the translations are destroyed while it
  // still exists.
  ExactWindowTitles titles;
  application.installEventFilter(&titles);
  QtTranslations qtTexts;
  qtTexts.Install(LanguageForLocale(locale));

  const std::string documents = UserDocumentsFolder();
  ViewerEnvironment env{*m_language, directory, documents,
                        [directory] { return QString::fromStdU16String(ReadWindowTitle(directory.toStdString())); }};
  {
    // The inner block destroys the window before everything it was given. The bridge, declared
    // last, goes first, so its callback cannot run on a destroyed window.
    CMainDialog window(env);
    SignalBridge signals_([&window](int) { window.EndRun(); });
    window.exec();
  }
  m_exitStatus = kExitNormal;
  return false;
}

int CViewerApp::ExitInstance() {
  if (m_language) {
    m_language->Close();
  }
  return m_exitStatus;
}
