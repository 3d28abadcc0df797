/*
 * Maps the language to one of two Qt catalogues, loads it into a translator the object owns and
 * installs that; the destructor takes it out again, so the object must be destroyed before the
 * application.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QtTranslations::~QtTranslations() {
  if (m_installed) {
    QCoreApplication::removeTranslator(&m_translator);
  }
}

QString QtTranslations::CatalogueName(Language language) {
  switch (language) {
    case Language::kSimpleChinese:
      return QStringLiteral("qtbase_zh_CN");
    case Language::kTraditionalChinese:
      return QStringLiteral("qtbase_zh_TW");
    case Language::kEnglish:
      break;
  }
  return {};
}

bool QtTranslations::Install(Language language) {
  if (m_installed) {
    return true;
  }
  const QString name = CatalogueName(language);
  if (name.isEmpty() || !m_translator.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  // Only success is remembered, so a later call tries again.
  m_installed = QCoreApplication::installTranslator(&m_translator);
  return m_installed;
}
