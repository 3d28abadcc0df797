/*
 * Keeps the id of the thread playing a role in one atomic, and in debug builds aborts on misuse.
 * With NDEBUG the checks are compiled out and the record remains.
 */
#include "foundation/ThreadRole.h"

#include <cstdio>
#include <cstdlib>

namespace {

#ifndef NDEBUG
[[noreturn]] void RoleFailure(const char* what, const char* name) {
  std::fprintf(stderr, "thread role \"%s\": %s\n", name, what);
  std::abort();
}
#endif

}  // namespace

void ThreadRole::AssertIsCurrent() const {
#ifndef NDEBUG
  if (!IsCurrent()) {
    RoleFailure("asserted on a thread that does not play it", m_name);
  }
#endif
}

void ThreadRole::TakeUp() {
  std::thread::id none;
  // On failure the exchange stores the current player's id in none, which lets the message below
  // tell a repeated take-up from a clash.
  const bool free = m_player.compare_exchange_strong(none, std::this_thread::get_id());
#ifndef NDEBUG
  if (!free) {
    RoleFailure(none == std::this_thread::get_id() ? "taken up again by the thread that plays it"
                                                   : "taken up while another thread plays it",
                m_name);
  }
#else
  (void)free;
#endif
}

void ThreadRole::PutDown() {
#ifndef NDEBUG
  if (!IsCurrent()) {
    RoleFailure("put down by a thread that does not play it", m_name);
  }
#endif
  m_player.store(std::thread::id());
}
