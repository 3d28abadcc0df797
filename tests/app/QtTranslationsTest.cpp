// Qt's own texts in the language in use: the standard buttons of the message boxes and the context
// menu of an edit box read Simplified or Traditional Chinese in zh_CN and zh_TW, English otherwise.
#include "app/QtTranslations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "tests/support/gui/GuiTestSession.h"

namespace {

// One row per language with the texts expected in it. They are UTF-8, so the test decodes them
// with fromUtf8, and they keep the "&" that marks the access key, because text() returns it too.
struct Case {
  Language language;
  const char* yes;
  const char* no;
  const char* ok;
  const char* copy;  // the edit box menu's copy entry
};

const Case kCases[] = {
    {Language::kEnglish, "&Yes", "&No", "OK", "&Copy"},
    {Language::kSimpleChinese, "\u662F(&Y)", "\u5426(&N)", "\u786E\u5B9A", "\u590D\u5236(&C)"},
    {Language::kTraditionalChinese, "\u662F(&Y)", "\u5426(&N)", "\u78BA\u5B9A", "\u8907\u88FD(&C)"},
};

// A button the box lacks gives an empty string, so the comparison fails instead of the test
// crashing.
QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which) {
  QAbstractButton* button = box.button(which);
  return button != nullptr ? button->text() : QString();
}

TEST(QtTranslationsTest, MessageBoxButtonsAndTheEditBoxMenuReadTheLanguage) {
  GuiTestSession session(240, 320);
  if (!session.Ready()) {
    GTEST_SKIP() << session.Problem();
  }
  for (const Case& c : kCases) {
    // A new object for each language; declared first in the loop body, it is destroyed after the
    // box, the edit and the menu.
    auto translations = std::make_unique<QtTranslations>();
    // Install must return false for English, which has no catalogue, and true for both Chinese
    // rows.
    EXPECT_EQ(translations->Install(c.language), c.language != Language::kEnglish)
        << QtTranslations::CatalogueName(c.language).toStdString() << " (Debian package qt6-translations-l10n)";
    // Built only after Install, because the standard buttons take their texts from the translators
    // installed at that moment.
    QMessageBox box(QMessageBox::Information, QStringLiteral("caption"), QStringLiteral("text"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    EXPECT_EQ(ButtonText(box, QMessageBox::Yes), QString::fromUtf8(c.yes));
    EXPECT_EQ(ButtonText(box, QMessageBox::No), QString::fromUtf8(c.no));
    EXPECT_EQ(ButtonText(box, QMessageBox::Ok), QString::fromUtf8(c.ok));
    QLineEdit edit;
    // The caller owns the returned menu. Declared after the edit box, it is deleted before it.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions()) {
      // For example, "&Copy\tCtrl+C" becomes "&Copy"; a separator just adds an empty entry.
      entries << action->text().section(QLatin1Char('\t'), 0, 0);  // without the shortcut
    }
    // contains compares whole entries, so the access key must match as well.
    EXPECT_TRUE(entries.contains(QString::fromUtf8(c.copy))) << entries.join(QLatin1Char('|')).toStdString();
  }
}

TEST(QtTranslationsTest, EachLanguageHasTheCatalogueOfItsLanguageFile) {
  EXPECT_EQ(QtTranslations::CatalogueName(Language::kSimpleChinese), QStringLiteral("qtbase_zh_CN"));
  EXPECT_EQ(QtTranslations::CatalogueName(Language::kTraditionalChinese), QStringLiteral("qtbase_zh_TW"));
  EXPECT_TRUE(QtTranslations::CatalogueName(Language::kEnglish).isEmpty());
}

}  // namespace
