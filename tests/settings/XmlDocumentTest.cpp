/*
 * Exercises an XML document that is read, walked, edited and written back through a position: a
 * current element on the current level and, optionally, a current child inside it. Finds move that
 * position forward, entering and leaving change the level, and adding, removing or setting text
 * act relative to it. Most tests parse a literal, move to a place, change something and compare
 * the exact bytes written, often parsing those again to show that the result is stable. The last
 * ones use real files to cover loading, replacing a file on save and clearing leftovers.
 */
#include "settings/xml/XmlDocument.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

std::string Bytes(const XmlDocument& document) {
  std::string bytes;
  EXPECT_TRUE(document.Serialize(&bytes));
  return bytes;
}

// The document comes back positioned before its root, so callers need a FindElement before they
// can enter or search anything. EXPECT does not stop the test, so after a failed parse the caller
// goes on with a document that has no root.
XmlDocument Parsed(std::string_view bytes) {
  XmlDocument document;
  EXPECT_TRUE(document.Parse(bytes)) << bytes;
  return document;
}

// Other stands between the two Records to show that a named find skips it, and the second Record
// repeats Port to show that a repeated child search moves on.
constexpr char kRecords[] =
    "<Root>"
    "<Record><Name>one</Name><Port>1</Port></Record>"
    "<Other/>"
    "<Record><Name>two</Name><Port>2</Port><Port>2b</Port></Record>"
    "</Root>";

}  // namespace

TEST(XmlDocumentTest, FindingElementsWalksTheCurrentLevelAndLeavesThePositionOnFailure) {
  XmlDocument document = Parsed(kRecords);
  EXPECT_FALSE(document.FindElement("Record")) << "the top level holds only the root";
  ASSERT_TRUE(document.FindElement());
  EXPECT_FALSE(document.FindElement()) << "no second root";
  ASSERT_TRUE(document.EnterElement());

  ASSERT_TRUE(document.FindElement("Record"));
  // Searches inside the current Record without entering it; the level stays that of the Records.
  ASSERT_TRUE(document.FindChild("Name"));
  EXPECT_EQ(document.ChildText(), "one");
  ASSERT_TRUE(document.FindElement("Record")) << "skips Other";
  EXPECT_EQ(document.ChildText(), "") << "a find leaves no current child";
  ASSERT_TRUE(document.FindChild("Name"));
  EXPECT_EQ(document.ChildText(), "two");
  // The search starts after the second Record and does not wrap round to the first.
  EXPECT_FALSE(document.FindElement("Record"));
  EXPECT_EQ(document.ChildText(), "two") << "a failed find changes nothing";

  // Children are found after the current child only.
  ASSERT_TRUE(document.FindChild("Port"));
  EXPECT_EQ(document.ChildText(), "2");
  ASSERT_TRUE(document.FindChild("Port"));
  EXPECT_EQ(document.ChildText(), "2b");
  EXPECT_FALSE(document.FindChild("Name")) << "Name stands before the current child";
  EXPECT_EQ(document.ChildText(), "2b");
}

TEST(XmlDocumentTest, EnteringAndLeavingAreEachOthersReverse) {
  XmlDocument document = Parsed(kRecords);
  EXPECT_FALSE(document.EnterElement()) << "nothing current before the root";
  EXPECT_FALSE(document.LeaveLevel()) << "already at the top";
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.EnterElement());
  ASSERT_TRUE(document.FindElement("Other"));

  // Leaving makes the root current with Other as its current child; a child search goes on after it.
  ASSERT_TRUE(document.LeaveLevel());
  // The search resumes after Other, so it reaches the second Record and not the first.
  ASSERT_TRUE(document.FindChild("Record"));
  ASSERT_TRUE(document.EnterElement()) << "enters the root with the second Record current";
  // Entering made the former current child the current element, so this looks inside the second
  // Record.
  ASSERT_TRUE(document.FindChild("Name"));
  EXPECT_EQ(document.ChildText(), "two");
  EXPECT_FALSE(document.FindElement("Record")) << "the first Record lies before the current one";
}

