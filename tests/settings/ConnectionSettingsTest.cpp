/*
 * Checks how the connection settings are put together from two sources: the stored user settings
 * and a saved server record. The port needs the most care, since it falls back to the caller's
 * value when none is stored and is cut to 16 bits from either source.
 */
#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
#include "tests/settings/UserConfigFixture.h"

namespace {

class ConnectionSettingsTest : public UserConfigFixture {};

}  // namespace

TEST_F(ConnectionSettingsTest, AFirstStartUsesTheBuiltInServerPortZeroAndNoCredentials) {
  const ConnectionSettings settings = LoadConnectionSettings(0);
  EXPECT_EQ(settings.server, "127.0.0.1");
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(settings.userName, "");
  EXPECT_EQ(settings.password, "");
  EXPECT_TRUE(FileExists(SettingsIni())) << "the first read creates the settings file";
  EXPECT_EQ(LoadConnectionSettings(8000).port, 8000) << "without a stored port the previous one stays";
}

TEST_F(ConnectionSettingsTest, StoredValuesAreReadWithThePortsLowSixteenBitsAndThePasswordOpened) {
  // Loads once before writing, so the values below go into a settings file that already exists.
  LoadConnectionSettings(0);
  ASSERT_TRUE(WriteRegString(reg::kSettingsKey, reg::kServer, "agent.local"));
  // The sum is 73536, which does not fit in 16 bits; its low 16 bits are 8000.
  ASSERT_TRUE(WriteRegDword(reg::kSettingsKey, reg::kPort, 65536 + 8000));
  ASSERT_TRUE(WriteRegString(reg::kSettingsKey, reg::kUserName, "operator"));
  ASSERT_TRUE(WriteRegPassword(reg::kSettingsKey, reg::kPassword, "Secret#1"));
  // 554 is the fallback port and must not appear, because a port is stored.
  const ConnectionSettings settings = LoadConnectionSettings(554);
  EXPECT_EQ(settings.server, "agent.local");
  EXPECT_EQ(settings.port, 8000);
  EXPECT_EQ(settings.userName, "operator");
  EXPECT_EQ(settings.password, "Secret#1");
  EXPECT_EQ(ReadFileText(SettingsIni()).find("Secret#1"), std::string::npos);
}

TEST(ConnectionSettingsOfRecordTest, ARecordGivesItsServerUserPasswordAndThePortNumberOfItsText) {
  ServerRecord record;
  record.server = "10.0.0.5";
  record.userName = "admin";
  record.password = "pw";
  // Leading digits count and the rest is ignored: "80x" gives 80, but "x80" and an empty text give
  // 0. 70000 wraps to 4464.
  for (const auto& [text, port] :
       {std::pair{"8000", 8000}, {"80x", 80}, {"x80", 0}, {"70000", 70000 - 65536}, {"", 0}}) {
    record.port = text;
    const ConnectionSettings settings = ConnectionSettingsOf(record);
    EXPECT_EQ(settings.port, port) << text;
    EXPECT_EQ(settings.server, "10.0.0.5");
    EXPECT_EQ(settings.userName, "admin");
    EXPECT_EQ(settings.password, "pw");
  }
}
