/*
 * Checks that folders are made with their missing parents and that the stream dump writes only
 * under a folder it was handed. The folder tests work in a TempDir and confirm the result through
 * stat. The dump test points HOME and XDG_DOCUMENTS_DIR into its TempDir, so a stray write would
 * show up there, and puts both back at the end.
 */
#include "playback/DocumentsFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "playback/FrameQueue.h"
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

// The playback code never looks for a documents folder of its own: without one given, the dump
// writes nothing, whatever HOME and the environment name.
TEST(DocumentsFolderTest, WithoutAFolderTheDumpWritesNothing) {
  TempDir home;
  const char* savedDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  const char* savedHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointers getenv returned; later those serve only to
  // tell unset from empty.
  const std::string keptDocuments = savedDocuments != nullptr ? savedDocuments : "";
  const std::string keptHome = savedHome != nullptr ? savedHome : "";
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", home.File("Docs").c_str(), 1);

  const uint8_t chunk[3] = {0, 0, 1};
  StreamDump dump;
  EXPECT_EQ(dump.FilePath(), "");
  EXPECT_FALSE(dump.Append(chunk, 3, 0));
  dump.SetDocumentsFolder(home.File("given"));
  EXPECT_TRUE(dump.Append(chunk, 3, 0));
  dump.SetDocumentsFolder(std::string());
  EXPECT_FALSE(dump.Append(chunk, 3, 1));
  // No "Docs" entry may appear, though XDG_DOCUMENTS_DIR names it.
  EXPECT_EQ(FolderEntries(home.Path()), std::vector<std::string>{"given"});
  EXPECT_EQ(ReadFileBytes(home.File("given/videodata.264")).size(), 8u);

  // Reached even after a failed check, since EXPECT, unlike ASSERT, does not leave the test.
  if (savedDocuments != nullptr) {
    setenv("XDG_DOCUMENTS_DIR", keptDocuments.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  if (savedHome != nullptr) {
    setenv("HOME", keptHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
