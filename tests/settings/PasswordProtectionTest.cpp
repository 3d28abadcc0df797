/*
 * Checks how passwords are sealed for storage with a key file in the user's configuration folder.
 * Protect makes the key when there is none and returns text that starts with a fixed prefix; Open
 * reverses it, or gives no value when the text or the key does not fit. Text without the prefix
 * passes through Open unchanged. The fixture supplies the folder and file paths, and several tests
 * replace the key file to see what each side does.
 */
#include "settings/PasswordProtection.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/settings/UserConfigFixture.h"

namespace {

class PasswordProtectionTest : public UserConfigFixture {};

}  // namespace

// The empty password is sealed like any other, and the last one holds characters outside ASCII, so
// the round trip covers the text encoding too.
TEST_F(PasswordProtectionTest, ProtectedPasswordsOpenAgainAndNeverShowTheClearText) {
  const PasswordProtection protection = PasswordProtection::ForCurrentUser();
  for (const QString& password :
       {QString(""), QString("s3cret-Pw!"), QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 caf\xc3\xa9")}) {
    const std::optional<QString> sealed = protection.Protect(password);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(sealed->startsWith("sbx1:")) << sealed->toStdString();
    EXPECT_TRUE(PasswordProtection::IsProtected(*sealed));
    // Skipped for the empty password, because every string contains the empty string.
    if (!password.isEmpty()) {
      EXPECT_FALSE(sealed->contains(password));
    }
    EXPECT_NE(protection.Protect(password), sealed) << "a fresh nonce every time";
    EXPECT_EQ(protection.Open(*sealed), password);
  }
}

TEST_F(PasswordProtectionTest, TheKeyIsMadeOnFirstUseReadableByItsUserOnly) {
  const PasswordProtection protection = PasswordProtection::ForCurrentUser();
  EXPECT_EQ(protection.KeyFilePath().toStdString(), KeyFile());
  // The prefix sends this text down the path that needs a key, which is what makes the next check
  // meaningful.
  EXPECT_FALSE(protection.Open("sbx1:AAAA").has_value());
  EXPECT_FALSE(FileExists(KeyFile())) << "opening never makes a key";

  ASSERT_TRUE(protection.Protect("x").has_value());
  // The key is readable and writable by its owner alone, and the folder is closed to others as
  // well.
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
  EXPECT_EQ(ReadFileBytes(KeyFile()).size(), static_cast<size_t>(PasswordProtection::kKeyBytes));
  const auto key = ReadFileBytes(KeyFile());
  ASSERT_TRUE(protection.Protect("y").has_value());
  // A second key would make whatever was sealed with the first one unreadable.
  EXPECT_EQ(ReadFileBytes(KeyFile()), key) << "the key is made once";
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ConfigFolder())) {
    (void)entry;
    ++entries;
  }
  // The key file must be the folder's single entry, so a temporary file used while making it would
  // be counted here.
  EXPECT_EQ(entries, 1) << "no half-made key file is left";
}

TEST_F(PasswordProtectionTest, AnExistingFolderIsNarrowedToItsUser) {
  std::filesystem::create_directories(ConfigFolder());
  // Starts from a folder that others may read, the state Protect has to correct and not just
  // accept.
  ASSERT_EQ(::chmod(ConfigFolder().c_str(), 0755), 0);
  ASSERT_TRUE(PasswordProtection::ForCurrentUser().Protect("x").has_value());
  EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
}

