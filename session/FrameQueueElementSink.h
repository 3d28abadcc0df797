// The frame queue as the agent client's video sink: every stream element that the agent client
// hands on goes into the queue as it is, and every chunk the queue stored goes on into the stream
// dump (when there is one), as its record, whatever happens to it in the queue afterwards.
//
// Threads: the agent client's network thread. The queue and the dump each take their own lock; the
// dump's file write is never made under the queue's lock, so the decoding thread never waits for it.
#pragma once

#include "agent/VideoElementSink.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"

class FrameQueueElementSink final : public VideoElementSink {
 public:
  // The queue and the dump (null: none) are borrowed and must outlive this object.
  FrameQueueElementSink(FrameQueue& queue, StreamDump* dump) : m_queue(queue), m_dump(dump) {}

  void PutStreamValues(const wire::StreamValues& values) override { m_queue.PutStreamValues(values); }
  void PutFrameValues(const wire::FrameValues& values) override { m_queue.PutFrameValues(values); }
  // A chunk the queue refuses (a length no element holds, no memory for it) is not dumped either.
  bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) override {
    if (!m_queue.PutChunk(bytes, length, mark)) {
      return false;
    }
    if (m_dump != nullptr) {
      m_dump->Append(bytes, length, mark);
    }
    return true;
  }
  void PutSystemPacket(const wire::SystemPacketFields& description) override { m_queue.PutSystemPacket(description); }

 private:
  FrameQueue& m_queue;
  StreamDump* const m_dump;
};
