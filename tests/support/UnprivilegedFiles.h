// Lets a test make a file or folder unwritable when the tests run as root, whom file modes do not
// stop. For its life the calling thread (and only it) takes the file-system user and group of an
// ordinary user (setfsuid, setfsgid: every other thread keeps its own), to whom the given folder
// tree is handed first (and handed back to root at the end), so that a mode without write
// permission refuses the thread's writes as it would any user's. Without root nothing changes: the
// modes count already.
//
//   UnprivilegedFiles asUser(configFolder);
//   ASSERT_TRUE(asUser.Ready());
//   ::chmod(settingsFile, 0400);   // now refused on this thread
#pragma once

#include <sys/types.h>

#include <string>

class UnprivilegedFiles {
 public:
  explicit UnprivilegedFiles(std::string tree);
  ~UnprivilegedFiles();
  UnprivilegedFiles(const UnprivilegedFiles&) = delete;
  UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;

  // False when root could not hand the tree over or take the ordinary user's identity.
  bool Ready() const { return m_ready; }

 private:
  const std::string m_tree;
  bool m_asRoot = false;
  bool m_ready = false;
};
