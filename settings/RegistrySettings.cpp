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

// Whether a write of the file can succeed now: the file can be opened for writing, and its folder
// takes the lock file and the new file that replaces it. Asked as the calling thread's own file
// access (its file-system user), as the write itself will be.
bool CanWriteNow(const QString& file) {
  const QByteArray path = file.toUtf8();
  const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  const QByteArray folder = QFileInfo(file).absolutePath().toUtf8();
  return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

RegValue RegValue::Dword(const QString& name, uint32_t value) {
  return {name, QVariant::fromValue<quint32>(value)};
}

RegValue RegValue::String(const QString& name, const QString& text) {
  return {name, QVariant(text)};
}

std::optional<RegValue> RegValue::Password(const QString& name, const QString& password) {
  const std::optional<QString> sealed = PasswordProtection::ForCurrentUser().Protect(password);
  if (!sealed) {
    return std::nullopt;
  }
  return RegValue{name, QVariant(*sealed)};
}

bool WriteRegValues(const QString& keyPath, const std::vector<RegValue>& values) {
  const QString file = OpenForWriting(keyPath);
  // A write that Qt would refuse is not begun: its values would stay in Qt's copy of the file.
  if (file.isEmpty() || !CanWriteNow(file)) {
    return false;
  }
  QSettings settings(file, QSettings::IniFormat);
  std::vector<std::optional<QVariant>> before;
  before.reserve(values.size());
  for (const RegValue& value : values) {
    before.push_back(settings.contains(value.name) ? std::optional<QVariant>(settings.value(value.name))
                                                   : std::nullopt);
    settings.setValue(value.name, value.stored);
  }
  settings.sync();
  if (settings.status() == QSettings::NoError) {
    return true;
  }
  // It failed all the same (a full disk): Qt's copy gets back what the file holds.
  for (size_t i = 0; i < values.size(); ++i) {
    if (before[i]) {
      settings.setValue(values[i].name, *before[i]);
    } else {
      settings.remove(values[i].name);
    }
  }
  return false;
}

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
  return WriteRegValues(keyPath, {RegValue::Dword(valueName, value)});
}

bool WriteRegString(const QString& keyPath, const QString& valueName, const QString& text) {
  return WriteRegValues(keyPath, {RegValue::String(valueName, text)});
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
  const std::optional<RegValue> sealed = RegValue::Password(valueName, password);
  return sealed && WriteRegValues(keyPath, {*sealed});
}
