// The frame queue as the agent client's video sink: every stream element that the agent client
// hands on goes into the queue as it is.
#pragma once

#include "agent/VideoElementSink.h"
#include "playback/FrameQueue.h"

class FrameQueueElementSink final : public VideoElementSink {
 public:
  // The queue is borrowed and must outlive this object (FrameQueue::Instance() lives until exit).
  explicit FrameQueueElementSink(FrameQueue& queue) : m_queue(queue) {}

  void PutStreamValues(const wire::StreamValues& values) override { m_queue.PutStreamValues(values); }
  void PutFrameValues(const wire::FrameValues& values) override { m_queue.PutFrameValues(values); }
  bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) override {
    return m_queue.PutChunk(bytes, length, mark);
  }
  void PutSystemPacket(const wire::SystemPacketFields& description) override { m_queue.PutSystemPacket(description); }

 private:
  FrameQueue& m_queue;
};
