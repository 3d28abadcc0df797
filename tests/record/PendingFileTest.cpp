// The file written under a temporary name: named only when committed, removed when discarded or
// dropped, refused with one line for a folder that does not exist or a name that is a folder.
#include "record/PendingFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

TEST(PendingFileTest, IsNamedOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir.File("clip.mp4");
  WriteFileBytes(path, "the old file");
  PendingFile file;
  std::string error;
  ASSERT_TRUE(file.Create(path, &error)) << error;
  // The temporary file sits beside the target, and its name carries the process id, so two
  // processes writing the same path use different temporary files.
  EXPECT_EQ(file.TemporaryPath(), path + "." + std::to_string(::getpid()) + ".part");
  const uint8_t bytes[] = {'n', 'e', 'w', '!'};
  ASSERT_TRUE(file.Write(bytes, sizeof bytes));
  // Stepping back to offset 1 and writing one byte turns "new!" into "nnw!". The position is then
  // 2, but Size still has to report the whole length, 4.
  EXPECT_EQ(file.Seek(1, SEEK_SET), 1);
  ASSERT_TRUE(file.Write(bytes, 1));
  EXPECT_EQ(file.Size(), 4);
  EXPECT_EQ(ReadFileText(path), "the old file") << "the old file stays until the new one is finished";
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(ReadFileText(path), "nnw!");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"clip.mp4"});
}

TEST(PendingFileTest, AFileNotCommittedIsRemoved) {
  TempDir dir;
  std::string error;
  {
    // Neither Commit nor Discard is called here, so leaving this block makes the destructor do the
    // removal.
    PendingFile dropped;
    ASSERT_TRUE(dropped.Create(dir.File("a.264"), &error)) << error;
  }
  PendingFile discarded;
  ASSERT_TRUE(discarded.Create(dir.File("b.264"), &error)) << error;
  discarded.Discard();
  EXPECT_FALSE(discarded.IsOpen());
  EXPECT_FALSE(discarded.Commit(&error));
  // `discarded` is still alive at this point, so its temporary file must have gone in Discard
  // itself, not in the destructor.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

TEST(PendingFileTest, RefusesFoldersThatAreNotThere) {
  TempDir dir;
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.File("missing/clip.mp4"),
       "cannot write " + dir.File("missing/clip.mp4") + ": the folder " + dir.File("missing") + " does not exist"},
      {dir.Path(), "cannot write " + dir.Path() + ": it is a folder"},
      {dir.Path() + "/", "cannot write " + dir.Path() + "/: it is a folder"},
  };
  for (const auto& c : cases) {
    PendingFile file;
    std::string error;
    EXPECT_FALSE(file.Create(c.path, &error)) << c.path;
    EXPECT_EQ(error, c.message);
  }
  // A refused Create must leave no temporary file behind and must not make the missing folder.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

}  // namespace
