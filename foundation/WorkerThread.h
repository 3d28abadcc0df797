// Base of every object that owns one background thread (the network thread of TcpConnection, the
// decoding thread of VideoPlayer). A derived class overrides Run, which loops until m_bThreadEnd is
// set or returns by itself.
//
//   never started --Start--> running --Run returns--> ended --WaitForExit--> collected
//        ^                                              |                        |
//        +------------------ Start (again) -------------+------------------------+
//
// Owners stop the thread in this order: unblock whatever the body waits on, SetThreadEnd, then
// WaitForExit. The destructor neither signals nor waits: the thread must be stopped before the
// object is destroyed.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

class WorkerThread {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // name: the thread's name as the system shows it (at most 15 characters are kept).
  explicit WorkerThread(std::string name);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Asks the body to end; does not wait. Any thread.
  virtual void SetThreadEnd();
  // True from Start until the body has returned. Any thread.
  virtual bool IsAlive();
  // The thread body; the base returns 0 at once. Runs on the worker thread.
  virtual uint32_t Run();
  // Refused (false, nothing changes) while the thread is alive. Otherwise clears the end flag,
  // collects a thread that has ended, starts a new one and returns whether it was created.
  // Called by the owner's threads, never by the worker thread itself.
  virtual bool Start();

  // Waits at most timeoutMs for the thread to end, then forgets it. Returns true when no thread is
  // held afterwards; a thread that is still running after a finite time-out is kept (false), since
  // it still uses the object. With no thread held, returns true at once.
  bool WaitForExit(uint32_t timeoutMs = kInfinite);

  bool EndRequested() const { return m_bThreadEnd.load(); }

 protected:
  // Written by the owner's threads, read by the worker thread.
  std::atomic<bool> m_bThreadEnd{false};

 private:
  static void* Entry(void* self);

  const std::string m_name;
  // owner's threads only
  pthread_t m_thread{};
  bool m_hasThread = false;
  // set by the worker thread once Run has returned
  std::atomic<bool> m_finished{true};
};
