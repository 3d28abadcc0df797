/*
 * Turns the configured fault into an Action for the point of the login answer that the session has
 * reached. Nothing is sent here: the methods only fill in a log line, a packet, raw bytes or the
 * order to fall silent. Each fault mode is handled by one method at most, and the others return an
 * empty Action, which leaves that point of the answer as it is.
 */
#include "tools/agent-sim/LoginFaults.h"

#include <random>

#include "foundation/ByteBuffer.h"
#include "tools/agent-sim/ServerMessages.h"
#include "wire/WireMessages.h"

namespace agentsim {

namespace {

constexpr size_t kGarbageBytes = 64 * 1024;
constexpr uint32_t kOversizeLength = 102400;
constexpr uint16_t kBadVideoLength = 4000;
constexpr size_t kBadVideoBytes = 16;
constexpr char kWrongCompany[] = "WRONG-COMPANY";

// The seed depends on the session id alone, so a session with the same id gets the same bytes in
// every run.
std::vector<uint8_t> Garbage(int sessionId) {
  std::mt19937 random(static_cast<uint32_t>(sessionId) * 2654435761u);
  std::vector<uint8_t> bytes(kGarbageBytes);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  return bytes;
}

// A length word past the packet limit and the start of a body that never completes.
std::vector<uint8_t> OversizeLength() {
  std::vector<uint8_t> bytes(wire::kLengthWordBytes + 16, 0);
  // 102400 is 0x00019000, so the client reads 00 01 90 00 and then 16 zero bytes.
  wire::PutBigU32(bytes.data(), kOversizeLength);
  return bytes;
}

// A VideoStart whose length says kBadVideoLength bytes in a packet that holds kBadVideoBytes of
// them.
std::vector<uint8_t> BadElementLength() {
  uint8_t video[kBadVideoBytes] = {0, 0, 0, 1, 0x65};
  ByteBuffer packet;
  wire::PacketBuilder(0).AddElement(wire::kVideoStart, video, sizeof video).Finish(packet);
  // Overwritten only after Finish, so the element claims 4000 bytes while the packet keeps the
  // size it was built with.
  wire::PutU16(packet.Data() + wire::kLengthWordBytes + 4 + 2, kBadVideoLength);
  return std::vector<uint8_t>(packet.Data(), packet.Data() + packet.Length());
}

}  // namespace

LoginFaults::Action LoginFaults::AfterRefusedLogin() const {
  Action action;
  if (RefusesLogin()) {
    action.log = "fault: login refused";
  }
  return action;
}

LoginFaults::Action LoginFaults::AfterLoginResponse() const {
  Action action;
  switch (m_fault.mode) {
    case Fault::Mode::kIdle:
      action.log = "fault: idle after the login response";
      action.silences = true;
      break;
    case Fault::Mode::kGarbage:
      action.log = "fault: garbage after the login response";
      action.silences = true;
      action.raw = Garbage(m_sessionId);
      break;
    default:
      break;
  }
  return action;
}

LoginFaults::Action LoginFaults::InPlaceOfServerInfo(int channels) const {
  Action action;
  switch (m_fault.mode) {
    case Fault::Mode::kNoServerInfo:
      // The log line without a packet is what leaves the gap: an empty log would make the session
      // send its own ServerInfo.
      action.log = "fault: no server information";
      break;
    case Fault::Mode::kWrongCompany:
      action.log = "fault: wrong company identifier";
      action.packet = {ServerInfoElement(kWrongCompany, channels)};
      break;
    default:
      break;
  }
  return action;
}

LoginFaults::Action LoginFaults::AfterServerInfo() const {
  Action action;
  switch (m_fault.mode) {
    case Fault::Mode::kOversizeLength:
      action.log = "fault: oversize length word " + std::to_string(kOversizeLength);
      // Anything sent later would count as part of the unfinished body.
      action.silences = true;
      action.raw = OversizeLength();
      break;
    case Fault::Mode::kBadElementLength:
      // Built before the log line, which quotes its size. The session is not silenced, so its
      // stream still follows.
      action.raw = BadElementLength();
      action.log = "fault: element length " + std::to_string(kBadVideoLength) + " in a packet of " +
                   std::to_string(action.raw.size()) + " bytes";
      break;
    default:
      break;
  }
  return action;
}

}  // namespace agentsim
