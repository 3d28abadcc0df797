// What the application start hands the main window: the language file in use, the folders, and the
// title reader. Tests build one over a bundle folder of their own.
#pragma once

#include <QString>

#include <functional>
#include <string>

class LanguageFile;

struct ViewerEnvironment {
  // Every text and dialog template; outlives the window.
  const LanguageFile& language;
  // Where the skins (and config.ini, through windowTitle) are found.
  QString programDirectory;
  // Where snapshots and the stream dump go.
  std::string documentsFolder;
  // The main window's title, read once during its initialisation.
  std::function<QString()> windowTitle;
};
