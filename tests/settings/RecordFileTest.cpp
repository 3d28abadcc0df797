/*
 * Runs RecordFile's listing, loading and saving on a real record.xml and compares both the results
 * and the bytes on disk. A save either adds a record or, when one of that name is there, asks
 * through a callback: Yes removes the old record without storing the new one, No leaves the file
 * alone. Expected file texts have the sealed passwords masked. The later tests damage the file,
 * its key or the save itself, and check that the old contents survive.
 */
#include "settings/RecordFile.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <regex>

#include "settings/PasswordProtection.h"
#include "tests/settings/UserConfigFixture.h"

namespace {

class RecordFileTest : public UserConfigFixture {
 protected:
  std::string Path() const { return File("record.xml"); }
  // Builds a new object on the same path at each call, so a test can change the file by hand and
  // look at it afresh.
  RecordFile Records() const { return RecordFile(QString::fromStdString(Path())); }

  // The file with every protected password replaced by "*".
  std::string FileWithoutPasswords() const {
    // The match ends before the "<" of the closing tag, since that is not in the character set. A
    // password in clear lacks the prefix and stays visible, so a "*" in an expected text also
    // shows that the password was sealed.
    static const std::regex kSealed("sbx1:[A-Za-z0-9+/=]+");
    return std::regex_replace(ReadFileText(Path()), kSealed, "*");
  }

  // Counts the entries in the folder whose names begin with "record.xml": the file itself and any
  // temporary file of a save that carries a suffix after that name.
  int CountFiles() const {
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      entries += entry.path().filename().string().rfind("record.xml", 0) == 0 ? 1 : 0;
    }
    return entries;
  }
};

ServerRecord Entered(const QString& name, const QString& server = "10.0.0.5", const QString& port = "8000") {
  ServerRecord record;
  record.name = name;
  record.values.userName = u"admin";
  record.values.password = u"Pa55-word";
  record.values.server = server.toStdU16String();
  record.values.port = port.toStdU16String();
  record.values.channelCount = u"16";
  record.values.defaultChannel = u"1";
  return record;
}

// A confirmation that answers as told and counts how often it was asked.
struct Confirmation {
  bool answer = false;
  int asked = 0;
  // The callback points back to this object, which must outlive it. The count runs on over several
  // saves with the same object, so tests expect 1 and then 2.
  std::function<bool()> Callback() {
    return [this] {
      ++asked;
      return answer;
    };
  }
};

// Saves a second record in a process that may not write files past the given size.
SaveResult SaveUnderSizeLimit(const RecordFile& records, rlim_t bytes) {
  // The limit holds for the whole process, and lowering the hard limit cannot be undone without
  // privileges. Call this only in the child process of a death test, or every later write of the
  // test program would be limited too.
  struct rlimit limit {};
  limit.rlim_cur = bytes;
  limit.rlim_max = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  Confirmation confirm;
  return records.SaveRecord(Entered("second", "10.9.9.9", "9000"), confirm.Callback());
}

const auto kAdded = SaveOutcome::kAdded;

}  // namespace

TEST_F(RecordFileTest, WithoutAFileNothingIsListedAndTheFirstSaveCreatesIt) {
  const RecordFile records = Records();
  // Listing and loading must cope with a missing file and must not create it; only the save below
  // does.
  EXPECT_TRUE(records.ListRecordNames().isEmpty());
  EXPECT_FALSE(records.LoadRecord("any").has_value());
  EXPECT_FALSE(FileExists(Path()));

  Confirmation confirm;
  const SaveResult result = records.SaveRecord(Entered("Depot"), confirm.Callback());
  EXPECT_EQ(result.outcome, kAdded);
  EXPECT_EQ(confirm.asked, 0);
  // The whole file is compared, so line ends, field order and layout are all fixed here. "+" is
  // not allowed in an XML name, so a strict parser would refuse the Ip+Port element that the
  // listing and loading below have to read back.
  EXPECT_EQ(FileWithoutPasswords(),
            "<Tarnwick>\r\n"
            "<Record>\r\n"
            "<Name>Depot</Name>\r\n"
            "<Ip+Port>10.0.0.5:8000</Ip+Port>\r\n"
            "<UserName>admin</UserName>\r\n"
            "<Password>*</Password>\r\n"
            "<Server>10.0.0.5</Server>\r\n"
            "<Port>8000</Port>\r\n"
            "<ChannelCount>16</ChannelCount>\r\n"
            "<DefaultChannel>1</DefaultChannel>\r\n"
            "</Record>\r\n"
            "</Tarnwick>\r\n");
  EXPECT_EQ(ReadFileText(Path()).find("Pa55-word"), std::string::npos) << "the password is not in clear";

  EXPECT_EQ(records.ListRecordNames(), QStringList{"Depot"});
  const std::optional<ServerRecord> loaded = records.LoadRecord("Depot");
  ASSERT_TRUE(loaded.has_value());
  ServerRecord expected = Entered("Depot");
  EXPECT_EQ(*loaded, expected) << "every field but the key comes back, the password opened";
  EXPECT_FALSE(records.LoadRecord("depot").has_value()) << "letter case counts";
}

