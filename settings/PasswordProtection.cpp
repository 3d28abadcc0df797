#include "settings/PasswordProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "settings/RegistrySettings.h"

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
static_assert(PasswordProtection::kKeyBytes == crypto_secretbox_KEYBYTES);

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// What reading the key file found.
struct KeyFile {
  enum class State { kRead, kMissing, kDamaged, kUnreadable };
  State state = State::kMissing;
  // Of a damaged file: its size and identity, so that it is the one set aside.
  off_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// A key file is damaged when it is a regular file of another size than a key's; one that cannot be
// opened or read, or is no regular file, is unreadable and left alone.
KeyFile ReadKey(const std::string& path, Key* key) {
  KeyFile found;
  // Not blocking: a pipe at the path is refused below instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    found.state = errno == ENOENT ? KeyFile::State::kMissing : KeyFile::State::kUnreadable;
    return found;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(key->size());
  found.state = ok ? KeyFile::State::kRead : KeyFile::State::kUnreadable;
  if (!ok && S_ISREG(info.st_mode)) {
    found.state = KeyFile::State::kDamaged;
    found.size = info.st_size;
    found.device = info.st_dev;
    found.inode = info.st_ino;
  }
  size_t done = 0;
  while (ok && done < key->size()) {
    const ssize_t n = ::read(fd, key->data() + done, key->size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ok = n > 0;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  if (found.state == KeyFile::State::kRead && !ok) {
    found.state = KeyFile::State::kUnreadable;
  }
  return found;
}

// Moves a damaged key file out of the way, to "password.key.damaged-<time>" beside it (never over
// another file), so that a new key can be made and the old bytes are not lost. When the file at the
// path changed meanwhile (another process made a new key already), that file is put back. One line
// on standard error says what happened. True when the path is free for a new key.
bool SetDamagedKeyAside(const std::string& path, const KeyFile& damaged) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string aside;
  bool moved = false;
  for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
    aside = path + ".damaged-" + stamp + (attempt > 0 ? "-" + std::to_string(attempt) : std::string());
    moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && errno != EEXIST) {
      return errno == ENOENT;  // gone already: another process set it aside
    }
  }
  if (!moved) {
    return false;
  }
  struct stat info {};
  if (::stat(aside.c_str(), &info) != 0 || info.st_dev != damaged.device || info.st_ino != damaged.inode) {
    ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return true;
  }
  std::fprintf(stderr,
               "password.key: %s holds %lld bytes, not a key of %d: set aside as %s and a new key made; "
               "passwords sealed with the old key read as empty\n",
               path.c_str(), static_cast<long long>(damaged.size), PasswordProtection::kKeyBytes, aside.c_str());
  return true;
}

// Makes the folder (and missing parents) with mode 0700; an existing folder of ours is narrowed to
// 0700, since it holds the key.
bool MakePrivateFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      return false;
    }
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
      return ::chmod(folder.c_str(), 0700) == 0;
    }
    return true;
  }
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(folder.substr(0, slash))) {
    return false;
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Makes a new key file atomically: written whole under a name of its own, then linked into place,
// which fails when another process got there first (its key is then the one read back).
bool MakeKey(const std::string& folder, const std::string& path) {
  if (!MakePrivateFolder(folder)) {
    return false;
  }
  std::string temp = path + ".new-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return false;
  }
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < fresh.key.size()) {
    const ssize_t n = ::write(fd, fresh.key.data() + done, fresh.key.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ok = n > 0;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  const bool linked = ok && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  return linked;
}

bool SodiumReady() {
  return sodium_init() >= 0;
}

}  // namespace

PasswordProtection::PasswordProtection(QString keyFolder) : m_folder(std::move(keyFolder)) {}

PasswordProtection PasswordProtection::ForCurrentUser() {
  const QString config = UserConfigFolder();
  return PasswordProtection(config.isEmpty() ? QString() : config + QLatin1String("/velmora"));
}

QString PasswordProtection::KeyFilePath() const {
  return m_folder + QLatin1Char('/') + QLatin1String(kKeyFileName);
}

bool PasswordProtection::IsProtected(const QString& stored) {
  return stored.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> PasswordProtection::Protect(const QString& password) const {
  if (m_folder.isEmpty() || !SodiumReady()) {
    return std::nullopt;
  }
  const std::string folder = m_folder.toStdString();
  const std::string path = KeyFilePath().toStdString();
  KeyHolder holder;
  KeyFile keyFile = ReadKey(path, &holder.key);
  if (keyFile.state == KeyFile::State::kDamaged && SetDamagedKeyAside(path, keyFile)) {
    keyFile.state = KeyFile::State::kMissing;
  }
  if (keyFile.state == KeyFile::State::kMissing && MakeKey(folder, path)) {
    keyFile = ReadKey(path, &holder.key);
  }
  if (keyFile.state != KeyFile::State::kRead) {
    return std::nullopt;
  }
  QByteArray clear = password.toUtf8();
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.constData()),
                        static_cast<unsigned long long>(clear.size()), nonce, holder.key.data());
  sodium_memzero(clear.data(), static_cast<size_t>(clear.size()));
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return QLatin1String(kPrefix) + QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> PasswordProtection::Open(const QString& stored) const {
  if (!IsProtected(stored)) {
    return stored;
  }
  if (m_folder.isEmpty() || !SodiumReady()) {
    return std::nullopt;
  }
  const QByteArray text = stored.mid(static_cast<qsizetype>(sizeof kPrefix - 1)).toLatin1();
  std::vector<unsigned char> sealed(static_cast<size_t>(text.size()) / 4 * 3 + 3);
  size_t sealedBytes = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), text.constData(), static_cast<size_t>(text.size()), nullptr,
                        &sealedBytes, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      sealedBytes < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  KeyHolder holder;
  if (ReadKey(KeyFilePath().toStdString(), &holder.key).state != KeyFile::State::kRead) {
    return std::nullopt;
  }
  const size_t clearBytes = sealedBytes - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  QByteArray clear(static_cast<qsizetype>(clearBytes), '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES, sealedBytes - crypto_secretbox_NONCEBYTES,
                                 sealed.data(), holder.key.data()) != 0) {
    return std::nullopt;
  }
  QString password = QString::fromUtf8(clear);
  sodium_memzero(clear.data(), static_cast<size_t>(clear.size()));
  return password;
}
