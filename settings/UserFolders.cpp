/*
 * Resolves the documents path through Qt on each call, caching nothing.
 */
#include "settings/UserFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

std::string UserDocumentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) {
    return {};
  }
  // mkpath accepts a folder that already exists, so repeated calls change nothing.
  QDir().mkpath(folder);
  return folder.toStdString();
}
