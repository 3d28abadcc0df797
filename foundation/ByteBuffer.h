// A growable byte buffer with a read cursor that never runs past the end. Every protocol message is
// built in one and every received packet is read from one. Bytes are stored and read in host order;
// byte order on the wire is the caller's business.
//
// Not thread-safe: a buffer belongs to one thread at a time.
#pragma once

#include <cstdint>

class ByteBuffer {
 public:
  static constexpr int kOk = 0;
  static constexpr int kNotEnoughData = 99;

  // With reserve > 0 the storage holds reserve bytes plus the spare one.
  explicit ByteBuffer(int32_t reserve = 0);
  // Holds a copy of the n bytes; read position 0.
  ByteBuffer(const void* bytes, int32_t n);
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Appends n bytes. Grows to 2 x (capacity + n + 1) when n is not strictly less than the free room.
  // Returns 0.
  int Append(const void* bytes, int32_t n);
  // Replaces the content with a copy of n bytes in storage of exactly n + 1 bytes. The read position
  // and the overrun flag stay as they are.
  void Assign(const void* bytes, int32_t n);
  // Frees the storage.
  void Release();
  // Overwrites every byte of the storage with zeros, in a way the compiler keeps: for a buffer that
  // held a secret, before it is freed or reused. Length and read position stay as they are.
  void Wipe();

  // Copies n bytes from the read position and moves it on; returns 0. When fewer than n bytes are
  // left, returns 99, sets the overrun flag and leaves the destination and the position untouched.
  int Read(void* destination, int32_t n);
  // As Read, without the copy: *bytes points at the n bytes inside the buffer (valid until the
  // buffer changes) and the read position moves on past them. When fewer than n bytes are left,
  // returns 99 with *bytes, the position untouched and the overrun flag set.
  int ReadInPlace(const uint8_t** bytes, int32_t n);
  int ReadU32(uint32_t* destination) { return Read(destination, 4); }
  int ReadU16(uint16_t* destination) { return Read(destination, 2); }
  int ReadU8(uint8_t* destination) { return Read(destination, 1); }
  // Moves the read position on by n, never beyond the length (nor before the start).
  void Skip(int32_t n);
  // Puts the read position back to the start and clears the overrun flag.
  void Rewind() {
    m_readPosition = 0;
    m_overrun = false;
  }

  const uint8_t* Data() const { return m_data; }
  uint8_t* Data() { return m_data; }
  int32_t Length() const { return m_length; }
  int32_t Capacity() const { return m_capacity; }
  int32_t Free() const { return m_free; }
  int32_t ReadPosition() const { return m_readPosition; }
  int32_t Remaining() const { return m_length - m_readPosition; }
  bool Overrun() const { return m_overrun; }

 private:
  int32_t m_capacity = 0;
  int32_t m_free = 0;
  int32_t m_length = 0;
  uint8_t* m_data = nullptr;
  int32_t m_readPosition = 0;
  bool m_overrun = false;
};
