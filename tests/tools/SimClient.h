// A scripted agent client for the tests of agent-sim. It sends the client's messages with the
// project's packet builders and reads the server's packets byte for byte: the length word, the
// body, then WalkPacket over it, keeping every element with the bytes the packet really holds.
//
// One thread at a time. Every wait has a time-out in milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteBuffer;

class SimClient {
 public:
  struct Element {
    uint16_t type = 0;
    uint16_t length = 0;         // the value length the element claims
    std::vector<uint8_t> value;  // the value bytes the packet holds (fewer when it claims too much)
  };
  struct Packet {
    std::vector<uint8_t> bytes;  // length word included
    uint32_t sequence = 0;
    std::vector<Element> elements;
  };

  SimClient() = default;
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  // receiveBufferBytes > 0 sets a small receive buffer before connecting (to play a slow client).
  bool Connect(uint16_t port, int receiveBufferBytes = 0);
  void Close();
  // Ends the sending direction only (a FIN after everything sent so far): the server reads all of
  // it before it sees the end, where a close with the server's bytes still unread would reset the
  // connection and could take the last bytes sent with it.
  void ShutdownSending();

  bool SendBytes(const void* bytes, size_t n);
  bool Login(const std::string& user, const std::string& password, uint8_t channel);
  bool RequestChannel(uint8_t source, uint8_t destination);
  bool Ptz(uint8_t channel, uint8_t command);

  // Reads one whole packet. False on a close, a time-out, or a length word above the framing
  // limit (then LastLengthWord says which).
  bool ReadPacket(Packet* packet, int timeoutMs);
  // Reads packets until one holds an element of `type`; copies that element.
  bool WaitForElement(uint16_t type, Element* element, int timeoutMs);
  // Reads whatever arrives until n bytes came or timeoutMs passed; returns the bytes.
  std::vector<uint8_t> ReadBytes(size_t n, int timeoutMs);
  // True when the server closes the connection within timeoutMs (data on the way is discarded).
  bool WaitForClose(int timeoutMs);
  // True when nothing arrives for ms and the connection stays open.
  bool QuietFor(int ms);

  uint32_t LastLengthWord() const { return m_lastLengthWord; }
  // recv calls that returned data, since the connection was made.
  int ReceiveCalls() const { return m_receiveCalls; }

 private:
  bool ReadExact(uint8_t* destination, size_t n, int timeoutMs);

  int m_fd = -1;
  uint32_t m_sequence = 1;
  uint32_t m_lastLengthWord = 0;
  int m_receiveCalls = 0;
};