TEST_F(RecordFileTest, AnEmptyNameSavesUnderTheKeyAndTheSameKeyAsksAgain) {
  const RecordFile records = Records();
  Confirmation confirm;
  // With no name given, the server and port joined by a colon become the name, so a second save
  // with an empty name finds this record and has to ask.
  ASSERT_EQ(records.SaveRecord(Entered(""), confirm.Callback()).outcome, kAdded);
  EXPECT_EQ(records.ListRecordNames(), QStringList{"10.0.0.5:8000"});
  const std::string saved = ReadFileText(Path());

  confirm.answer = false;
  EXPECT_EQ(records.SaveRecord(Entered(""), confirm.Callback()).outcome, SaveOutcome::kUnchanged);
  EXPECT_EQ(confirm.asked, 1);
  EXPECT_EQ(ReadFileText(Path()), saved) << "No changes nothing";

  confirm.answer = true;
  EXPECT_EQ(records.SaveRecord(Entered("", "10.0.0.5", "8000"), confirm.Callback()).outcome, SaveOutcome::kRemoved);
  EXPECT_EQ(confirm.asked, 2);
  EXPECT_TRUE(records.ListRecordNames().isEmpty()) << "Yes removes the record and stores no new one";
  EXPECT_EQ(ReadFileText(Path()), "<Tarnwick/>\r\n") << "the root stays";

  // The same server and port can be added again after the removal, which shows that the bare root
  // left behind is still a usable file.
  ASSERT_EQ(records.SaveRecord(Entered("Depot"), confirm.Callback()).outcome, kAdded);
  EXPECT_EQ(records.ListRecordNames(), QStringList{"Depot"});
}

TEST_F(RecordFileTest, RecordsOfOneNameListTwiceLoadTheLaterAndOfferTheEarlierForRemoval) {
  // Only the first "dup" has a Port. The empty port after loading therefore shows that fields of
  // the two records are not mixed.
  WriteFileBytes(Path(),
                 "<Servers>\r\n"
                 "<Record><Name>dup</Name><UserName>first</UserName><Port>1</Port></Record>\r\n"
                 "<Note>kept</Note>\r\n"
                 "<Record><Name>other</Name></Record>\r\n"
                 "<Record><Name>dup</Name><UserName>second</UserName></Record>\r\n"
                 "<Trailer/>\r\n"
                 "</Servers>\r\n");
  const RecordFile records = Records();
  EXPECT_EQ(records.ListRecordNames(), (QStringList{"dup", "other", "dup"}));
  const std::optional<ServerRecord> loaded = records.LoadRecord("dup");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->values.userName, u"second");
  EXPECT_EQ(loaded->values.port, u"") << "every field comes from the last match";

  Confirmation confirm{true};
  // Loading takes the last match but removal takes the first: of dup, other, dup there remain
  // other, dup. Another save with Yes would be needed to remove the second.
  EXPECT_EQ(records.SaveRecord(Entered("dup"), confirm.Callback()).outcome, SaveOutcome::kRemoved);
  EXPECT_EQ(records.ListRecordNames(), (QStringList{"other", "dup"}));
  EXPECT_EQ(records.LoadRecord("dup")->values.userName, u"second") << "the first one was removed";

  // A new record goes after the last Record, before what follows it, and the root keeps its name.
  ASSERT_EQ(records.SaveRecord(Entered("new"), confirm.Callback()).outcome, kAdded);
  EXPECT_EQ(records.ListRecordNames(), (QStringList{"other", "dup", "new"}));
  const std::string file = FileWithoutPasswords();
  // Finding the text at position 0 means the file starts with it. The save has written the
  // one-line records anew with one element per line, while Note keeps its place among them.
  EXPECT_EQ(file.rfind("<Servers>\r\n<Note>kept</Note>\r\n<Record>\r\n<Name>other</Name>\r\n</Record>\r\n", 0), 0u)
      << file;
  EXPECT_NE(file.find("<Name>new</Name>\r\n<Ip+Port>10.0.0.5:8000</Ip+Port>"), std::string::npos) << file;
  EXPECT_NE(file.find("</Record>\r\n<Trailer/>\r\n</Servers>\r\n"), std::string::npos) << file;
}

