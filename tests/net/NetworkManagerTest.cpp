/*
 * Drives NetworkManager's bring-up requests, mostly with a substitute network check and a short
 * pause between polls, so that each test fixes the outcome. A request replaces the held handle and
 * its record, the polls then decide whether the waiting form succeeds, and Release goes back to no
 * handle. The first test uses the process-wide object; the others build their own, so no handle
 * passes between them.
 */
#include "net/NetworkManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(NetworkManagerTest, LoopbackCountsAsAConnectedNetwork) {
  // The process-wide object with the real interface check: loopback is always up.
  EXPECT_TRUE(NetworkManager::Instance().EstablishAndWait(NetworkManager::kKindInternet, nullptr));
  uint32_t status = 0;
  EXPECT_TRUE(NetworkManager::Instance().QueryStatus(&status));
  EXPECT_EQ(status, NetworkManager::kStatusConnected);
}

TEST(NetworkManagerTest, ConnectedAtTheFirstPollReturnsWithoutSleeping) {
  std::atomic<int> polls{0};
  // A pause of a minute between polls: any sleep would show.
  NetworkManager manager([&] { return ++polls, true; }, 60000);
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(manager.EstablishAndWait(NetworkManager::kKindInternet, nullptr));
  // Half of one pause: a single sleep would break the limit, while a slow machine still has ample
  // room.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(polls.load(), 1);
}

TEST(NetworkManagerTest, NoNetworkGivesUpAfterTwoHundredPolls) {
  std::atomic<int> polls{0};
  // The check never succeeds, so the polls have to run out; the pause of 1 keeps that short.
  NetworkManager manager([&] { return ++polls, false; }, 1);
  EXPECT_FALSE(manager.EstablishAndWait(NetworkManager::kKindInternet, nullptr));
  EXPECT_EQ(polls.load(), NetworkManager::kPollCount);
  // The request stays held; only the next request or Release drops it.
  EXPECT_NE(manager.ConnectionHandle(), 0u);
  uint32_t status = 0;
  EXPECT_TRUE(manager.QueryStatus(&status));
  EXPECT_EQ(status, NetworkManager::kStatusWaitingConnection);
}

TEST(NetworkManagerTest, EachRequestReleasesTheHandleBeforeItAsksAgain) {
  NetworkManager manager([] { return true; }, 1);
  uint32_t status = 0;
  // Asked before the first request, when no handle is held yet.
  manager.QueryStatus(&status);
  EXPECT_EQ(status, NetworkManager::kStatusDisconnected);

  ASSERT_TRUE(manager.EstablishAndWait(NetworkManager::kKindInternet, nullptr));
  const uint32_t first = manager.ConnectionHandle();
  ASSERT_TRUE(manager.EstablishAndWait(NetworkManager::kKindInternet, nullptr));
  const uint32_t second = manager.ConnectionHandle();
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  // Zero means no handle, and two different values show that the second request took a new handle
  // instead of keeping the first.
  EXPECT_NE(first, second);

  manager.Release();
  EXPECT_EQ(manager.ConnectionHandle(), 0u);
  manager.QueryStatus(&status);
  EXPECT_EQ(status, NetworkManager::kStatusDisconnected);
}

TEST(NetworkManagerTest, RequestRecordFollowsTheKind) {
  struct Case {
    int32_t kind;
    const char* destination;
    uint32_t flags;
  };
  // Kind 7 is neither of the named kinds: it gets the destination of kKindWork but not its flags,
  // so the two fields are chosen separately.
  const Case cases[] = {
      {NetworkManager::kKindWork, "{A1182988-0D73-439E-87AD-2A5B369F808B}", 0x0F},
      {NetworkManager::kKindInternet, "{436EF144-B4FB-4863-A041-8F905A62C572}", 0},
      {7, "{A1182988-0D73-439E-87AD-2A5B369F808B}", 0},
  };
  // One manager serves all rows, so each request must fully replace the record of the row before.
  // A leftover 0x0F from the first row would show in the second.
  NetworkManager manager([] { return true; }, 1);
  for (const Case& c : cases) {
    EXPECT_TRUE(manager.EstablishAsync(c.kind));
    const NetworkManager::ConnectionRequest request = manager.HeldRequest();
    EXPECT_EQ(request.destination, c.destination) << c.kind;
    EXPECT_EQ(request.flags, c.flags) << c.kind;
    EXPECT_EQ(request.priority, NetworkManager::kPriorityUserInteractive);
    EXPECT_FALSE(request.exclusive);
    EXPECT_FALSE(request.disabled);
  }
  EXPECT_TRUE(manager.EstablishInternetSync());
  EXPECT_EQ(manager.HeldRequest().priority, NetworkManager::kPriorityHighPriorityBackground);
  // Row 1 is the kKindInternet row: the synchronous form asks for the same destination and differs
  // in priority.
  EXPECT_EQ(manager.HeldRequest().destination, cases[1].destination);
  EXPECT_FALSE(manager.HangUpRas());
}

TEST(NetworkManagerTest, OverlappingBringUpsLeaveOneWholeHandle) {
  constexpr int kThreads = 4;
  constexpr int kRequestsEach = 50;
  NetworkManager manager([] { return true; }, 1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&manager, &failures, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        // Even threads ask for one kind and odd threads for the other, so a record mixed from two
        // requests would pair a destination with the wrong flags.
        if (!manager.EstablishAndWait(t % 2 == 0 ? NetworkManager::kKindInternet : NetworkManager::kKindWork,
                                      nullptr)) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // The handle held is the last one handed out, with its own request.
  EXPECT_EQ(manager.ConnectionHandle(), static_cast<uint32_t>(kThreads * kRequestsEach));
  const NetworkManager::ConnectionRequest held = manager.HeldRequest();
  const NetworkManager::ConnectionRequest internet =
      NetworkManager::RequestFor(NetworkManager::kKindInternet, held.priority);
  const NetworkManager::ConnectionRequest work = NetworkManager::RequestFor(NetworkManager::kKindWork, held.priority);
  // Which thread comes last is not fixed, so either record may be held, but its destination and
  // flags must belong together.
  EXPECT_TRUE((held.destination == internet.destination && held.flags == internet.flags) ||
              (held.destination == work.destination && held.flags == work.flags));
}

}  // namespace
