// The frame queue as the agent client's video sink: every stream element that the agent client
// hands on goes into the queue as it is.
#pragma once

#include "agent/VideoElementSink.h"
#include "playback/FrameQueue.h"

class FrameQueueElementSink final : public VideoElementSink {
 public:
  // The queue is borrowed and must outlive this object (FrameQueue::Instance() lives until exit).
  explicit FrameQueueElementSink(FrameQueue& queue) : m_queue(queue) {}

  void PutStreamValues(ByteBuffer& packet) override { m_queue.PutStreamValues(packet); }
  void PutFrameValues(ByteBuffer& packet) override { m_queue.PutFrameValues(packet); }
  bool PutChunk(int32_t length, ByteBuffer& packet, uint8_t mark) override {
    return m_queue.PutChunk(length, packet, mark);
  }
  void PutSystemPacket(const uint8_t record[wire::kSystemPacketBytes]) override {
    m_queue.PutSystemPacket(record);
  }

 private:
  FrameQueue& m_queue;
};
