// The settings in use: connection settings, channel count, default channel and three history
// lists, as named values of one key. On Linux the key "software\<organisation>\<application>" is
// the QSettings INI file <user config folder>/<organisation>/<application>.ini, group [General],
// with the value names of the key; "software\velmora\settings" is
// $XDG_CONFIG_HOME/velmora/settings.ini (by default ~/.config/velmora/settings.ini).
//
// Each routine opens the file, does one thing and closes it again; values are neither read nor
// written as a group. Any thread may call them (the UI thread and the connection thread do), one
// QSettings object per call.
//
// Every caller of a read presets its default into the target and relies on a failed read leaving
// it there: a missing file, a missing value, a value of the wrong kind, and a text of 200
// characters or more all fail.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace reg {

// The key of the settings in use and its value names.
inline constexpr char kSettingsKey[] = "software\\velmora\\settings";
inline constexpr char kUserName[] = "usernames";
inline constexpr char kPassword[] = "password";
inline constexpr char kServer[] = "server";
inline constexpr char kPort[] = "port";
inline constexpr char kChannelCount[] = "channel_count";
inline constexpr char kDefaultChannel[] = "TEST";
inline constexpr char kUserList[] = "user_list";
inline constexpr char kServerList[] = "server_list";
inline constexpr char kPortList[] = "port_list";

// A text value holds at most this many characters (UTF-16 units); a longer one is not read.
inline constexpr int kMaxTextChars = 199;

}  // namespace reg

// The user's config folder, $XDG_CONFIG_HOME or ~/.config (QStandardPaths' generic config
// location), looked up afresh at every call. This is the one place where the settings file and
// the password key are found: a test points it elsewhere by setting XDG_CONFIG_HOME. Empty when
// there is neither.
QString UserConfigFolder();

// The INI file of a key path "software\<organisation>\<application>" ("software" in any letter
// case), or an empty text for a key path of another form.
QString SettingsFilePath(const QString& keyPath);

// Reads a DWORD into value. Opening creates the file (and its folder, mode 0700) when it does not
// exist. The value is taken as a decimal unsigned 32-bit number; on any failure value is unchanged
// and the result is false.
bool ReadRegDword(const QString& keyPath, const QString& valueName, uint32_t& value);
// Reads a text into text, as above; a text of more than reg::kMaxTextChars characters fails.
bool ReadRegString(const QString& keyPath, const QString& valueName, QString& text);
// Writes a DWORD as an unsigned 32-bit number (0xFFFFFFFF is 4294967295). Never creates the file:
// without it the write fails.
bool WriteRegDword(const QString& keyPath, const QString& valueName, uint32_t value);
// Writes a text, as above.
bool WriteRegString(const QString& keyPath, const QString& valueName, const QString& text);

// One value of a write, in the form the single writes store it.
struct RegValue {
  QString name;
  QVariant stored;

  static RegValue Dword(const QString& name, uint32_t value);
  static RegValue String(const QString& name, const QString& text);
  // The password in protected form; nothing when it cannot be protected (no key can be made).
  static std::optional<RegValue> Password(const QString& name, const QString& password);
};

// Writes the values together, in one write of the file: afterwards the file holds all of them or,
// when the write fails, none (it is replaced whole, never left half-written). Never creates the
// file. Every single write above is such a write of one value.
//
// A write that fails leaves nothing behind in the process either: later reads give what the file
// holds. (Qt keeps one parsed copy of each settings file per process, shared by every QSettings of
// that path and kept after they are gone; a value set in it that could not be written would be
// read from it, and written out by a later QSettings of the path, if it stayed there.)
bool WriteRegValues(const QString& keyPath, const std::vector<RegValue>& values);

// Reads a password stored in protected form (see PasswordProtection.h). The protected text is read
// whole; the limit of reg::kMaxTextChars applies to the clear password. A value without the
// protected form is the clear password an earlier version wrote, and is taken as it stands. A
// protected value that cannot be opened (another user's key, a damaged value) sets password to
// empty and fails. Otherwise as ReadRegString.
bool ReadRegPassword(const QString& keyPath, const QString& valueName, QString& password);
// Writes a password in protected form; never writes it in clear. False, writing nothing, when the
// file does not exist or the password cannot be protected (no key can be made).
bool WriteRegPassword(const QString& keyPath, const QString& valueName, const QString& password);