TEST_F(RecordFileTest, FieldsStandingBeforeAnEarlierReadFieldAreLost) {
  // Fields are looked for in a fixed order, each one after the place of the last one found. Name
  // is read before Server and UserName before Port, so both are already passed when their turn
  // comes. A field not found does not move the place: ChannelCount and DefaultChannel still load.
  WriteFileBytes(Path(),
                 "<Tarnwick><Record>"
                 "<Server>lost.example</Server><Name>odd</Name><Port>554</Port><UserName>u</UserName>"
                 "<Password>legacy-clear</Password><ChannelCount>4</ChannelCount><DefaultChannel>2</DefaultChannel>"
                 "</Record></Tarnwick>");
  const std::optional<ServerRecord> loaded = Records().LoadRecord("odd");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->values.userName, u"u");
  EXPECT_EQ(loaded->values.password, u"legacy-clear") << "a clear password of an earlier version is accepted";
  EXPECT_EQ(loaded->values.server, u"") << "Server stands before Name";
  EXPECT_EQ(loaded->values.port, u"") << "Port stands before UserName";
  EXPECT_EQ(loaded->values.channelCount, u"4");
  EXPECT_EQ(loaded->values.defaultChannel, u"2");
}

// Passwords that an earlier version left in clear are sealed by the next save that writes the file,
// whichever record it adds or removes, and still load as they were.
TEST_F(RecordFileTest, ClearPasswordsOfAnEarlierVersionAreSealedByTheNextSave) {
  // Record a has a field after its password, b has an empty password, c is the one removed in the
  // second round, and Note holds a Password outside any record.
  const std::string legacy =
      "<Tarnwick>\r\n"
      "<Record><Name>a</Name><UserName>ua</UserName><Password>old-Secret-1</Password><Server>s</Server></Record>\r\n"
      "<Record><Name>b</Name><Password></Password><Port>2</Port></Record>\r\n"
      "<Record><Name>c</Name><Password>old-Secret-3</Password></Record>\r\n"
      "<Note><Password>not-a-record</Password></Note>\r\n"
      "</Tarnwick>\r\n";
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "a save that removes a record" : "a save that adds a record");
    // Each round starts from the clear text again; otherwise the second would find the passwords
    // already sealed by the first.
    WriteFileBytes(Path(), legacy);
    const RecordFile records = Records();
    Confirmation confirm{true};
    const SaveOutcome expected = removing ? SaveOutcome::kRemoved : kAdded;
    // "c" meets the existing record and is removed on the Yes; "new" meets none and is added.
    // Either way the whole file is written, which is what seals the other records.
    ASSERT_EQ(records.SaveRecord(Entered(removing ? "c" : "new"), confirm.Callback()).outcome, expected);
    const std::string file = ReadFileText(Path());
    EXPECT_EQ(file.find("old-Secret-1"), std::string::npos) << file;
    EXPECT_EQ(file.find("old-Secret-3"), std::string::npos) << file;
    EXPECT_EQ(records.LoadRecord("a")->values.password, u"old-Secret-1");
    // If the sealed Password were moved to the end of its record, Server would stand before it and
    // load empty.
    EXPECT_EQ(records.LoadRecord("a")->values.server, u"s") << "the sealed Password keeps its place";
    EXPECT_EQ(records.LoadRecord("b")->values.password, u"");
    EXPECT_EQ(records.LoadRecord("b")->values.port, u"2");
    EXPECT_EQ(records.LoadRecord("c").has_value(), !removing);
    const std::string rest = FileWithoutPasswords();
    EXPECT_NE(rest.find("<Name>a</Name>\r\n<UserName>ua</UserName>\r\n<Password>*</Password>\r\n<Server>s</Server>"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("<Name>b</Name>\r\n<Password/>\r\n"), std::string::npos) << "an empty one stays empty";
    EXPECT_NE(rest.find("<Note>\r\n<Password>not-a-record</Password>"), std::string::npos)
        << "what is not a record is left alone";
  }
}

