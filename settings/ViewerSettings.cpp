/*
 * Reads and writes single values under the viewer's own key. A read passes the fallback in as its
 * target, so a failed read returns it; a write first makes sure the file exists, because the write
 * routines refuse a missing one. Flags go through the number format, as 1 or 0.
 */
#include "settings/ViewerSettings.h"

#include "settings/RegistrySettings.h"

namespace {

QString Key() {
  return QString::fromLatin1(viewer::kViewerKey);
}

// A write never makes the file (as for the settings in use); a read does, with its folder.
void EnsureFile() {
  // The read is made only because opening creates the file; whether it finds a value does not
  // matter.
  uint32_t unused = 0;
  ReadRegDword(Key(), QStringLiteral("-"), unused);
}

}  // namespace

bool ReadViewerFlag(const char* name, bool fallback) {
  uint32_t value = fallback ? 1 : 0;
  ReadRegDword(Key(), QString::fromLatin1(name), value);
  return value != 0;
}

bool WriteViewerFlag(const char* name, bool value) {
  return WriteViewerNumber(name, value ? 1 : 0);
}

uint32_t ReadViewerNumber(const char* name, uint32_t fallback) {
  uint32_t value = fallback;
  ReadRegDword(Key(), QString::fromLatin1(name), value);
  return value;
}

bool WriteViewerNumber(const char* name, uint32_t value) {
  EnsureFile();
  return WriteRegDword(Key(), QString::fromLatin1(name), value);
}

QString ReadViewerText(const char* name, const QString& fallback) {
  QString value = fallback;
  ReadRegString(Key(), QString::fromLatin1(name), value);
  return value;
}

bool WriteViewerText(const char* name, const QString& value) {
  EnsureFile();
  return WriteRegString(Key(), QString::fromLatin1(name), value);
}
