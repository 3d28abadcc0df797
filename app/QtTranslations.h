// Qt's own texts in the language in use: the standard buttons of every message box (Yes, No, OK,
// Cancel), the context menu of every edit box and the other texts Qt's widgets draw themselves.
// They come from Qt's translations of its base module (qtbase_zh_CN.qm, qtbase_zh_TW.qm in Qt's
// translations folder, Debian package qt6-translations-l10n), chosen as the language file is:
// Simplified Chinese takes zh_CN, Traditional Chinese zh_TW, English Qt's own texts.
//
// UI thread only, while the QApplication exists.
#pragma once

#include <QString>
#include <QTranslator>

#include "resources/LanguageFile.h"

class QtTranslations {
 public:
  QtTranslations() = default;
  // Removes the translations from the application again.
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // "qtbase_zh_CN", "qtbase_zh_TW", or empty for English.
  static QString CatalogueName(Language language);

  // Loads the language's catalogue from Qt's translations folder and installs it on the
  // application. False for English, and when the catalogue is not installed: Qt's widgets then
  // keep their English texts.
  bool Install(Language language);
  bool IsInstalled() const { return m_installed; }

 private:
  QTranslator m_translator;
  bool m_installed = false;
};
