// The language file in use: one of English.rcc, SimpleChinese.rcc and TraditionalChinese.rcc in
// the program directory, a Qt binary resource file holding the language's source table. Opening it
// registers it with QResource and reads its texts and dialog templates; the shell then hands this
// object to the core as its StringTable.
//
// The language follows the user's locale (QLocale::system(): LC_ALL, LC_MESSAGES, LANG): zh_CN is
// Simplified Chinese, zh_TW Traditional Chinese, every other Chinese locale (zh_HK, zh_SG, zh_MO)
// and every other language English. A missing language file is for the caller to act on: the
// viewer ends silently.
//
// Open and Close run on one thread (the UI thread at start and exit); between them Load and Dialog
// may be called from any thread.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

#include "platform/StringTable.h"
#include "resources/LanguageTable.h"

enum class Language { kEnglish, kSimpleChinese, kTraditionalChinese };

Language LanguageForLocale(const QLocale& locale);
// "English.rcc", "SimpleChinese.rcc" or "TraditionalChinese.rcc".
QString LanguageFileName(Language language);

class LanguageFile final : public StringTable {
 public:
  // Where the table lies inside every language file.
  static constexpr const char* kTablePath = "/corvina/language/strings.tsv";

  LanguageFile() = default;
  ~LanguageFile() override;
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  // Registers the resource file at path and reads its table. False when the file is missing, is
  // not a resource file, holds no table or a malformed one (*error says which); nothing stays
  // registered then. Closes a file opened before.
  bool Open(const QString& path, std::string* error = nullptr);
  // Opens <directory>/<LanguageFileName(LanguageForLocale(locale))>.
  bool OpenForLocale(const QString& directory, const QLocale& locale = QLocale::system(), std::string* error = nullptr);
  // Unregisters the file; afterwards every text is empty.
  void Close();
  bool IsOpen() const { return !m_path.isEmpty(); }
  const QString& Path() const { return m_path; }

  // The text of that number; empty when the file lacks it or none is open.
  std::u16string Load(uint32_t id) const override;
  // The dialog template of that number, or null.
  const DialogTemplate* Dialog(uint32_t id) const;
  const LanguageTable& Table() const { return m_table; }

 private:
  QString m_path;     // the registered file; empty when none
  QString m_mapRoot;  // where its content appears below ":"
  LanguageTable m_table;
};
