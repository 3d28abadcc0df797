/*
 * Turns login, channel and PTZ requests into numbered packets on one TCP connection, and the
 * packets that come back into calls on the video sink and the owner. A request checks the link,
 * builds its packet and hands it to Queue. Incoming data goes from OnPacket through
 * wire::WalkPacket to OnElement, which chooses the handling by element type. Both directions share
 * the atomic confirmed channel and the stream-started flag, which a channel request clears and a
 * stored VideoStart sets.
 */
#include "agent/AgentServerAgent.h"

#include <cstdio>
#include <cstring>

#include "foundation/Logger.h"
#include "net/NetworkManager.h"
#include "platform/DebugConsole.h"

// The header declares the pool before the connection, so the pool already exists when the
// connection takes a reference to it.
AgentServerAgent::AgentServerAgent(const std::string& host, uint16_t port, VideoElementSink& videoSink,
                                   int32_t idleLimitSeconds)
    : m_videoSink(videoSink),
      m_pool(std::make_unique<TCPProtocolPool>(false)),
      m_connection(std::make_unique<TcpConnection>(*this, *m_pool, NetworkManager::Instance(),
                                                   NetworkManager::kKindInternet, true, idleLimitSeconds)) {
  m_pool->SetServer(host, port);
}

AgentServerAgent::~AgentServerAgent() {
  // The network thread reads the plain m_owner pointer, so it is cleared only after destroying the
  // connection has ended that thread.
  m_connection.reset();
  m_pool.reset();
  m_owner = nullptr;
}

RequestResult AgentServerAgent::SendLoginReqeust(const std::string& userName, const std::string& password,
                                                 uint8_t channel) {
  // The pointer is null after Close. Returning here, before any member changes, leaves the
  // sequence number and both channels as they were.
  if (!m_connection || !m_connection->EnsureLink()) {
    LogDiagnostic(2, "AgentServerAgent::SendLoginReqeust  connect to Agent server failed");
    return RequestResult::kNoLink;
  }
  LogDiagnostic(0, " AgentServerAgent::SendLoginReqeust with strUserName: ", userName);
  m_userName = userName;
  m_requestChannel = channel;
  // Set without waiting for an answer, so that a channel request straight after the login has a
  // source: a login on channel 3 followed by a request for 5 sends source 3, destination 5.
  m_confirmedChannel.store(channel);

  ByteBuffer packet;
  wire::BuildLoginPacket(packet, m_sequence, userName, password, channel);
  Queue(packet);
  // The send queue keeps its own copy and wipes it once the login has gone out.
  packet.Wipe();
  return RequestResult::kQueued;
}

RequestResult AgentServerAgent::SendChannelDataRequest(uint8_t sourceChannel, uint8_t destinationChannel) {
  if (!m_connection || !m_connection->EnsureLink()) {
    LogDiagnostic(2, "AgentServerAgent::SendChannelDataRequest  connect to Manager server failed");
    return RequestResult::kNoLink;
  }
  LogDiagnostic(0, " AgentServerAgent::SendChannelDataRequest with src channel: ", static_cast<int32_t>(sourceChannel),
                "dst channel  ", static_cast<int32_t>(destinationChannel));
  ByteBuffer packet;
  wire::BuildChannelRequestPacket(packet, m_sequence, static_cast<uint8_t>(m_confirmedChannel.load()),
                                  destinationChannel);
  // Cleared before the packet is queued. The other way round, a quick VideoStart of the new stream
  // could set the flag first and have it wiped here, and the VideoNext elements after it would be
  // refused.
  m_streamStarted.store(false);
  m_requestChannel = destinationChannel;
  Queue(packet);
  return RequestResult::kQueued;
}

RequestResult AgentServerAgent::PTZControl_Request(uint8_t command) {
  if (!m_connection || !m_connection->EnsureLink()) {
    LogDiagnostic(2, "AgentServerAgent::PTZControl_Request  connect to Agent server failed");
    return RequestResult::kNoLink;
  }
  LogDiagnostic(0, " AgentServerAgent::PTZControl_Request with Cmd: ", static_cast<int32_t>(command));
  ByteBuffer packet;
  wire::BuildPtzControlPacket(packet, m_sequence, m_requestChannel, command);
  Queue(packet);
  return RequestResult::kQueued;
}

void AgentServerAgent::Queue(ByteBuffer& packet) {
  // The builders have already put the old value in the packet: the first packet carries 1, the
  // second 2.
  ++m_sequence;
  m_connection->Send(packet);
}

void AgentServerAgent::Close() {
  if (m_connection) {
    m_connection->Stop();
    m_connection.reset();
  }
  // Cleared after Stop, when no network thread is left to set the flag again.
  m_streamStarted.store(false);
}

void AgentServerAgent::OnStatus(ConnectionStatus status) {
  if (m_owner != nullptr) {
    m_owner->OnConnectionStatus(status);
  }
}

void AgentServerAgent::OnConnectFailed(ConnectFailure reason) {
  if (m_owner != nullptr) {
    m_owner->OnConnectFailed(reason);
  }
}

