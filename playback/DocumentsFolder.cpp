/*
 * Creates a folder path level by level with mkdir, then lets a final look at the disk decide the
 * result.
 */
#include "playback/DocumentsFolder.h"

#include <sys/stat.h>

#include <cerrno>

bool MakeFolder(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode);
  }
  // Make every missing parent first, from the top down.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return false;
  }
  // EEXIST also comes back when a plain file has the name, so only S_ISDIR proves success.
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