TEST(XmlDocumentTest, AddingBuildsANewDocumentInWrittenForm) {
  // A new document has no root, so there is no element yet to hold a child.
  XmlDocument document;
  EXPECT_FALSE(document.AddChild("Record", "")) << "no current element";
  // The added element becomes current, which lets AddChild work on it at once.
  ASSERT_TRUE(document.AddElement("Tarnwick"));
  EXPECT_FALSE(document.AddElement("Second")) << "one root only";
  ASSERT_TRUE(document.AddChild("Record", ""));
  // The Record just added is the root's current child; entering makes it the current element, and
  // the next three children go into it.
  ASSERT_TRUE(document.EnterElement());
  ASSERT_TRUE(document.AddChild("Name", "a & <b> c"));
  ASSERT_TRUE(document.AddChild("Ip+Port", "10.1.2.3:8000"));
  ASSERT_TRUE(document.AddChild("UserName", ""));
  // The written form puts each element on its own line with CRLF and no indentation, escapes the
  // markup characters in text and closes an element without content in its start tag.
  EXPECT_EQ(Bytes(document),
            "<Tarnwick>\r\n"
            "<Record>\r\n"
            "<Name>a &amp; &lt;b&gt; c</Name>\r\n"
            "<Ip+Port>10.1.2.3:8000</Ip+Port>\r\n"
            "<UserName/>\r\n"
            "</Record>\r\n"
            "</Tarnwick>\r\n");

  // A child goes after the current child, or last when there is none.
  XmlDocument list = Parsed("<r><a/><c/></r>");
  ASSERT_TRUE(list.FindElement());
  ASSERT_TRUE(list.FindChild("a"));
  // With a as the current child, b lands between a and c.
  ASSERT_TRUE(list.AddChild("b", "2"));
  ASSERT_TRUE(list.FindChild("c"));
  ASSERT_TRUE(list.EnterElement());
  // Now on the root's level with c current, so d becomes its sibling and not its child.
  ASSERT_TRUE(list.AddElement("d"));
  EXPECT_EQ(Bytes(list), "<r>\r\n<a/>\r\n<b>2</b>\r\n<c/>\r\n<d/>\r\n</r>\r\n");

  // Each of these would break the tag or read back as something else: the name would end early, or
  // the tag would open a declaration or an instruction.
  for (const char* bad : {"", "a b", "a/b", "a>b", "!x", "?x"}) {
    EXPECT_FALSE(list.AddChild(bad, "")) << bad;
  }
  // The explicit length carries the zero byte into the call; a plain literal would end at it and
  // pass as "a".
  EXPECT_FALSE(list.AddChild("x", std::string_view("a\0b", 3)));
  EXPECT_FALSE(list.AddChild("x", "\xff"));
}

TEST(XmlDocumentTest, RemovingTakesTheWholeElementAndMakesThePreviousOneCurrent) {
  XmlDocument document = Parsed(kRecords);
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.EnterElement());
  ASSERT_TRUE(document.FindElement("Record"));
  ASSERT_TRUE(document.FindElement("Record"));
  // Takes out the second Record with its children and makes Other, the element before it, current.
  ASSERT_TRUE(document.RemoveElement());
  EXPECT_EQ(Bytes(document),
            "<Root>\r\n<Record>\r\n<Name>one</Name>\r\n<Port>1</Port>\r\n</Record>\r\n<Other/>\r\n</Root>\r\n");
  EXPECT_FALSE(document.FindElement()) << "Other became current, and nothing follows it";
  ASSERT_TRUE(document.RemoveElement());
  ASSERT_TRUE(document.RemoveElement()) << "then the first Record";
  EXPECT_FALSE(document.RemoveElement()) << "nothing is current any more";
  // The root itself stays, written as an empty element once its last child is gone.
  EXPECT_EQ(Bytes(document), "<Root/>\r\n");
}

