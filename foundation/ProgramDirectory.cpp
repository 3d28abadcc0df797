/*
 * Derives the executable's folder from its /proc link, falling back to the current directory.
 */
#include "foundation/ProgramDirectory.h"

#include <unistd.h>

#include <climits>

std::string ProgramDirectory() {
  char path[PATH_MAX + 1] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) {
    return ".";
  }
  std::string full(path, static_cast<size_t>(n));
  const size_t slash = full.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // "/opt/app/viewer" gives "/opt/app", "/viewer" gives "/".
  return slash == 0 ? std::string("/") : full.substr(0, slash);
}