TEST_F(PasswordProtectionTest, ClearTextOfEarlierVersionsIsTakenAndDamagedTextIsNot) {
  const PasswordProtection protection = PasswordProtection::ForCurrentUser();
  EXPECT_EQ(protection.Open("plain-old"), QString("plain-old"));
  EXPECT_EQ(protection.Open(""), QString(""));
  // Capital letters make it a different prefix, so the text counts as a clear password and comes
  // back whole.
  EXPECT_EQ(protection.Open("SBX1:abc"), QString("SBX1:abc")) << "the prefix is matched exactly";

  const QString sealed = *protection.Protect("secret");
  QString flipped = sealed;
  const qsizetype middle = sealed.size() / 2;
  // Swaps one character for a different one that is still valid in the encoding, so the damage has
  // to be found by the integrity check and not by the decoder.
  flipped[middle] = flipped[middle] == QChar('A') ? QChar('B') : QChar('A');
  const QString damaged[] = {
      flipped,
      sealed.left(sealed.size() - 4),
      "sbx1:",
      "sbx1:not base64 at all!",
      "sbx1:" + QString(40, QChar(0x4E2D)),
      "sbx1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
      sealed + "=",
  };
  for (const QString& text : damaged) {
    // No value is the required answer, not an empty or garbled password, so a caller can tell
    // damage from an empty password.
    EXPECT_FALSE(protection.Open(text).has_value()) << text.toStdString();
  }

  // Another user's key.
  WriteFileBytes(KeyFile(), std::string(PasswordProtection::kKeyBytes, '\x5a'));
  // The key has the right size here, so only its contents make the opening fail.
  EXPECT_FALSE(protection.Open(sealed).has_value());
  // A key file of the wrong size opens nothing (see below for what a protection then does).
  WriteFileBytes(KeyFile(), "short");
  EXPECT_FALSE(protection.Open(sealed).has_value());
  // A pipe in place of the key is refused at once, not waited on.
  std::filesystem::remove(KeyFile());
  ASSERT_EQ(::mkfifo(KeyFile().c_str(), 0600), 0);
  EXPECT_FALSE(protection.Open(sealed).has_value());
  // Protect refuses as well: a pipe is not set aside and replaced as a damaged key file is.
  EXPECT_FALSE(protection.Protect("x").has_value());
}

// A damaged key file would otherwise count as present for good: no key made again, every password
// written from then on refused. It is set aside, a new key is made, and standard error says so.
TEST_F(PasswordProtectionTest, ADamagedKeyIsSetAsideAndANewOneMade) {
  const PasswordProtection protection = PasswordProtection::ForCurrentUser();
  // The sizes are none, too short, one byte too long and far too long, so a key of any wrong
  // length counts as damaged and no surplus is cut off.
  for (const std::string& damage : {std::string(), std::string("short"), std::string(33, 'k'), std::string(64, 'k')}) {
    SCOPED_TRACE(std::to_string(damage.size()) + " bytes");
    // Sealed with the key valid at this moment; from the second round on that is the one made as a
    // replacement in the round before.
    const QString before = *protection.Protect("sealed before");
    WriteFileBytes(KeyFile(), damage);
    // Opening only fails; the damaged file is replaced later, by Protect.
    EXPECT_FALSE(protection.Open(before).has_value());

    ::testing::internal::CaptureStderr();
    const std::optional<QString> after = protection.Protect("sealed after");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(protection.Open(*after), QString("sealed after"));
    EXPECT_FALSE(protection.Open(before).has_value()) << "sealed with the old key: reads as empty";
    EXPECT_EQ(ReadFileBytes(KeyFile()).size(), static_cast<size_t>(PasswordProtection::kKeyBytes));
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);

    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(ConfigFolder())) {
      const std::string name = entry.path().filename().string();
      // The name goes on after this prefix, so files are matched by their beginning only.
      if (name.rfind("password.key.damaged-", 0) == 0) {
        aside.push_back(entry.path().string());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    const auto kept = ReadFileBytes(aside[0]);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), damage) << "the damaged bytes are kept";
    // Exactly one line is written, and it names the file set aside so that the user can find it.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(aside[0]), std::string::npos) << said;
    EXPECT_EQ(said.find("sealed after"), std::string::npos) << "no password in the line";
    // Clears the folder for the next round, which expects to find exactly one file set aside.
    std::filesystem::remove(aside[0]);
  }
}