TEST(XmlDocumentTest, SettingAChildsTextReplacesItsCharacterDataOnly) {
  // Name mixes an attribute, an escaped character and a CDATA section. Its text reads as one
  // string, "old & x", and setting it replaces all three pieces of text while the attribute stays.
  XmlDocument document =
      Parsed("<Root><Record><Name a=\"1\">old &amp; <![CDATA[x]]></Name><Port><b/></Port></Record></Root>");
  EXPECT_FALSE(document.SetChildText("x")) << "no current child";
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.EnterElement());
  ASSERT_TRUE(document.FindElement("Record"));
  ASSERT_TRUE(document.FindChild("Name"));
  EXPECT_FALSE(document.SetChildText(std::string_view("a\0b", 3)));
  // 0xC3 opens a two-byte UTF-8 sequence, and "(" cannot continue it.
  EXPECT_FALSE(document.SetChildText("\xc3("));
  EXPECT_EQ(document.ChildText(), "old & x") << "a refused text changes nothing";
  ASSERT_TRUE(document.SetChildText("new <one>"));
  EXPECT_EQ(document.ChildText(), "new <one>") << "it stays the current child";
  ASSERT_TRUE(document.FindChild("Port"));
  EXPECT_FALSE(document.SetChildText("2")) << "a child holding elements would lose them";
  EXPECT_EQ(Bytes(document),
            "<Root>\r\n<Record>\r\n<Name a=\"1\">new &lt;one&gt;</Name>\r\n<Port>\r\n<b/>\r\n</Port>\r\n</Record>\r\n"
            "</Root>\r\n");

  XmlDocument emptied = Parsed("<Root><Password>clear</Password></Root>");
  ASSERT_TRUE(emptied.FindElement());
  // The root is the current element after the find, so its child can be reached without entering a
  // level.
  ASSERT_TRUE(emptied.FindChild("Password"));
  ASSERT_TRUE(emptied.SetChildText(""));
  EXPECT_EQ(Bytes(emptied), "<Root>\r\n<Password/>\r\n</Root>\r\n");
}

TEST(XmlDocumentTest, NamesEndAtWhiteSpaceSlashOrClosingBracket) {
  // White space may stand before the closing bracket of start and end tags, and even between the
  // slash and the bracket of an empty element: "<e/ >" is the empty element e.
  XmlDocument document =
      Parsed("<R\tkind=\"x\"><Ip+Port >1:2</Ip+Port><a.b-c_d/><e/ ><\xe4\xb8\xad>z</\xe4\xb8\xad></R >");
  ASSERT_TRUE(document.FindElement("R"));
  // The names follow document order, since each search begins after the child found before it.
  for (const char* name : {"Ip+Port", "a.b-c_d", "e", "\xe4\xb8\xad"}) {
    EXPECT_TRUE(document.FindChild(name)) << name;
  }
  EXPECT_EQ(document.ChildText(), "z");
  // White space inside tags is normalised: the tab before kind becomes one space, and those before
  // a closing bracket go.
  EXPECT_EQ(
      Bytes(document),
      "<R kind=\"x\">\r\n<Ip+Port>1:2</Ip+Port>\r\n<a.b-c_d/>\r\n<e/>\r\n<\xe4\xb8\xad>z</\xe4\xb8\xad>\r\n</R>\r\n");
}