TEST_F(RecordFileTest, NamesWithMarkupCharactersAreEscapedAndComeBackUnchanged) {
  const RecordFile records = Records();
  // The name has the markup characters, quotes and a character outside ASCII. Quotes need no
  // escaping in element text and are expected as they are.
  const QString name = "R&D <lab> \"west\" \xe4\xb8\xad";
  Confirmation confirm;
  ASSERT_EQ(records.SaveRecord(Entered(name), confirm.Callback()).outcome, kAdded);
  EXPECT_NE(ReadFileText(Path()).find("<Name>R&amp;D &lt;lab&gt; \"west\" \xe4\xb8\xad</Name>"), std::string::npos);
  EXPECT_EQ(records.ListRecordNames(), QStringList{name});
  EXPECT_TRUE(records.LoadRecord(name).has_value());
  // The name in the file is compared after unescaping, so this save finds the record and asks; the
  // default answer is No.
  EXPECT_EQ(records.SaveRecord(Entered(name), confirm.Callback()).outcome, SaveOutcome::kUnchanged);
}

TEST_F(RecordFileTest, AFileKeepsItsEncodingAndByteOrderMark) {
  // Writes the byte order mark and then each 16-bit unit in the chosen byte order: "<" becomes 3C
  // 00 in little endian and 00 3C in big endian.
  auto utf16 = [](const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
      const char hi = static_cast<char>(unit >> 8);
      const char lo = static_cast<char>(unit & 0xFF);
      bytes.push_back(bigEndian ? hi : lo);
      bytes.push_back(bigEndian ? lo : hi);
    }
    return bytes;
  };
  const std::u16string records = u"<Tarnwick>\r\n<Record>\r\n<Name>\u4e2d\u5fc3</Name>\r\n</Record>\r\n</Tarnwick>\r\n";
  struct Case {
    const char* why;
    std::string file;
    // The mark and the first "<" as bytes. The UTF-16 cases give the length 4 explicitly, because
    // a plain literal would end at its zero byte.
    std::string start;
  } const cases[] = {
      {"UTF-8 with a mark",
       "\xEF\xBB\xBF<Tarnwick>\r\n<Record>\r\n<Name>\xe4\xb8\xad\xe5\xbf\x83</Name>\r\n</Record>\r\n</Tarnwick>\r\n",
       "\xEF\xBB\xBF<"},
      {"UTF-16 LE", utf16(records, false), std::string("\xFF\xFE<\0", 4)},
      {"UTF-16 BE", utf16(records, true), std::string("\xFE\xFF\0<", 4)},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Path(), c.file);
    const RecordFile file = Records();
    EXPECT_EQ(file.ListRecordNames(), QStringList{QString::fromUtf8("\xe4\xb8\xad\xe5\xbf\x83")}) << c.why;
    Confirmation confirm;
    ASSERT_EQ(file.SaveRecord(Entered("second"), confirm.Callback()).outcome, kAdded) << c.why;
    const std::string written = ReadFileText(Path());
    EXPECT_EQ(written.rfind(c.start, 0), 0u) << c.why;
    // Compares about the first two thirds. The UTF-8 file has 70 bytes, so 47 are compared: the
    // mark, the root's start and the old record up to its closing tag. The end of the root is left
    // out, since the new record goes in before it.
    EXPECT_EQ(written.rfind(c.file.substr(0, c.file.size() - c.file.size() / 3), 0), 0u)
        << c.why << ": the old records stand unchanged at the start";
    EXPECT_EQ(file.ListRecordNames(), (QStringList{QString::fromUtf8("\xe4\xb8\xad\xe5\xbf\x83"), "second"})) << c.why;
    // The new record can only be read back if it was written in the file's own encoding.
    EXPECT_EQ(file.LoadRecord("second")->values.password, u"Pa55-word") << c.why;
  }
}

