/*
 * Checks how stored connection settings come back and how their texts turn into numbers.
 * LoadConnectionValues reads the settings file and takes its argument as the port to use when none
 * is stored. Port() and DefaultChannelIndex() work on the texts of the values, whether those were
 * loaded or set by hand.
 */
#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
#include "settings/ServerRecord.h"
#include "tests/settings/UserConfigFixture.h"

namespace {

class ConnectionSettingsTest : public UserConfigFixture {};

}  // namespace

TEST_F(ConnectionSettingsTest, AFirstStartUsesTheBuiltInServerPortZeroAndNoCredentials) {
  const ConnectionValues settings = LoadConnectionValues(0);
  EXPECT_EQ(settings.server, u"127.0.0.1");
  EXPECT_EQ(settings.Port(), 0);
  EXPECT_EQ(settings.port, u"0");
  EXPECT_EQ(settings.userName, u"");
  EXPECT_EQ(settings.password, u"");
  EXPECT_TRUE(FileExists(SettingsIni())) << "the first read creates the settings file";
  EXPECT_EQ(LoadConnectionValues(8000).Port(), 8000) << "without a stored port the previous one stays";
}

TEST_F(ConnectionSettingsTest, StoredValuesAreReadWithThePortsLowSixteenBitsAndThePasswordOpened) {
  LoadConnectionValues(0);
  ASSERT_TRUE(WriteRegString(reg::kSettingsKey, reg::kServer, "agent.local"));
  // The stored number is 73536, whose low 16 bits are 8000. The 554 passed to the load below must
  // give way to it.
  ASSERT_TRUE(WriteRegDword(reg::kSettingsKey, reg::kPort, 65536 + 8000));
  ASSERT_TRUE(WriteRegString(reg::kSettingsKey, reg::kUserName, "operator"));
  ASSERT_TRUE(WriteRegPassword(reg::kSettingsKey, reg::kPassword, "Secret#1"));
  const ConnectionValues settings = LoadConnectionValues(554);
  EXPECT_EQ(settings.server, u"agent.local");
  EXPECT_EQ(settings.Port(), 8000);
  EXPECT_EQ(settings.userName, u"operator");
  EXPECT_EQ(settings.password, u"Secret#1");
  EXPECT_EQ(ReadFileText(SettingsIni()).find("Secret#1"), std::string::npos);
}

TEST(ConnectionValuesOfRecordTest, ARecordGivesItsServerUserPasswordAndThePortNumberOfItsText) {
  ServerRecord record;
  record.values.server = u"10.0.0.5";
  record.values.userName = u"admin";
  record.values.password = u"pw";
  // Leading digits count and the rest is dropped: "80x" gives 80, "x80" and an empty text give 0.
  // 70000 is cut to 16 bits, which leaves 4464. The first pair fixes the element type for the
  // braces after it.
  for (const auto& [text, port] :
       {std::pair{u"8000", 8000}, {u"80x", 80}, {u"x80", 0}, {u"70000", 70000 - 65536}, {u"", 0}}) {
    record.values.port = text;
    const ConnectionValues& values = record.values;
    EXPECT_EQ(values.Port(), port) << std::string(values.port.begin(), values.port.end());
    EXPECT_EQ(values.server, u"10.0.0.5");
    EXPECT_EQ(values.userName, u"admin");
    EXPECT_EQ(values.password, u"pw");
  }
}

// The default channel of the values, counted from 1 as the dialog shows it, and what it is as an
// index (none for "0", an empty text or one that is no number).
TEST(ConnectionValuesOfRecordTest, TheDefaultChannelCountsFromOne) {
  ConnectionValues values;
  // int64_t{0} makes the index 64 bits wide, which the last case needs: 4294967294 does not fit a
  // signed 32-bit number. -1 means no channel.
  for (const auto& [text, index] :
       {std::pair{u"1", int64_t{0}}, {u"16", 15}, {u"0", -1}, {u"", -1}, {u"x", -1}, {u"4294967295", 4294967294}}) {
    values.defaultChannel = text;
    EXPECT_EQ(values.DefaultChannelIndex(), index)
        << std::string(values.defaultChannel.begin(), values.defaultChannel.end());
  }
}