TEST(XmlDocumentTest, WritingKeepsWhatItDoesNotUseAndDropsOnlyLayout) {
  // Holds what the reader has to carry along without using it: declaration, document type,
  // comments, an instruction, single-quoted attributes and a ">" inside a value.
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE Root [ <!ELEMENT Root ANY> ]>\n"
      "<!-- saved records -->\n"
      "<Root version='2' note=\"a>b\">\n"
      "  <Record>\n"
      "    <Name>  spaced  </Name>\n"
      "    <Note><![CDATA[<raw & text>]]></Note>\n"
      "    <Mixed>lead<b/>tail</Mixed>\n"
      "    <?app hint?>\n"
      "  </Record>\n"
      "</Root>\n"
      "<!-- end -->\n";
  const XmlDocument document = Parsed(file);
  const std::string written = Bytes(document);
  // Indentation between elements is dropped, but the spaces around "spaced" stay because that text
  // is all Name holds. In Mixed the text stands beside an element, so each piece gets its own
  // line.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!DOCTYPE Root [ <!ELEMENT Root ANY> ]>\r\n"
            "<!-- saved records -->\r\n"
            "<Root version='2' note=\"a>b\">\r\n"
            "<Record>\r\n"
            "<Name>  spaced  </Name>\r\n"
            "<Note><![CDATA[<raw & text>]]></Note>\r\n"
            "<Mixed>\r\nlead\r\n<b/>\r\ntail\r\n</Mixed>\r\n"
            "<?app hint?>\r\n"
            "</Record>\r\n"
            "</Root>\r\n"
            "<!-- end -->\r\n");
  EXPECT_EQ(Bytes(Parsed(written)), written) << "what the writer writes reads back to the same document";

  XmlDocument again = Parsed(written);
  ASSERT_TRUE(again.FindElement());
  ASSERT_TRUE(again.EnterElement());
  ASSERT_TRUE(again.FindElement("Record"));
  ASSERT_TRUE(again.FindChild("Name"));
  EXPECT_EQ(again.ChildText(), "  spaced  ");
  ASSERT_TRUE(again.FindChild("Note"));
  // The CDATA markers remain in the file but are not part of the text handed to callers.
  EXPECT_EQ(again.ChildText(), "<raw & text>");
}

TEST(XmlDocumentTest, TextThatGainsChildElementsIsWrittenAsItWillReadBack) {
  // Found by fuzzing: the root held only text with outer white space, then got a child.
  XmlDocument document = Parsed("<r>\r\n text \r\n</r>");
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.AddChild("c", ""));
  const std::string written = Bytes(document);
  // While the text was alone, its outer white space belonged to it. Beside a child it is written
  // on its own line, where a reader takes such white space as layout, so it is trimmed now and the
  // second writing matches the first.
  EXPECT_EQ(written, "<r>\r\ntext\r\n<c/>\r\n</r>\r\n");
  EXPECT_EQ(Bytes(Parsed(written)), written);
}

// Found by fuzzing: "<a//>" was read as an empty element whose attribute text is "/", and once a
// record was added the writer closed its start tag as "<a />", which reads as an empty element
// again: the record stood outside the root and the file no longer read. Such start tags are
// refused; every name the reader does take (a "<" in it included) writes back whole with a record
// added.
TEST(XmlDocumentTest, WhatTheReaderTakesStillReadsBackOnceARecordIsAdded) {
  // Each has a slash left in its attribute text once the closing one is taken off. The last row
  // shows that the rule holds for nested elements too.
  const std::string refused[] = {
      "<<<//>",       "<MCCCCCC\xc5\xbc" + std::string(40, 'C') + "<//>", "<a//>", "<a / / >", "<a x=\"1\"//>",
      "<r><a//></r>",
  };
  for (const std::string& bytes : refused) {
    XmlDocument document;
    EXPECT_FALSE(document.Parse(bytes)) << bytes;
  }

  // A slash inside a quoted value is no problem, and neither is an unquoted value. In the first
  // two rows "<" is part of the name.
  const char* const accepted[] = {"<<<></<<>", "<a<>x</a<>", "<a x=y/>", "<a href=\"b/\"/>", "<a/ >"};
  for (const char* bytes : accepted) {
    XmlDocument document = Parsed(bytes);
    ASSERT_TRUE(document.FindElement()) << bytes;
    // The new child forces separate start and end tags even for roots that were read as empty
    // elements.
    ASSERT_TRUE(document.AddChild("Record", "")) << bytes;
    const std::string written = Bytes(document);
    XmlDocument again;
    ASSERT_TRUE(again.Parse(written)) << bytes << " was written as " << written;
    EXPECT_EQ(Bytes(again), written) << bytes;
    ASSERT_TRUE(again.FindElement());
    // The record must be found inside the root, which a successful parse alone would not prove.
    EXPECT_TRUE(again.FindChild("Record")) << bytes;
  }
}

