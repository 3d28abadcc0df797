#include "settings/RegistrySettings.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QString>

#include "settings/ConnectionSettings.h"
#include "settings/PasswordProtection.h"
#include "tests/settings/UserConfigFixture.h"
#include "tests/support/UnprivilegedFiles.h"

namespace {

class RegistrySettingsTest : public UserConfigFixture {};

const QString kKey = QString::fromLatin1(reg::kSettingsKey);
// Starts with a zero byte and holds another further on, so its length has to come from sizeof less
// the terminator; taken as a C string it would be empty.
constexpr char kJunk[] = "\x00\xff\xfe[\x01=\x02\n\n=\n[[[\x00port";

}  // namespace

TEST_F(RegistrySettingsTest, TheFirstReadCreatesTheFileAndEveryReadWithoutAValueKeepsTheDefault) {
  EXPECT_FALSE(WriteRegDword(kKey, reg::kPort, 80)) << "writes never create the file";
  EXPECT_FALSE(WriteRegString(kKey, reg::kServer, "10.0.0.1"));
  EXPECT_FALSE(WriteRegPassword(kKey, reg::kPassword, "pw"));
  EXPECT_FALSE(FileExists(SettingsIni()));
  EXPECT_FALSE(FileExists(KeyFile()));

  // A preset other than zero shows that a failed read leaves the caller's variable alone instead
  // of clearing it.
  uint32_t count = 7;
  EXPECT_FALSE(ReadRegDword(kKey, reg::kChannelCount, count));
  EXPECT_EQ(count, 7u);
  EXPECT_TRUE(FileExists(SettingsIni())) << "reads create the file";
  // ModeOf gives 0xFFFF when stat fails, so a folder that was not created fails here too.
  EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
  EXPECT_EQ(SettingsFilePath(kKey).toStdString(), SettingsIni());

  QString server = "preset";
  EXPECT_FALSE(ReadRegString(kKey, reg::kServer, server));
  EXPECT_EQ(server, "preset");
  QString password = "preset";
  EXPECT_FALSE(ReadRegPassword(kKey, reg::kPassword, password));
  EXPECT_EQ(password, "preset");

  EXPECT_TRUE(WriteRegDword(kKey, reg::kPort, 80)) << "once the file exists, writes go in";
  uint32_t port = 0;
  EXPECT_TRUE(ReadRegDword(kKey, reg::kPort, port));
  EXPECT_EQ(port, 80u);
}

