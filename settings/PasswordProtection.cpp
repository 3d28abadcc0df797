#include "settings/PasswordProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include <array>
#include <cerrno>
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

bool ReadKey(const std::string& path, Key* key) {
  // Not blocking: a pipe at the path is refused below instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(key->size());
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
  return ok;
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

bool SodiumReady() { return sodium_init() >= 0; }

}  // namespace

PasswordProtection::PasswordProtection(QString keyFolder) : m_folder(std::move(keyFolder)) {}

PasswordProtection PasswordProtection::ForCurrentUser() {
  const QString config = UserConfigFolder();
  return PasswordProtection(config.isEmpty() ? QString() : config + QLatin1String("/velmora"));
}

QString PasswordProtection::KeyFilePath() const { return m_folder + QLatin1Char('/') + QLatin1String(kKeyFileName); }

bool PasswordProtection::IsProtected(const QString& stored) { return stored.startsWith(QLatin1String(kPrefix)); }

std::optional<QString> PasswordProtection::Protect(const QString& password) const {
  if (m_folder.isEmpty() || !SodiumReady()) {
    return std::nullopt;
  }
  const std::string folder = m_folder.toStdString();
  const std::string path = KeyFilePath().toStdString();
  KeyHolder holder;
  if (!ReadKey(path, &holder.key) && !(MakeKey(folder, path) && ReadKey(path, &holder.key))) {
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
  if (!ReadKey(KeyFilePath().toStdString(), &holder.key)) {
    return std::nullopt;
  }
  const size_t clearBytes = sealedBytes - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  QByteArray clear(static_cast<qsizetype>(clearBytes), '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealedBytes - crypto_secretbox_NONCEBYTES, sealed.data(), holder.key.data()) != 0) {
    return std::nullopt;
  }
  QString password = QString::fromUtf8(clear);
  sodium_memzero(clear.data(), static_cast<size_t>(clear.size()));
  return password;
}
