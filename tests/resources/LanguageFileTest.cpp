/*
 * Checks the language files built into the bundle folder and the choice of one by locale. A file
 * is opened by path or by locale, and from then on gives its texts and dialogs by number until it
 * is closed or another is opened in its place. The tests compare the built files with the lists of
 * numbers in StringIds.h, so a text added to the program but not to every translation fails here.
 */
#include "resources/LanguageFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/StringIds.h"
#include "tests/support/TempDir.h"

namespace {

// The macro must expand to a string literal, because QStringLiteral accepts nothing else.
const QString kBundle = QStringLiteral(CORVINA_BUNDLE_DIR);

struct LocaleCase {
  const char* locale;
  Language language;
};

class LanguageForLocaleTest : public testing::TestWithParam<LocaleCase> {};

// The locale name is streamed on failure because the compared values are bare enum values.
TEST_P(LanguageForLocaleTest, PicksTheFileOfTheLocale) {
  EXPECT_EQ(LanguageForLocale(QLocale(QString::fromLatin1(GetParam().locale))), GetParam().language)
      << GetParam().locale;
}

// Only China and Taiwan have a Chinese file of their own here: plain zh counts as Simplified,
// while Hong Kong, Singapore and Macau get English like any language without a translation. The
// names double as test names, which is why they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageForLocaleTest,
    testing::Values(LocaleCase{"zh_CN", Language::kSimpleChinese}, LocaleCase{"zh", Language::kSimpleChinese},
                    LocaleCase{"zh_TW", Language::kTraditionalChinese},
                    LocaleCase{"zh_Hant_TW", Language::kTraditionalChinese}, LocaleCase{"zh_HK", Language::kEnglish},
                    LocaleCase{"zh_SG", Language::kEnglish}, LocaleCase{"zh_MO", Language::kEnglish},
                    LocaleCase{"en_US", Language::kEnglish}, LocaleCase{"de_DE", Language::kEnglish},
                    LocaleCase{"ja_JP", Language::kEnglish}, LocaleCase{"C", Language::kEnglish}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.locale); });

TEST(LanguageFileTest, FileNames) {
  EXPECT_EQ(LanguageFileName(Language::kEnglish), QStringLiteral("English.rcc"));
  EXPECT_EQ(LanguageFileName(Language::kSimpleChinese), QStringLiteral("SimpleChinese.rcc"));
  EXPECT_EQ(LanguageFileName(Language::kTraditionalChinese), QStringLiteral("TraditionalChinese.rcc"));
}

class BuiltLanguageFileTest : public testing::TestWithParam<Language> {};

