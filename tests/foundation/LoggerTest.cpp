/*
 * Checks the text log and the LogLine builder. Most tests give a Logger a temporary folder, some
 * with a log.txt already in it, and compare the file's exact bytes after Printf. A fixed clock
 * makes the stamp, and with it every line length, predictable. Log takes another path: its text
 * reaches the diagnostic observer and not the file. LogLine is tested by itself on a buffer owned
 * by the caller.
 */
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ProgramDirectory.h"
#include "tests/support/TempDir.h"

namespace {

// Months count from 0 in std::tm, so 6 is July. Every field below ten shows that the stamp is not
// padded: "2011:7:14-9:5:3", 15 characters, the number the size sums below rest on.
std::tm July14At090503() {
  std::tm t{};
  t.tm_year = 2011 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

}  // namespace

TEST(LoggerTest, FreshFolderGetsAnEmptyFileAtOnce) {
  TempDir dir;
  Logger logger(dir.Path());
  EXPECT_TRUE(FileExists(dir.File("log.txt")));
  EXPECT_EQ(ReadFileText(dir.File("log.txt")), "");
}

// The process logger writes log.txt beside the running program, and the file is there from the
// first Instance on, before anything is written.
TEST(LoggerTest, ProcessLoggerKeepsItsFileInTheProgramDirectory) {
  const std::string directory = ProgramDirectory();
  // The test program itself is looked for, which proves that this is the folder of the running
  // program and not just the current one.
  EXPECT_TRUE(FileExists(directory + "/foundation_tests")) << directory;
  Logger& logger = Logger::Instance();
  EXPECT_EQ(&logger, &Logger::Instance());
  EXPECT_EQ(logger.FilePath(), directory + "/log.txt");
  EXPECT_TRUE(FileExists(logger.FilePath()));
}

TEST(LoggerTest, LineIsStampThenMessageWithoutSeparator) {
  TempDir dir;
  Logger logger(dir.Path());
  logger.SetClock(July14At090503);
  logger.Printf("send: server close socket.\r\n");
  // The logger adds its own line end even when the message brings one, hence the two in a row.
  EXPECT_EQ(ReadFileText(dir.File("log.txt")), "2011:7:14-9:5:3send: server close socket.\r\n\r\n");
  logger.Printf("send error %d", 104);
  EXPECT_EQ(ReadFileText(dir.File("log.txt")),
            "2011:7:14-9:5:3send: server close socket.\r\n\r\n2011:7:14-9:5:3send error 104\r\n");
}

TEST(LoggerTest, ExistingContentIsKeptAndAppendedTo) {
  TempDir dir;
  const std::string earlier(50000, 'x');
  WriteFileBytes(dir.File("log.txt"), earlier);
  Logger logger(dir.Path());
  logger.SetClock(July14At090503);
  logger.Printf("next");
  const std::string text = ReadFileText(dir.File("log.txt"));
  // The new line is 15 bytes of stamp, 4 of message and 2 of line end, 21 in all.
  ASSERT_EQ(text.size(), 50000u + 21u);
  EXPECT_EQ(text.substr(0, 50000), earlier);
  EXPECT_EQ(text.substr(50000), "2011:7:14-9:5:3next\r\n");
}

TEST(LoggerTest, PassingTheSizeLimitEmptiesTheFile) {
  TempDir dir;
  WriteFileBytes(dir.File("log.txt"), std::string(102390, 'x'));
  Logger logger(dir.Path());
  logger.SetClock(July14At090503);
  logger.Printf("%s", std::string(33, 'y').c_str());  // 15 + 33 + 2 = 50 bytes: 102440 in all
  // The line that passes the limit goes with the rest: the file is emptied after the write, and
  // the next message starts it anew.
  EXPECT_EQ(ReadFileBytes(dir.File("log.txt")).size(), 0u);
  logger.Printf("after");
  EXPECT_EQ(ReadFileText(dir.File("log.txt")), "2011:7:14-9:5:3after\r\n");
}

TEST(LoggerTest, ExactlyTheLimitIsKept) {
  TempDir dir;
  WriteFileBytes(dir.File("log.txt"), std::string(102400 - 22, 'x'));
  Logger logger(dir.Path());
  logger.SetClock(July14At090503);
  logger.Printf("after");  // 22 bytes: exactly 102400, not above
  EXPECT_EQ(ReadFileBytes(dir.File("log.txt")).size(), 102400u);
}

TEST(LoggerTest, OverlongMessageIsCutNotOverrun) {
  TempDir dir;
  Logger logger(dir.Path());
  logger.SetClock(July14At090503);
  logger.Printf("%s", std::string(5000, 'z').c_str());
  const std::string text = ReadFileText(dir.File("log.txt"));
  // The message is cut to 1021 characters, yet the line end is still written in full, so the next
  // line would start cleanly.
  EXPECT_EQ(text.size(), 15u + 1021u + 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(LoggerTest, LeveledDiagnosticsWriteNothing) {
  TempDir dir;
  Logger logger(dir.Path());
  std::vector<std::string> seen;
  // The observer is the only way to see these messages here, as the file must stay empty.
  logger.SetDiagnosticObserver(
      [&](int32_t level, const char* text) { seen.push_back(std::to_string(level) + ":" + text); });
  for (int level = 0; level <= 2; ++level) {
    logger.Log(level, "CTCPSocket::Connect Fail");
  }
  EXPECT_EQ(ReadFileText(dir.File("log.txt")), "");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "1:CTCPSocket::Connect Fail");
}

// Of 256 bytes, 256 - 64 = 192 may hold text. The longer string is cut there, and later appends,
// text or number, add nothing.
TEST(LogLineTest, KeepsSixtyFourBytesFree) {
  char buffer[256];
  LogLine line(buffer, sizeof buffer);
  line.Append(std::string(300, 'a').c_str());
  EXPECT_EQ(line.Length(), 192);
  EXPECT_EQ(std::string(line.Text()), std::string(192, 'a'));
  line.Append("more").Append(int32_t{5});
  EXPECT_EQ(line.Length(), 192);
}

TEST(LogLineTest, ChainsTextAndNumbers) {
  char buffer[256];
  LogLine line(buffer, sizeof buffer);
  // A null pointer adds nothing and does not break the chain. The explicit integer types pick the
  // signed or unsigned form; read as signed, 4294967295 would come out as -1.
  line.Append("connect ").Append(nullptr).Append("host").Append(" Port : ").Append(int32_t{-5600});
  line.Append(" ").Append(uint32_t{4294967295u});
  EXPECT_STREQ(line.Text(), "connect host Port : -5600 4294967295");
}
