// Passwords at rest: the "password" value of the settings and the Password element of the record
// file hold the password sealed with a key of the user's, never in clear.
//
// The protected form is "sbx1:" followed by standard base64 of a 24-byte nonce and the
// crypto_secretbox (XSalsa20-Poly1305) sealing of the password's UTF-8. The key is 32 random bytes
// in <folder>/password.key, made on first use with mode 0600 in a folder of mode 0700. A stored
// text without the "sbx1:" prefix is a clear-text password written by an earlier version.
//
// Any thread may call these; two processes making the key at the same moment end up with one key.
// Nothing here logs or prints a password.
#pragma once

#include <QString>

#include <optional>

class PasswordProtection {
 public:
  static constexpr char kPrefix[] = "sbx1:";
  static constexpr char kKeyFileName[] = "password.key";
  static constexpr int kKeyBytes = 32;

  // Keys in <folder>/password.key.
  explicit PasswordProtection(QString keyFolder);
  // Keys in <user config folder>/velmora, beside the settings file.
  static PasswordProtection ForCurrentUser();

  // The protected form of a password, with a fresh nonce each time; makes the key when there is
  // none. A damaged key file (a regular file of another size than a key's) is set aside under a
  // new name beside it, "password.key.damaged-<time>", with one line on standard error, and a new
  // key made: passwords sealed with the old key read as empty, as they did before. Nothing when no
  // key can be made or read (then nothing must be stored).
  std::optional<QString> Protect(const QString& password) const;

  // The password of a stored text: a protected one opened with the key, any other taken as the
  // clear text of an earlier version. Nothing when a protected text cannot be opened: no key, a
  // key of someone else, a damaged text. Never makes a key.
  std::optional<QString> Open(const QString& stored) const;

  static bool IsProtected(const QString& stored);

  QString KeyFilePath() const;

 private:
  QString m_folder;
};
