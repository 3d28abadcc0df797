/*
 * Swaps the calling thread's file-system ids for those of an ordinary user and back, with the
 * owner of a folder tree changed to match. The constructor hands the tree over while the thread
 * still acts as root; the destructor takes root's ids back first, because changing owners needs
 * them.
 */
#include "tests/support/UnprivilegedFiles.h"

#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

// The user "nobody" of Debian.
constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;

bool HandOver(const std::string& tree, uid_t user, gid_t group) {
  std::error_code error;
  // lchown changes a symbolic link itself, and the iterator below does not follow folder links, so
  // what a link points to keeps its owner.
  if (::lchown(tree.c_str(), user, group) != 0) {
    return false;
  }
  for (auto it = std::filesystem::recursive_directory_iterator(tree, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (::lchown(it->path().c_str(), user, group) != 0) {
      return false;
    }
  }
  return !error;
}

// setfsuid returns the previous id whatever happens; asking again with an invalid id tells the
// one in force.
bool FileUserIs(uid_t user) {
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == user;
}

}  // namespace

UnprivilegedFiles::UnprivilegedFiles(std::string tree) : m_tree(std::move(tree)) {
  if (::geteuid() != 0) {
    m_ready = true;
    return;
  }
  // Set before the hand-over, so that the destructor also tries to give back a tree handed over
  // only in part.
  m_asRoot = true;
  if (!HandOver(m_tree, kOrdinaryUser, kOrdinaryGroup)) {
    return;
  }
  ::setfsgid(kOrdinaryGroup);
  ::setfsuid(kOrdinaryUser);
  m_ready = FileUserIs(kOrdinaryUser);
}

UnprivilegedFiles::~UnprivilegedFiles() {
  if (!m_asRoot) {
    return;
  }
  ::setfsuid(0);
  ::setfsgid(0);
  HandOver(m_tree, 0, 0);
}
