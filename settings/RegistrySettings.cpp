#include "settings/RegistrySettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <optional>

#include "settings/PasswordProtection.h"

namespace {

// Makes the folder and its missing parents with mode 0700.
bool MakeFolder(const QString& folder) {
  const QByteArray path = folder.toUtf8();
  struct stat info {};
  if (::stat(path.constData(), &info) == 0) {
    return S_ISDIR(info.st_mode);
  }
  const int slash = folder.lastIndexOf(QLatin1Char('/'));
  if (slash > 0 && !MakeFolder(folder.left(slash))) {
    return false;
  }
  return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// Opens the key for reading, creating an empty file when there is none; empty when that fails.
QString OpenForReading(const QString& keyPath) {
  const QString file = SettingsFilePath(keyPath);
  if (file.isEmpty() || !MakeFolder(QFileInfo(file).path())) {
    return {};
  }
  // Not blocking, and only a regular file: a pipe at the path must not hold the reader up waiting
  // for a writer (QSettings would wait on it too).
  const int fd = ::open(file.toUtf8().constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    return {};
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular ? file : QString();
}

// Opens the existing key for writing; empty when there is no file.
QString OpenForWriting(const QString& keyPath) {
  const QString file = SettingsFilePath(keyPath);
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    return {};
  }
  return file;
}

// The stored text of a value, whatever its length; nothing when it is absent or not text.
std::optional<QString> ReadText(const QString& keyPath, const QString& valueName) {
  const QString file = OpenForReading(keyPath);
  if (file.isEmpty()) {
    return std::nullopt;
  }
  const QSettings settings(file, QSettings::IniFormat);
  const QVariant value = settings.value(valueName);
  // A hand-edited value with unquoted commas reads as a list; it stood as one text.
  if (value.typeId() == QMetaType::QStringList) {
    return value.toStringList().join(QLatin1Char(','));
  }
  if (!value.isValid() || !value.canConvert<QString>()) {
    return std::nullopt;
  }
  return value.toString();
}

bool WriteValue(const QString& keyPath, const QString& valueName, const QVariant& value) {
  const QString file = OpenForWriting(keyPath);
  if (file.isEmpty()) {
    return false;
  }
  QSettings settings(file, QSettings::IniFormat);
  settings.setValue(valueName, value);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace

QString UserConfigFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SettingsFilePath(const QString& keyPath) {
  const QStringList parts = keyPath.split(QLatin1Char('\\'));
  if (parts.size() != 3 || parts[0].compare(QLatin1String("software"), Qt::CaseInsensitive) != 0) {
    return {};
  }
  for (const QString& part : parts) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
        part.contains(QLatin1Char('/')) || part.contains(QChar(0))) {
      return {};
    }
  }
  const QString config = UserConfigFolder();
  if (config.isEmpty()) {
    return {};
  }
  return config + QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[2] + QLatin1String(".ini");
}

bool ReadRegDword(const QString& keyPath, const QString& valueName, uint32_t& value) {
  const std::optional<QString> text = ReadText(keyPath, valueName);
  if (!text) {
    return false;
  }
  bool ok = false;
  const uint number = text->toUInt(&ok, 10);
  if (!ok) {
    return false;
  }
  value = number;
  return true;
}

bool ReadRegString(const QString& keyPath, const QString& valueName, QString& text) {
  const std::optional<QString> stored = ReadText(keyPath, valueName);
  if (!stored || stored->size() > reg::kMaxTextChars) {
    return false;
  }
  text = *stored;
  return true;
}

bool WriteRegDword(const QString& keyPath, const QString& valueName, uint32_t value) {
  return WriteValue(keyPath, valueName, QVariant::fromValue<quint32>(value));
}

bool WriteRegString(const QString& keyPath, const QString& valueName, const QString& text) {
  return WriteValue(keyPath, valueName, QVariant(text));
}

bool ReadRegPassword(const QString& keyPath, const QString& valueName, QString& password) {
  const std::optional<QString> stored = ReadText(keyPath, valueName);
  if (!stored) {
    return false;
  }
  const std::optional<QString> clear = PasswordProtection::ForCurrentUser().Open(*stored);
  if (!clear) {
    password.clear();
    return false;
  }
  if (clear->size() > reg::kMaxTextChars) {
    return false;
  }
  password = *clear;
  return true;
}

bool WriteRegPassword(const QString& keyPath, const QString& valueName, const QString& password) {
  if (OpenForWriting(keyPath).isEmpty()) {
    return false;
  }
  const std::optional<QString> sealed = PasswordProtection::ForCurrentUser().Protect(password);
  if (!sealed) {
    return false;
  }
  return WriteValue(keyPath, valueName, QVariant(*sealed));
}