TEST_P(BuiltLanguageFileTest, ProvidesEveryTextAndDialog) {
  LanguageFile file;
  std::string error;
  // An assertion, not an expectation: with no open file each lookup below would fail and bury the
  // real error.
  ASSERT_TRUE(file.Open(kBundle + "/" + LanguageFileName(GetParam()), &error)) << error;
  for (uint32_t id : str::kAllStrings) {
    EXPECT_FALSE(file.Load(id).empty()) << "string " << id;
  }
  for (uint32_t id : str::kAllDialogs) {
    const DialogTemplate* dialog = file.Dialog(id);
    // Must stop the test on null, since the next lines read through the pointer.
    ASSERT_NE(dialog, nullptr) << "dialog " << id;
    EXPECT_FALSE(dialog->caption.empty()) << "dialog " << id;
    EXPECT_GT(dialog->width, 0);
    EXPECT_GT(dialog->height, 0);
  }
  // Nothing beyond the numbers the program uses, so a mistyped number cannot hide.
  EXPECT_EQ(file.Table().StringCount(), std::size(str::kAllStrings));
  EXPECT_EQ(file.Table().DialogCount(), std::size(str::kAllDialogs));
  // The channel prefix keeps its trailing space, so entries read "<prefix> 1".
  EXPECT_EQ(file.Load(str::kChannelPrefix).back(), u' ');
  // A number the table does not hold gives an empty text, not an error.
  EXPECT_TRUE(file.Load(1).empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltLanguageFileTest,
                         testing::Values(Language::kEnglish, Language::kSimpleChinese, Language::kTraditionalChinese),
                         [](const testing::TestParamInfo<Language>& info) {
                           // Keeps what stands before the first dot, so "English.rcc" gives the
                           // test name "English"; a dot is not allowed in a GoogleTest name.
                           return LanguageFileName(info.param).section('.', 0, 0).toStdString();
                         });

// Guards against a file built from the wrong translation: it would open and pass the completeness
// test, yet show another language's words.
TEST(LanguageFileTest, TheThreeLanguagesAreThreeTranslations) {
  LanguageFile english;
  LanguageFile simple;
  LanguageFile traditional;
  ASSERT_TRUE(english.Open(kBundle + "/English.rcc"));
  ASSERT_TRUE(simple.Open(kBundle + "/SimpleChinese.rcc"));
  ASSERT_TRUE(traditional.Open(kBundle + "/TraditionalChinese.rcc"));
  // Open at once, each file still shows its own texts.
  EXPECT_EQ(english.Load(str::kConnectButton), u"Connect");
  EXPECT_EQ(simple.Load(str::kConnectButton), u"连接");
  EXPECT_EQ(traditional.Load(str::kConnectButton), u"連線");
  // Texts that name the server, the network connection, settings or defaults use each script's
  // own words, so no text of one Chinese file equals its counterpart in the other.
  for (uint32_t id : {str::kSettingsButton, str::kConnected, str::kConnectFailed, str::kConnectionEnded,
                      str::kConnectedWaiting, str::kLoginFailed, str::kLoginFailedOrNoAnswer}) {
    // Comparing the two Chinese files finds one copied over the other; comparing with English
    // finds a text left untranslated.
    EXPECT_NE(simple.Load(id), traditional.Load(id)) << "string " << id;
    EXPECT_NE(simple.Load(id), english.Load(id)) << "string " << id;
  }
  EXPECT_NE(simple.Load(str::kConnected).find(u"服务器"), std::u16string::npos);
  EXPECT_NE(traditional.Load(str::kConnected).find(u"伺服器"), std::u16string::npos);
  // The label is reached by its offset from the first settings label, so these two checks depend
  // on the order of the label numbers.
  EXPECT_NE(simple.Load(str::kSettingsLabelFirst + 6).find(u"默认"), std::u16string::npos);
  EXPECT_NE(traditional.Load(str::kSettingsLabelFirst + 6).find(u"預設"), std::u16string::npos);
}

TEST(LanguageFileTest, OpensTheFileOfTheLocale) {
  LanguageFile file;
  ASSERT_TRUE(file.OpenForLocale(kBundle, QLocale(QStringLiteral("zh_TW"))));
  EXPECT_TRUE(file.Path().endsWith(QStringLiteral("/TraditionalChinese.rcc")));
  EXPECT_EQ(file.Load(str::kSettingsButton), u"設定");
  // Opens over the file already open, without Close; path and texts must both switch to the new
  // file.
  ASSERT_TRUE(file.OpenForLocale(kBundle, QLocale(QStringLiteral("zh_HK"))));
  EXPECT_TRUE(file.Path().endsWith(QStringLiteral("/English.rcc")));
  EXPECT_EQ(file.Load(str::kSettingsButton), u"Settings");
}

// The two failures differ in their message: a file that is not there, and one that is there but
// cannot be registered as a resource.
TEST(LanguageFileTest, MissingOrBrokenFilesDoNotOpen) {
  TempDir dir;
  WriteFileBytes(dir.File("English.rcc"), "this is not a resource file");
  LanguageFile file;
  std::string error;
  EXPECT_FALSE(file.Open(QString::fromStdString(dir.File("SimpleChinese.rcc")), &error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
  // en_GB leads to English.rcc, the one file the folder holds, so the error comes from its
  // contents and not from a missing name.
  EXPECT_FALSE(file.OpenForLocale(QString::fromStdString(dir.Path()), QLocale(QStringLiteral("en_GB")), &error));
  EXPECT_NE(error.find("not a resource file"), std::string::npos) << error;
  // After failed opens the object stays usable: it reports closed and gives empty texts.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Load(str::kConnectButton).empty());
}

TEST(LanguageFileTest, CloseEmptiesEveryText) {
  LanguageFile file;
  ASSERT_TRUE(file.Open(kBundle + "/English.rcc"));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Load(str::kConnectButton).empty());
  // A closed file answers a dialog lookup with null, where a text lookup gives an empty string.
  EXPECT_EQ(file.Dialog(str::kDialogMain), nullptr);
  // It can be opened again.
  ASSERT_TRUE(file.Open(kBundle + "/English.rcc"));
  EXPECT_EQ(file.Load(str::kConnectButton), u"Connect");
}

}  // namespace
