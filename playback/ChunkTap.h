// What the frame queue hands on, beside its stream dump, to one observer of the stream as it is
// stored: every chunk in the order it came (also those that the queue's catch-up later skips for
// the screen), every stream description, and every Clear, after which the next chunk begins a new
// stream. The viewer's recording (record/LiveRecording.h) is such an observer.
//
// This is the one place where the received stream leaves the queue for anything but the decoder
// and the dump: FrameQueue::SetChunkTap seats the observer, and every call below comes from inside
// the queue's operation of the same name.
//
// Threads: every call is made under the frame queue lock, from the thread that called the queue
// (the network thread for chunks and descriptions; the UI, connection, check or decoding thread
// for Clear). So an implementation returns quickly, may take a lock of its own that it never holds
// while it calls anything else, and never calls back into the queue.
#pragma once

#include <cstdint>

#include "wire/WireMessages.h"

class ChunkTap {
 public:
  virtual ~ChunkTap() = default;

  // A chunk that the queue stored (FrameQueue::PutChunk): its bytes, valid only during the call,
  // and its mark (wire::kMarkVideoStart or kMarkVideoNext).
  virtual void OnChunk(const uint8_t* bytes, int32_t length, uint8_t mark) = 0;
  // A stream description that the queue stored (FrameQueue::PutSystemPacket).
  virtual void OnStreamDescription(const wire::SystemPacketFields& description) = 0;
  // The queue was emptied (FrameQueue::Clear): a channel change, a connection start, the player's
  // end. What comes next belongs to another stream.
  virtual void OnStreamCleared() = 0;
};