void AgentServerAgent::OnPacket(ByteBuffer& packet) {
  // Called by the transport (TcpConnection's run), out of the analysis' sight of its role.
  NetworkThread().AssertIsCurrent();
  wire::WalkPacket(packet, *this);
}

// Returns false, with the reader untouched, for a type it does not handle and for video that is
// not wanted at the moment; a value cut short still gives true.
bool AgentServerAgent::OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) {
  // Called by the packet walk of OnPacket.
  NetworkThread().AssertIsCurrent();
  switch (type) {
    case wire::kLoginResponse:
      HandleLoginResponse(reader);
      return true;
    case wire::kChannelResponse:
      HandleChannelResponse(reader);
      return true;
    case wire::kServerInfo: {
      uint8_t value[wire::kServerInfoBytes] = {};
      reader.Read(value, sizeof value);
      const wire::ServerInfoBlock block = wire::ServerInfoBlock::FromValue(value);
      char line[128];
      std::snprintf(line, sizeof line, "company id = %s,channel num = %d", block.CompanyId().c_str(),
                    static_cast<int>(block.ChannelCount()));
      WriteDebugConsoleLine(line);
      if (m_owner != nullptr) {
        m_owner->OnServerInfo(block);
      }
      return true;
    }
    case wire::kStreamValues:
      PutStreamValues(reader);
      return true;
    case wire::kStreamValuesVideo:
      if (!m_videoAccepted.load()) {
        return false;
      }
      PutStreamValues(reader);
      return true;
    case wire::kFrameValues: {
      uint8_t value[wire::kFrameValuesBytes];
      if (reader.Read(value, sizeof value) == ByteBuffer::kOk) {
        m_videoSink.PutFrameValues(wire::FrameValues::Parse(value));
      }
      return true;
    }
    case wire::kVideoStart:
      if (!m_videoAccepted.load()) {
        return false;
      }
      // A VideoStart whose value runs past the end of the packet is dropped; it starts no stream,
      // so what follows it is dropped too until a whole VideoStart arrives.
      if (PutChunk(reader, valueLength, wire::kMarkVideoStart)) {
        m_streamStarted.store(true);
      }
      return true;
    case wire::kVideoNext:
      // Right after a channel request, the elements VideoNext, VideoStart, VideoNext are in turn
      // refused, passed on (setting the flag once stored) and passed on.
      if (!m_videoAccepted.load() || !m_streamStarted.load()) {
        return false;
      }
      PutChunk(reader, valueLength, wire::kMarkVideoNext);
      return true;
    case wire::kSystemPacket: {
      uint8_t value[wire::kSystemPacketBytes] = {};
      if (reader.Read(value, sizeof value) != ByteBuffer::kOk) {
        // Cut short by the end of its packet: the record has no content, and the stream
        // description in force stays as it is rather than becoming a picture of size 0.
        return true;
      }
      std::memcpy(m_lastSystemPacket, value, sizeof value);
      m_videoSink.PutSystemPacket(wire::SystemPacketFields::Parse(value));
      return true;
    }
    default:
      return false;
  }
}

void AgentServerAgent::PutStreamValues(ByteBuffer& reader) {
  uint8_t value[wire::kStreamValuesBytes];
  if (reader.Read(value, sizeof value) == ByteBuffer::kOk) {
    m_videoSink.PutStreamValues(wire::StreamValues::Parse(value));
  }
}

bool AgentServerAgent::PutChunk(ByteBuffer& reader, uint16_t valueLength, uint8_t mark) {
  const uint8_t* value = nullptr;
  if (reader.ReadInPlace(&value, valueLength) != ByteBuffer::kOk) {
    return false;
  }
  // The pointer leads into the packet, so the sink must copy what it wants to keep.
  return m_videoSink.PutChunk(value, valueLength, mark);
}

void AgentServerAgent::HandleLoginResponse(ByteBuffer& reader) {
  // The zero fill matters because the read's result is not tested: a value that stays 0 is not
  // kAccepted and is reported as a refusal.
  uint8_t value[wire::kLoginResponseBytes] = {};
  reader.Read(value, sizeof value);
  const LoginResponse response{wire::GetU16(value)};
  LogDiagnostic(0, response.IsAccepted() ? "login succ" : "login fail!!!");
  if (m_owner != nullptr) {
    m_owner->OnLoginResponse(response);
  }
}

void AgentServerAgent::HandleChannelResponse(ByteBuffer& reader) {
  // Cleared first so that a refusal leaves no confirmed channel: result 1 with channel 6 stores 6,
  // while result 0 leaves 0, which the next channel request then sends as its source.
  m_confirmedChannel.store(0);
  // Result (16 bits) and channel (8 bits); the fourth byte carries nothing.
  uint8_t value[wire::kChannelResponseBytes] = {};
  reader.Read(value, sizeof value);
  const uint16_t result = wire::GetU16(value);
  const uint8_t channel = value[2];
  if (result == 1) {
    LogDiagnostic(0, "channel request succ!!, current channel no ", static_cast<int32_t>(channel));
    m_confirmedChannel.store(channel);
  } else {
    LogDiagnostic(0, "channel request fail!!");
  }
}
