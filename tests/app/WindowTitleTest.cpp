/*
 * Checks how the window title is taken from the bytes of config.ini. A table of byte strings and
 * expected titles goes through TitleFromConfigBytes, which needs no file, and covers the search
 * for the key, the size limits and the text encodings. Separate tests then give ReadWindowTitle
 * real folders, where config.ini may be absent, ordinary, huge or not a regular file. Wherever no
 * title can be found, the default title is expected.
 */
#include "app/WindowTitle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/TempDir.h"

namespace {

// The input is a std::string because some cases contain zero bytes, which a plain char pointer
// could not carry past the first one.
struct TitleCase {
  const char* name;
  std::string bytes;
  std::u16string title;
};

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

// Has to stay above kTitles: objects in one source file are initialised in the order of their
// definition, and the table copies this string.
const std::u16string kDefault = kDefaultWindowTitle;

// Two limits meet here: the search sees 1024 bytes and a value keeps 100. After 1014 spaces,
// "title=" ends at byte 1020, which leaves four bytes, "abcd". With 99 letters before a two-byte
// character, the cut at 100 splits it and the half is dropped. Cases with a zero byte pass their
// length, 11 or 9, since the literal would otherwise end there.
const TitleCase kTitles[] = {
    {"spaces around the equals sign", "title = Lobby camera\r\n", u"Lobby camera"},
    {"any mix of spaces and equals signs", "title==  X\n", u"X"},
    {"a line end right after the key", "title\r\nother=1\r\n", u""},
    {"the key at the very end", "[x]\ntitle", u""},
    {"inside another key", "subtitle=abc\n", u"abc"},
    {"letter case counts", "Title=abc\n", kDefault},
    {"no key", "name=Lobby\n", kDefault},
    {"an empty file", "", kDefault},
    {"the first occurrence wins", "title=one\ntitle=two\n", u"one"},
    {"the key past the first 1024 bytes", Repeat(' ', 1024) + "title=late", kDefault},
    {"the key cut by byte 1024", Repeat(' ', 1020) + "title=late", kDefault},
    {"the value cut by byte 1024", Repeat(' ', 1014) + "title=abcdefgh", u"abcd"},
    {"a value of 120 bytes keeps 100", "title=" + Repeat('v', 120), std::u16string(100, u'v')},
    {"a zero byte ends the value", std::string("title=ab\0cd", 11), u"ab"},
    {"a zero byte before the key does not hide it", std::string("a\0title=b", 9), u"b"},
    {"UTF-8", "title=Caméra du hall\n", u"Caméra du hall"},
    {"UTF-8 with its byte-order mark", "\xEF\xBB\xBFtitle=Hall\n", u"Hall"},
    {"UTF-8 cut at 100 bytes inside a character", "title=" + Repeat('a', 99) + "\xC3\xA9", std::u16string(99, u'a')},
    {"code page 936", "title=\xB4\xF3\xCC\xFC\r\n", u"大厅"},
    {"binary bytes around the key", "\xFF\xFE\x01title=x\x02\n\x80", u"x\u0002"},
    {"no line end at all", "title=Yard", u"Yard"},
};

class WindowTitleTest : public ::testing::TestWithParam<TitleCase> {};

// The case's name is added to the message because googletest only numbers the cases.
TEST_P(WindowTitleTest, ReadsTheTitleAsTheRulesSay) {
  EXPECT_EQ(TitleFromConfigBytes(GetParam().bytes), GetParam().title) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Rules, WindowTitleTest, ::testing::ValuesIn(kTitles));

TEST(ReadWindowTitleTest, ReadsConfigIniBesideTheProgramAndFallsBackToTheDefault) {
  TempDir folder;
  EXPECT_EQ(ReadWindowTitle(folder.Path()), kDefault);  // no file
  WriteFileBytes(folder.File("config.ini"), "title=Gate\r\n");
  // The same folder gave the default a moment ago, so the file must be read afresh on each call,
  // not remembered.
  EXPECT_EQ(ReadWindowTitle(folder.Path()), u"Gate");
  // A huge file: only its first 1024 bytes are read.
  WriteFileBytes(folder.File("config.ini"), "title=Big\n" + Repeat('x', 4 << 20));
  EXPECT_EQ(ReadWindowTitle(folder.Path()), u"Big");
}

TEST(ReadWindowTitleTest, SomethingElseThanAFileGivesTheDefaultAtOnce) {
  TempDir folder;
  // On Linux a folder can be opened for reading and only the read fails, so a successful open
  // alone does not prove there is a file.
  ASSERT_EQ(::mkdir(folder.File("config.ini").c_str(), 0755), 0);
  EXPECT_EQ(ReadWindowTitle(folder.Path()), kDefault);
  TempDir other;
  // A pipe that nobody writes to: reading it would wait for ever.
  ASSERT_EQ(::mkfifo(other.File("config.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadWindowTitle(other.Path()), kDefault);
}

}  // namespace