TEST(XmlDocumentTest, RefusesWhatItCouldNotWriteBackFaithfully) {
  // The rows cover input without a root, tags left open or crossed, a second root, text or CDATA
  // outside the root, markup that never ends, a document type after the root and an end tag with
  // more than a name.
  const char* const malformed[] = {
      "",
      "   ",
      "<!-- only a comment -->",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a/><b/>",
      "text<a/>",
      "<a/>text",
      "<a",
      "<a b=\"unclosed/>",
      "</a>",
      "<>",
      "< a/>",
      "<a><!-- open </a>",
      "<a><![CDATA[ open </a>",
      "<a><?pi </a>",
      "<![CDATA[x]]><a/>",
      "<a/><!DOCTYPE a>",
      "<a></a >x",
      "<a></a b>",
  };
  for (const char* bytes : malformed) {
    XmlDocument document;
    EXPECT_FALSE(document.Parse(bytes)) << bytes;
    EXPECT_FALSE(document.HasRoot()) << bytes;
  }
  XmlDocument nul;
  // The length is spelled out, 3 + 1 + 4 = 8, because a plain literal would end at the zero byte
  // and leave only "<a>".
  EXPECT_FALSE(nul.Parse(std::string_view("<a>\0</a>", 8)));
}

TEST(XmlDocumentTest, NestingIsLimitedAndDeepInputFailsCleanly) {
  auto nested = [](int depth) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) {
      bytes += "<d>";
    }
    for (int i = 0; i < depth; ++i) {
      bytes += "</d>";
    }
    return bytes;
  };
  XmlDocument document;
  // The limit is inclusive: exactly kMaxDepth levels parse and can be written, one more is
  // refused.
  EXPECT_TRUE(document.Parse(nested(XmlDocument::kMaxDepth)));
  std::string written;
  EXPECT_TRUE(document.Serialize(&written));
  EXPECT_FALSE(document.Parse(nested(XmlDocument::kMaxDepth + 1)));
  // Depth far past the limit has to end in a plain refusal, where a reader recursing without a
  // bound could exhaust the stack.
  EXPECT_FALSE(document.Parse(nested(200000)));
  EXPECT_FALSE(document.Parse(std::string(200000, '<')));
  // The trailing x makes this malformed, but only after the whole run of ampersands has been
  // passed.
  EXPECT_FALSE(document.Parse("<a>" + std::string(200000, '&') + "</a>x"));

  // A huge run of ampersands without references decodes as itself, in linear time.
  ASSERT_TRUE(document.Parse("<r><a>" + std::string(200000, '&') + "&amp;</a></r>"));
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.FindChild("a"));
  // The 200000 bare ampersands stay as they are and the one reference adds another, hence 200001.
  EXPECT_EQ(document.ChildText(), std::string(200001, '&'));
}

