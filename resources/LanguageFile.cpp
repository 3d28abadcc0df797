#include "resources/LanguageFile.h"

#include <QFile>
#include <QFileInfo>
#include <QResource>

#include <atomic>

Language LanguageForLocale(const QLocale& locale) {
  if (locale.language() != QLocale::Chinese) {
    return Language::kEnglish;
  }
  // Chinese: only mainland China and Taiwan have a language file of their own. A bare "zh" locale
  // counts as mainland China, as Qt resolves it.
  switch (locale.territory()) {
    case QLocale::China:
      return Language::kSimpleChinese;
    case QLocale::Taiwan:
      return Language::kTraditionalChinese;
    default:
      return Language::kEnglish;
  }
}

QString LanguageFileName(Language language) {
  switch (language) {
    case Language::kSimpleChinese:
      return QStringLiteral("SimpleChinese.rcc");
    case Language::kTraditionalChinese:
      return QStringLiteral("TraditionalChinese.rcc");
    case Language::kEnglish:
      break;
  }
  return QStringLiteral("English.rcc");
}

LanguageFile::~LanguageFile() {
  Close();
}

bool LanguageFile::Open(const QString& path, std::string* error) {
  Close();
  auto fail = [&](const std::string& what) {
    if (error != nullptr) {
      *error = path.toStdString() + ": " + what;
    }
    return false;
  };
  if (!QFileInfo(path).isFile()) {
    return fail("no such file");
  }
  // Every open file gets a root of its own, so that two files open at once (tests) do not hide
  // each other's table: with equal paths the file registered first would win.
  static std::atomic<int> s_nextRoot{0};
  const QString mapRoot = QStringLiteral("/corvina-language-%1").arg(s_nextRoot.fetch_add(1));
  if (!QResource::registerResource(path, mapRoot)) {
    return fail("not a resource file");
  }
  QFile table(QStringLiteral(":") + mapRoot + QString::fromLatin1(kTablePath));
  if (!table.open(QIODevice::ReadOnly)) {
    QResource::unregisterResource(path, mapRoot);
    return fail("holds no language table");
  }
  const QByteArray bytes = table.readAll();
  std::string problem;
  if (!m_table.Parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), &problem)) {
    QResource::unregisterResource(path, mapRoot);
    return fail(problem);
  }
  m_path = path;
  m_mapRoot = mapRoot;
  return true;
}

bool LanguageFile::OpenForLocale(const QString& directory, const QLocale& locale, std::string* error) {
  return Open(directory + QStringLiteral("/") + LanguageFileName(LanguageForLocale(locale)), error);
}

void LanguageFile::Close() {
  if (m_path.isEmpty()) {
    return;
  }
  QResource::unregisterResource(m_path, m_mapRoot);
  m_path.clear();
  m_mapRoot.clear();
  m_table.Parse({}, nullptr);
}

std::u16string LanguageFile::Load(uint32_t id) const {
  return m_table.String(id);
}

const DialogTemplate* LanguageFile::Dialog(uint32_t id) const {
  return m_table.Dialog(id);
}
