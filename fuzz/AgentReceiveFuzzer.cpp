// The viewer's receive path from the socket on. Arbitrary bytes arrive on a socket in pieces cut
// where the input says (FuzzCuts.h); the packet framing (TCPProtocolPool) reassembles them into
// packets, and each packet goes, as the network thread hands it on, to the agent client's packet
// handling (AgentServerAgent::OnPacket), which puts the stream into a real frame queue with its
// stream dump (written to /dev/null here). The first byte of the input is not delivered: its bit 0
// clears the agent client's video-accepted flag, as the settings dialog's test login does.
//
// A framing error (a length word above the limit or below 4) ends the connection as on the network
// thread: what is still in the socket is dropped, and the next piece arrives on a new connection of
// the same pool (TCPProtocolPool::StartConnection).
//
// Beside the sanitizers' checks: every chunk the frame queue gives out is a piece of the input as it
// stood, of at most wire::kMaxElementValueBytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/AgentServerAgent.h"
#include "agent/AgentServerSink.h"
#include "foundation/ThreadRole.h"
#include "fuzz/FuzzCuts.h"
#include "net/CTCPSocket.h"
#include "net/TCPProtocolPool.h"
#include "platform/DebugConsole.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "session/FrameQueueElementSink.h"
#include "wire/WireMessages.h"

namespace {

// One end of a socket pair, as the network thread's connected socket.
class PairSocket : public CTCPSocket {
 public:
  explicit PairSocket(int fd) : CTCPSocket("127.0.0.1", 0), m_fd(fd) {}
  bool Create() override REQUIRES(NetworkThread()) { return Adopt(m_fd); }

 private:
  const int m_fd;
};

class CountingOwner : public AgentServerSink {
 public:
  void OnLoginResponse(LoginResponse response) override { m_sum += response.result; }
  void OnServerMessage(int32_t, ByteBuffer&) override { __builtin_trap(); }  // never called
  void OnConnectionStatus(ConnectionStatus status) override { m_sum += static_cast<uint32_t>(status); }
  void OnServerInfo(const wire::ServerInfoBlock& block) override {
    m_sum += block.ChannelCount() + static_cast<uint32_t>(block.CompanyId().size());
  }
  uint32_t m_sum = 0;
};

// A folder whose videodata.264 is /dev/null: the dump is written as always and fills nothing.
std::string g_dumpFolder;

void RemoveDumpFolder() {
  ::unlink((g_dumpFolder + "/" + StreamDump::kFileName).c_str());
  ::rmdir(g_dumpFolder.c_str());
}

// Drops everything still in the socket (the step that failed may have taken part of it).
void DropPending(int fd) {
  uint8_t scratch[4096];
  while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/corvina-fuzz-dump-XXXXXX";
  if (::mkdtemp(folder) == nullptr ||
      ::symlink("/dev/null", (std::string(folder) + "/" + StreamDump::kFileName).c_str()) != 0) {
    std::abort();
  }
  g_dumpFolder = folder;
  std::atexit(RemoveDumpFolder);
  SetDebugConsoleWriter({});  // the server information line of every input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) {
    return 0;
  }
  const bool videoAccepted = (data[0] & 1) == 0;
  const CutInput input(data + 1, size - 1);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    std::abort();
  }
  PairSocket socket(ends[0]);
  // This thread plays the network thread: it drives the socket and the framing.
  ThreadRoleScope socketThread(socket.NetworkThread());
  if (!socket.Create()) {
    std::abort();
  }
  const int writer = ends[1];

  FrameQueue queue;
  StreamDump dump(g_dumpFolder);
  FrameQueueElementSink videoSink(queue, &dump);
  CountingOwner owner;
  AgentServerAgent agent("127.0.0.1", 1, videoSink);
  agent.SetOwner(&owner);
  agent.SetVideoAccepted(videoAccepted);
  // The agent never connects: this thread plays its network thread as well.
  ThreadRoleScope agentNetwork(agent.NetworkThread());
  TCPProtocolPool framing(false);
  ThreadRoleScope network(framing.NetworkThread());
  framing.StartConnection();

  input.ForEachPiece([&](const uint8_t* piece, size_t length) {
    // Called by ForEachPiece on this thread, out of the analysis' sight of the scopes above.
    framing.NetworkThread().AssertIsCurrent();
    socket.NetworkThread().AssertIsCurrent();
    size_t written = 0;
    size_t pending = 0;
    while (written < length || pending > 0) {
      if (written < length) {
        const ssize_t n = ::send(writer, piece + written, length - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          written += static_cast<size_t>(n);
          pending += static_cast<size_t>(n);
        } else if (pending == 0) {
          __builtin_trap();  // an empty socket takes at least a byte
        }
      }
      // One receive step at a time, as the network thread takes them.
      while (pending > 0) {
        bool complete = false;
        const int32_t n = framing.OnRecvData(socket, &complete);
        if (n < 1) {
          DropPending(ends[0]);
          pending = 0;
          framing.StartConnection();
          break;
        }
        pending -= static_cast<size_t>(n);
        if (complete) {
          ByteBuffer packet;
          framing.TakePacket(packet);
          agent.OnPacket(packet);
        }
      }
    }
  });

  static uint8_t chunk[wire::kMaxElementValueBytes];
  int32_t length = 0;
  uint32_t tag = 0;
  while (queue.PopChunk(chunk, sizeof chunk, &length, &tag) == 0) {
    if (length < 0 || length > wire::kMaxElementValueBytes ||
        (length > 0 && ::memmem(input.bytes, input.size, chunk, static_cast<size_t>(length)) == nullptr)) {
      __builtin_trap();  // a chunk the server never sent
    }
  }
  wire::SystemPacketFields description;
  queue.GetSystemPacket(&description);
  ::close(writer);
  return 0;
}