TEST(XmlDocumentTest, LoadTellsMissingEmptyUnreadableAndMalformedApart) {
  TempDir dir;
  // One document serves every load, so the last one also shows that earlier failures do not spoil
  // it.
  XmlDocument document;
  EXPECT_EQ(document.Load(dir.File("none.xml")), XmlDocument::LoadStatus::kMissing);
  WriteFileBytes(dir.File("empty.xml"), "");
  EXPECT_EQ(document.Load(dir.File("empty.xml")), XmlDocument::LoadStatus::kEmpty);
  std::filesystem::create_directory(dir.File("folder.xml"));
  // A folder exists but has no bytes to read, so it counts as neither missing nor empty.
  EXPECT_EQ(document.Load(dir.File("folder.xml")), XmlDocument::LoadStatus::kUnreadable);
  ASSERT_EQ(::mkfifo(dir.File("pipe.xml").c_str(), 0600), 0);
  EXPECT_EQ(document.Load(dir.File("pipe.xml")), XmlDocument::LoadStatus::kUnreadable)
      << "a pipe without a writer is refused, not waited on";
  // The content alone fills the limit and the tags add 7 bytes. The XML is well formed, so only
  // its size can cause the refusal.
  WriteFileBytes(dir.File("big.xml"), "<a>" + std::string(XmlDocument::kMaxFileBytes, 'x') + "</a>");
  EXPECT_EQ(document.Load(dir.File("big.xml")), XmlDocument::LoadStatus::kUnreadable);
  WriteFileBytes(dir.File("bad.xml"), "<a><b></a>");
  EXPECT_EQ(document.Load(dir.File("bad.xml")), XmlDocument::LoadStatus::kMalformed);
  WriteFileBytes(dir.File("good.xml"), "<a/>");
  EXPECT_EQ(document.Load(dir.File("good.xml")), XmlDocument::LoadStatus::kLoaded);
  EXPECT_FALSE(document.EnterElement()) << "positioned before the root";
  EXPECT_TRUE(document.FindElement("a"));
}

TEST(XmlDocumentTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("record.xml");
  WriteFileBytes(path, "<old/>");
  // Sets a mode that a newly created file would not usually get, so a save that swaps in a new
  // file must carry it over. chmod is not subject to the umask, so the mode is exact.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  XmlDocument document = Parsed("<new><x>1</x></new>");
  ASSERT_TRUE(document.Save(path));
  EXPECT_EQ(ReadFileText(path), "<new>\r\n<x>1</x>\r\n</new>\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++entries;
  }
  // The one entry is record.xml itself.
  EXPECT_EQ(entries, 1) << "no temporary file is left beside it";

  // A missing folder makes the save fail; it is not created on the way.
  EXPECT_FALSE(document.Save(dir.File("no-such-folder/record.xml")));
  EXPECT_FALSE(FileExists(dir.File("no-such-folder")));
}

// A save killed between writing its new file and the rename leaves "record.xml.tmp-<pid>-<n>"
// behind; the next save removes those of processes that are gone, and nothing else.
TEST(XmlDocumentTest, SaveRemovesTheNewFilesOfSavesThatDied) {
  TempDir dir;
  // Forking a child that ends at once yields a process number that did exist and is now gone. The
  // child leaves with _exit so that it runs none of the test program's exit handlers.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // Until it is waited for, an ended child stays in the process table and its number could still
  // pass for a running process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);  // gone for good
  const std::string dead = std::to_string(child);
  const std::string running = std::to_string(::getpid());
  const std::string removed[] = {"record.xml.tmp-" + dead + "-0", "record.xml.tmp-" + dead + "-17"};
  const std::string kept[] = {
      "record.xml.tmp-" + running + "-0",  // a save of this process may still rename it
      "record.xml.tmp-1-0",                // a process that runs
      "record.xml.tmp-" + dead + "-",      // not a name a save gives
      "record.xml.tmp-" + dead,
      "record.xml.tmp-notes",
      "other.xml.tmp-" + dead + "-0",  // another file's
  };
  // Both lists get the same half-written bytes, so only the names can decide which files go.
  for (const std::string& name : removed) {
    WriteFileBytes(dir.File(name), "<cut");
  }
  for (const std::string& name : kept) {
    WriteFileBytes(dir.File(name), "<cut");
  }
  // This save must do its own work and clear the leftovers in one call; the final check reads back
  // what it wrote.
  ASSERT_TRUE(Parsed("<new/>").Save(dir.File("record.xml")));
  for (const std::string& name : removed) {
    EXPECT_FALSE(FileExists(dir.File(name))) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_TRUE(FileExists(dir.File(name))) << name;
  }
  EXPECT_EQ(ReadFileText(dir.File("record.xml")), "<new/>\r\n");
}
