/*
 * Checks that MakeFolder builds a whole chain of folders and refuses a path blocked by a file, and
 * that DefaultDocumentsFolder follows the environment. Each test works below its own TempDir. The
 * last one changes HOME and XDG_DOCUMENTS_DIR for the whole process, so it keeps both values first
 * and puts them back at the end.
 */
#include "playback/DocumentsFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "playback/StreamDump.h"
#include "tests/support/TempDir.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(DocumentsFolderTest, MakesEveryMissingParent) {
  TempDir home;
  EXPECT_TRUE(MakeFolder(home.File("a/b/c")));
  EXPECT_TRUE(IsFolder(home.File("a/b/c")));
  EXPECT_TRUE(MakeFolder(home.File("a/b/c")));  // already there
  EXPECT_TRUE(MakeFolder(home.File("a/b/c/")));
}

TEST(DocumentsFolderTest, FileInTheWayIsNoFolder) {
  TempDir home;
  WriteFileBytes(home.File("file"), "x");
  EXPECT_FALSE(MakeFolder(home.File("file")));
  EXPECT_FALSE(MakeFolder(home.File("file/below")));
  EXPECT_FALSE(MakeFolder(""));
}

TEST(DocumentsFolderTest, DefaultFolderComesFromTheEnvironment) {
  TempDir home;
  const char* savedDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  const char* savedHome = std::getenv("HOME");
  // Copied into strings, because the text behind a getenv pointer may change or go away once
  // setenv or unsetenv touches the variable. Afterwards the pointers only serve to tell an unset
  // variable from an empty one.
  const std::string keptDocuments = savedDocuments != nullptr ? savedDocuments : "";
  const std::string keptHome = savedHome != nullptr ? savedHome : "";

  setenv("HOME", home.Path().c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(DefaultDocumentsFolder(), home.Path() + "/Documents");
  setenv("XDG_DOCUMENTS_DIR", home.File("Docs").c_str(), 1);
  EXPECT_EQ(DefaultDocumentsFolder(), home.File("Docs"));
  StreamDump dump;
  EXPECT_EQ(dump.FilePath(), home.File("Docs/videodata.264"));
  unsetenv("HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(DefaultDocumentsFolder(), "./Documents");

  if (savedDocuments != nullptr) {
    setenv("XDG_DOCUMENTS_DIR", keptDocuments.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  if (savedHome != nullptr) {
    setenv("HOME", keptHome.c_str(), 1);
  }
}

}  // namespace