TEST_F(RecordFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* why;
    std::string bytes;
    RecordFileProblem problem;
  } const cases[] = {
      {"not well-formed", "<Tarnwick><Record><Name>x</Name></Tarnwick>", RecordFileProblem::kNotWellFormed},
      {"broken UTF-8", "<Tarnwick><Record><Name>\xc3(</Name></Record></Tarnwick>", RecordFileProblem::kNotWellFormed},
      {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><Tarnwick/>",
       RecordFileProblem::kNotWellFormed},
      {"not XML at all", "\x89PNG\r\n\x1a\n", RecordFileProblem::kNotWellFormed},
      {"only white space", "\r\n", RecordFileProblem::kNotWellFormed},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Path(), c.bytes);
    const RecordFile records = Records();
    EXPECT_TRUE(records.ListRecordNames().isEmpty()) << c.why;
    EXPECT_FALSE(records.LoadRecord("x").has_value()) << c.why;
    // The answer is Yes, so a refusal cannot come from the user. The count of 0 below shows that
    // the file is checked before the question is put.
    Confirmation confirm{true};
    const SaveResult result = records.SaveRecord(Entered("x"), confirm.Callback());
    EXPECT_EQ(result.outcome, SaveOutcome::kRefused) << c.why;
    EXPECT_EQ(result.problem, c.problem) << c.why;
    EXPECT_EQ(confirm.asked, 0) << c.why;
    EXPECT_EQ(ReadFileText(Path()), c.bytes) << c.why;
    // The refusal leaves no temporary file beside the old one.
    EXPECT_EQ(CountFiles(), 1) << c.why;
  }

  // A folder where the file should be cannot be read either.
  std::filesystem::remove(Path());
  // Reading a folder fails before there is any content to parse, which gives a different problem
  // from the cases above. The folder must also still be there afterwards.
  std::filesystem::create_directory(Path());
  Confirmation confirm;
  const SaveResult result = Records().SaveRecord(Entered("x"), confirm.Callback());
  EXPECT_EQ(result.outcome, SaveOutcome::kRefused);
  EXPECT_EQ(result.problem, RecordFileProblem::kUnreadable);
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_NE(std::string(DescribeRecordFileProblem(result.problem)).find("cannot be read"), std::string::npos);

  // A file of no bytes at all holds nothing to lose and is made anew.
  std::filesystem::remove(Path());
  // Zero bytes are accepted, unlike the file with only a line end above.
  WriteFileBytes(Path(), "");
  EXPECT_EQ(Records().SaveRecord(Entered("x"), confirm.Callback()).outcome, kAdded);
  EXPECT_EQ(Records().ListRecordNames(), QStringList{"x"});
}

TEST_F(RecordFileTest, ASaveCutOffHalfwayLeavesTheOldFile) {
  const RecordFile records = Records();
  Confirmation confirm;
  ASSERT_EQ(records.SaveRecord(Entered("first"), confirm.Callback()).outcome, kAdded);
  const std::string old = ReadFileText(Path());

  // The process is killed in the middle of writing the new file: the file size limit stops the
  // write halfway with SIGXFSZ.
  const rlim_t cut = static_cast<rlim_t>(old.size() / 2);
  // The death test runs the save in a child process, so the limit and the signal do not touch this
  // one, while the files it leaves can be looked at here. The new text would hold both records and
  // is longer than the old, so half the old size is sure to cut it.
  EXPECT_EXIT(SaveUnderSizeLimit(records, cut), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(ReadFileText(Path()), old);
  EXPECT_EQ(records.ListRecordNames(), QStringList{"first"});
  const int filesAfterTheCrash = CountFiles();
  EXPECT_EQ(filesAfterTheCrash, 2) << "the process died while writing, and its cut temporary file stays behind";

  // When the write fails instead, the save says so and leaves nothing behind.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        const SaveResult result = SaveUnderSizeLimit(records, cut);
        std::_Exit(result.outcome == SaveOutcome::kRefused && result.problem == RecordFileProblem::kNotWritten ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  // With SIGXFSZ ignored, the write past the limit returns an error instead of killing the
  // process. The child reports by its exit code: 3 for a refusal with kNotWritten, 4 for any other
  // result.
  EXPECT_EQ(ReadFileText(Path()), old);
  EXPECT_EQ(CountFiles(), filesAfterTheCrash - 1)
      << "a failed write leaves no temporary file, and the save removed the one the killed save left";
}

TEST_F(RecordFileTest, APasswordThatCannotBeOpenedLoadsEmpty) {
  const RecordFile records = Records();
  Confirmation confirm;
  ASSERT_EQ(records.SaveRecord(Entered("a"), confirm.Callback()).outcome, kAdded);
  // Puts another key of the right length in place, so that the key file itself is well sized and
  // it is the opening of the password that fails. The rest of the record must load all the same.
  WriteFileBytes(KeyFile(), std::string(PasswordProtection::kKeyBytes, '\x11'));
  const std::optional<ServerRecord> loaded = records.LoadRecord("a");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->values.password, u"");
  EXPECT_EQ(loaded->values.userName, u"admin");
}

TEST_F(RecordFileTest, TheDefaultFileLiesBesideTheProgram) {
  const std::string path = RecordFile::BesideProgram().toStdString();
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "record.xml");
  // /proc/self/exe leads to the running test program, so the path depends on where the program
  // lies and not on the working directory.
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::canonical("/proc/self/exe").parent_path());
}