TEST_F(RegistrySettingsTest, DwordsAreUnsigned32BitNumbersThatSurviveARestart) {
  uint32_t ignored = 0;
  // Called only to create the file; without it the writes below would return false.
  ReadRegDword(kKey, reg::kPort, ignored);
  // The values straddle the edges: 70000 does not fit 16 bits, and 0x80000000 and up would turn
  // negative in a signed 32-bit number.
  for (uint32_t value : {0u, 1u, 65535u, 70000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(WriteRegDword(kKey, reg::kDefaultChannel, value));
    uint32_t read = 12345;
    ASSERT_TRUE(ReadRegDword(kKey, reg::kDefaultChannel, read));
    EXPECT_EQ(read, value);
  }
  // The loop's last value, 0xFFFFFFFF, must stand in the file as 4294967295 and not as -1.
  EXPECT_NE(ReadFileText(SettingsIni()).find("TEST=4294967295"), std::string::npos) << ReadFileText(SettingsIni());
  EXPECT_NE(ReadFileText(SettingsIni()).find("[General]"), std::string::npos);
}

TEST_F(RegistrySettingsTest, TextsOfTwoHundredCharactersOrMoreCountAsAbsent) {
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  // The limit counts characters, not bytes: 199 times U+4E2D is 597 bytes in UTF-8 and still
  // reads. The short texts hold characters an ini file may treat specially (separators, a leading
  // @, outer spaces) and must come back unchanged. An empty text counts as present, so it replaces
  // the default.
  struct Case {
    QString text;
    bool read;
  } const cases[] = {
      {QString(199, 'a'), true},
      {QString(200, 'a'), false},
      {QString(199, QChar(0x4E2D)), true},
      {QString(201, QChar(0x4E2D)), false},
      {"a;b;", true},
      {"a,b, c", true},
      {"@at", true},
      {" spaced ", true},
      {"", true},
  };
  for (const Case& c : cases) {
    // Writing succeeds for the long texts as well; the limit is applied when reading.
    ASSERT_TRUE(WriteRegString(kKey, reg::kServerList, c.text));
    QString read = "default";
    EXPECT_EQ(ReadRegString(kKey, reg::kServerList, read), c.read) << c.text.toStdString();
    EXPECT_EQ(read, c.read ? c.text : QString("default")) << c.text.toStdString();
  }
}

TEST_F(RegistrySettingsTest, HandEditedOrDamagedFilesGiveDefaultsAndNeverCrash) {
  uint32_t ignored = 0;
  ReadRegDword(kKey, reg::kPort, ignored);
  // Each row gives a whole file and what both reads must make of it. A refused number leaves port
  // at 0 and a refused text leaves the list empty. 4294967296 is one more than 32 bits can hold,
  // and the huge line, 1048576 characters, falls to the 200-character limit.
  struct Case {
    const char* why;
    std::string file;
    bool portRead;
    uint32_t port;
    bool listRead;
    const char* list;
  } const cases[] = {
      {"plain values", "[General]\nport=8000\nuser_list=\"a;b;\"\n", true, 8000, true, "a;b;"},
      {"unquoted semicolons start a comment", "[General]\nuser_list=a;b;\n", false, 0, true, "a"},
      {"unquoted commas", "[General]\nuser_list=p,q\n", false, 0, true, "p,q"},
      {"a negative port", "[General]\nport=-1\n", false, 0, false, ""},
      {"a port that is not a number", "[General]\nport=80x\n", false, 0, false, ""},
      {"a port past 32 bits", "[General]\nport=4294967296\n", false, 0, false, ""},
      {"a serialized value of nonsense", "[General]\nport=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5zz)\n", false, 0, false,
       ""},
      {"binary junk", std::string(kJunk, sizeof kJunk - 1), false, 0, false, ""},
      {"a huge line", "[General]\nuser_list=" + std::string(1 << 20, 'x') + "\n", false, 0, false, ""},
      {"another group only", "[Other]\nport=1\n", false, 0, false, ""},
  };
  for (const Case& c : cases) {
    // The file changes behind the settings code within one process, so each read has to reflect
    // the bytes now on disk, not those of the row before.
    WriteFileBytes(SettingsIni(), c.file);
    uint32_t port = 0;
    EXPECT_EQ(ReadRegDword(kKey, reg::kPort, port), c.portRead) << c.why;
    EXPECT_EQ(port, c.port) << c.why;
    QString list;
    EXPECT_EQ(ReadRegString(kKey, reg::kUserList, list), c.listRead) << c.why;
    EXPECT_EQ(list.toStdString(), c.list) << c.why;
  }

  // A pipe in place of the file is not waited on: reads keep their defaults, writes go nowhere.
  std::filesystem::remove(SettingsIni());
  // mkfifo fails on a name that exists, hence the removal first. A plain blocking open of a pipe
  // with no other end would hang the test.
  ASSERT_EQ(::mkfifo(SettingsIni().c_str(), 0600), 0);
  uint32_t port = 7;
  EXPECT_FALSE(ReadRegDword(kKey, reg::kPort, port));
  EXPECT_EQ(port, 7U);
  EXPECT_FALSE(WriteRegDword(kKey, reg::kPort, 80));
}

TEST_F(RegistrySettingsTest, KeyPathsNameTheirFileAndOtherFormsAreRefused) {
  EXPECT_EQ(SettingsFilePath("SOFTWARE\\velmora\\other").toStdString(), File("config/velmora/other.ini"));
  // In turn: no leading software part, too few parts, a parent folder as a part, a slash inside a
  // part, too many parts, an empty part, and nothing at all.
  for (const char* bad : {"velmora\\settings", "software\\velmora", "software\\..\\settings", "software\\a/b\\c",
                          "software\\velmora\\settings\\more", "software\\\\settings", ""}) {
    // An empty path is how a refusal shows; a read with such a key then fails and keeps the
    // caller's value.
    EXPECT_TRUE(SettingsFilePath(bad).isEmpty()) << bad;
    uint32_t value = 3;
    EXPECT_FALSE(ReadRegDword(bad, "port", value)) << bad;
    EXPECT_EQ(value, 3u);
  }
  EXPECT_FALSE(FileExists(File("config"))) << "a refused key path creates nothing";
}

TEST_F(RegistrySettingsTest, ALegacyClearPasswordIsUsedAndThenStoredProtected) {
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  WriteFileBytes(SettingsIni(), "[General]\npassword=old-Secret-42\n");
  QString password;
  ASSERT_TRUE(ReadRegPassword(kKey, reg::kPassword, password));
  EXPECT_EQ(password, "old-Secret-42");

  // Writing back the password just read is what replaces the clear line with a protected one.
  ASSERT_TRUE(WriteRegPassword(kKey, reg::kPassword, password));
  const std::string file = ReadFileText(SettingsIni());
  EXPECT_EQ(file.find("old-Secret-42"), std::string::npos) << "the clear password is gone from the file";
  EXPECT_NE(file.find("sbx1:"), std::string::npos) << file;
  QString stored;
  // The plain string read returns the stored text as it is, without opening it, so the protected
  // form can be examined.
  ASSERT_TRUE(ReadRegString(kKey, reg::kPassword, stored));
  EXPECT_TRUE(PasswordProtection::IsProtected(stored));

  QString again;
  ASSERT_TRUE(ReadRegPassword(kKey, reg::kPassword, again));
  EXPECT_EQ(again, "old-Secret-42");
}

TEST_F(RegistrySettingsTest, TheLimitAppliesToTheClearPasswordNotToItsLongerProtectedForm) {
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  // At 199 characters this is the longest password that reads back. Its protected form is longer
  // than the limit for plain texts, so the password read must measure the opened text, not the
  // stored one.
  const QString longest(199, QChar(0x4E2D));
  ASSERT_TRUE(WriteRegPassword(kKey, reg::kPassword, longest));
  QString stored;
  EXPECT_FALSE(ReadRegString(kKey, reg::kPassword, stored)) << "the protected text is past 199 characters";
  QString password;
  ASSERT_TRUE(ReadRegPassword(kKey, reg::kPassword, password));
  EXPECT_EQ(password, longest);

  // One character more is still written, but the read refuses it.
  ASSERT_TRUE(WriteRegPassword(kKey, reg::kPassword, QString(200, 'p')));
  password = "";
  EXPECT_FALSE(ReadRegPassword(kKey, reg::kPassword, password));
  EXPECT_EQ(password, "");
}

TEST_F(RegistrySettingsTest, APasswordThatCannotBeOpenedReadsAsEmpty) {
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  ASSERT_TRUE(WriteRegPassword(kKey, reg::kPassword, "secret"));
  // Another user's key: the same file opened with a key that did not seal it.
  WriteFileBytes(KeyFile(), std::string(PasswordProtection::kKeyBytes, 'k'));
  // Unlike a missing password, which leaves the preset in place, one that cannot be opened clears
  // it.
  QString password = "preset";
  EXPECT_FALSE(ReadRegPassword(kKey, reg::kPassword, password));
  EXPECT_EQ(password, "");
}

// A write the file or its folder refuses stores nothing, and leaves nothing behind in the process:
// every later read gives what the file holds, a later change of the file by hand is seen, and a
// later write that succeeds does not carry the refused values into the file.
TEST_F(RegistrySettingsTest, ARefusedWriteLeavesNothingThatLaterReadsOrWritesPickUp) {
  struct Case {
    const char* name;
    bool folder;  // the folder refuses (the file itself could be written)
  } const cases[] = {{"the file is read-only", false}, {"its folder is read-only", true}};
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  for (const Case& c : cases) {
    WriteFileBytes(SettingsIni(), "[General]\nserver=old.example\nport=80\n");
    QString server;
    ASSERT_TRUE(ReadRegString(kKey, reg::kServer, server)) << c.name;
    ASSERT_TRUE(WriteRegPassword(kKey, reg::kPassword, "pw")) << c.name;  // the key exists from here on
    const std::string stored = ReadFileText(SettingsIni());
    {
      UnprivilegedFiles asUser(Dir());
      ASSERT_TRUE(asUser.Ready()) << c.name;
      const std::string refusing = c.folder ? ConfigFolder() : SettingsIni();
      ASSERT_EQ(::chmod(refusing.c_str(), c.folder ? 0500 : 0400), 0) << c.name;

      EXPECT_FALSE(WriteRegString(kKey, reg::kServer, "new.example")) << c.name;
      CheckedValues values;
      values.values.server = u"new.example";
      values.values.userName = u"new-user";
      values.values.password = u"new-pw";
      values.values.port = u"81";
      values.values.channelCount = u"6";
      EXPECT_FALSE(StoreCheckedValues(values)) << c.name;

      EXPECT_EQ(ReadFileText(SettingsIni()), stored) << c.name;
      server.clear();
      EXPECT_TRUE(ReadRegString(kKey, reg::kServer, server)) << c.name;
      EXPECT_EQ(server, "old.example") << c.name;
      uint32_t port = 0;
      EXPECT_TRUE(ReadRegDword(kKey, reg::kPort, port)) << c.name;
      EXPECT_EQ(port, 80u) << c.name;
      QString user = "absent";
      EXPECT_FALSE(ReadRegString(kKey, reg::kUserName, user)) << c.name;
      EXPECT_EQ(user, "absent") << c.name;
      ASSERT_EQ(::chmod(refusing.c_str(), c.folder ? 0700 : 0600), 0) << c.name;
    }
    // Changed by hand: read as it now stands.
    WriteFileBytes(SettingsIni(), "[General]\nserver=hand.example\nport=82\n");
    server.clear();
    EXPECT_TRUE(ReadRegString(kKey, reg::kServer, server)) << c.name;
    EXPECT_EQ(server, "hand.example") << c.name;
    ASSERT_TRUE(WriteRegDword(kKey, reg::kChannelCount, 4)) << c.name;
    const std::string file = ReadFileText(SettingsIni());
    EXPECT_EQ(file.find("new"), std::string::npos) << c.name << ":\n" << file;
    EXPECT_NE(file.find("server=hand.example"), std::string::npos) << c.name << ":\n" << file;
  }
}

// A write that fails only once it is under way (here: no descriptor is left for the new file that
// replaces the old one, as when the system runs out of them) leaves the file as it was, and the
// process reads what the file holds.
TEST_F(RegistrySettingsTest, AWriteThatFailsUnderWayLeavesTheFileAndWhatIsReadAsTheyWere) {
  QString ignored;
  ReadRegString(kKey, reg::kServer, ignored);
  WriteFileBytes(SettingsIni(), "[General]\nserver=old.example\n");
  QString server;
  ASSERT_TRUE(ReadRegString(kKey, reg::kServer, server));
  const std::string stored = ReadFileText(SettingsIni());

  // One free descriptor number below the limit: enough to look at the file and to take its lock,
  // none left for the new file.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit kept{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
  rlimit few = kept;
  few.rlim_cur = static_cast<rlim_t>(lowestFree + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const bool written = WriteRegValues(kKey, {RegValue::String(reg::kServer, QStringLiteral("new.example")),
                                             RegValue::String(reg::kServerList, QStringLiteral("new.example;"))});
  ::setrlimit(RLIMIT_NOFILE, &kept);
  EXPECT_FALSE(written);

  EXPECT_EQ(ReadFileText(SettingsIni()), stored);
  server.clear();
  EXPECT_TRUE(ReadRegString(kKey, reg::kServer, server));
  EXPECT_EQ(server, "old.example");
  QString list = "absent";
  EXPECT_FALSE(ReadRegString(kKey, reg::kServerList, list));
  EXPECT_EQ(list, "absent");
  ASSERT_TRUE(WriteRegDword(kKey, reg::kPort, 80));
  EXPECT_EQ(ReadFileText(SettingsIni()).find("new"), std::string::npos) << ReadFileText(SettingsIni());
}
