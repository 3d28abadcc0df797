#include "tests/soak/FaultPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/soak/SoakRandom.h"
#include "wire/WireMessages.h"

namespace {

constexpr int kPollMs = 50;
constexpr size_t kBytewiseMaxPacket = 200;
constexpr size_t kReadBytes = 65536;

// The element types the protocol defines; a slipped-in element takes any other.
bool IsDefinedType(uint16_t type) {
  switch (type) {
    case wire::kLoginHeader:
    case wire::kLoginRequest:
    case wire::kLoginResponse:
    case wire::kPtzControl:
    case wire::kChannelRequest:
    case wire::kChannelResponse:
    case wire::kServerInfo:
    case wire::kStreamValues:
    case wire::kStreamValuesVideo:
    case wire::kFrameValues:
    case wire::kVideoStart:
    case wire::kVideoNext:
    case wire::kSystemPacket:
      return true;
    default:
      return false;
  }
}

uint32_t LengthWordOf(const std::string& bytes) {
  return wire::GetBigU32(reinterpret_cast<const uint8_t*>(bytes.data()));
}

bool LengthInLimits(uint32_t length) {
  return length >= wire::kMinPacketBodyBytes && length <= wire::kMaxPacketBodyBytes;
}

void SetLengthWord(std::string& packet, uint32_t length) {
  wire::PutBigU32(reinterpret_cast<uint8_t*>(packet.data()), length);
}

int ConnectToLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// Appends what is waiting on fd; false when the other side closed or the socket failed.
bool ReadSome(int fd, std::string* into) {
  char chunk[kReadBytes];
  ssize_t got;
  do {
    got = ::recv(fd, chunk, sizeof chunk, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return false;
  }
  into->append(chunk, static_cast<size_t>(got));
  return true;
}

// Ends the relay's side towards agent-sim without a reset: tells the end, then reads (and drops)
// what agent-sim still sends until it closes, for at most kEndReadMs. Closing with agent-sim's
// video unread would reset the connection, and a reset throws away what agent-sim has not read
// yet: the viewer's last packets, passed on just before (a camera's stop).
void EndTowardsServer(int fd) {
  constexpr int kEndReadMs = 300;
  ::shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndReadMs);
  char scratch[16384];
  while (std::chrono::steady_clock::now() < until) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20) < 0) {
      return;
    }
    if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n <= 0) {
      return;
    }
  }
}

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

void PauseUs(int us) {
  if (us > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
}

}  // namespace

// ---- PacketBreaker ----

PacketBreaker::PacketBreaker(const PeerPlan& plan, bool hit, SoakRandom& random)
    : m_fault(hit ? plan.fault : PeerFault::kNone), m_random(random) {
  if (m_fault == PeerFault::kUnknownElements) {
    m_unknownPercent = m_random.Between(10, 60);
  } else if (m_fault != PeerFault::kNone) {
    m_hitPacket = m_random.Between(plan.firstPacket, std::max(plan.firstPacket, plan.lastPacket));
  }
}

PeerStep PacketBreaker::Next(const std::string& packet) {
  const int index = m_packets++;
  if (m_fault == PeerFault::kUnknownElements && m_random.Percent(m_unknownPercent)) {
    std::string changed = WithUnknownElement(packet);
    if (changed.size() != packet.size()) {
      return {changed, PeerStep::Then::kGoOn,
              "packet " + std::to_string(index) + ": an element of an undefined type slipped in"};
    }
  }
  if (index != m_hitPacket) {
    return {packet, PeerStep::Then::kGoOn, ""};
  }
  PeerStep step = Break(packet);
  step.note = "packet " + std::to_string(index) + " (" + std::to_string(packet.size()) + " bytes): " + step.note;
  return step;
}

PeerStep PacketBreaker::Break(const std::string& packet) {
  const uint32_t length = LengthWordOf(packet);
  // Where a cut falls: anywhere from the length word's second byte to the packet's last byte.
  const size_t cut = static_cast<size_t>(m_random.Between(1, static_cast<int>(packet.size()) - 1));
  switch (m_fault) {
    case PeerFault::kCutPacket:
      return {packet.substr(0, cut), PeerStep::Then::kGoOn, "cut after " + std::to_string(cut) + " bytes"};
    case PeerFault::kCutAndClose:
      return {packet.substr(0, cut), PeerStep::Then::kClose,
              "cut after " + std::to_string(cut) + " bytes, then closed"};
    case PeerFault::kResetMidPacket:
      return {packet.substr(0, cut), PeerStep::Then::kReset, "cut after " + std::to_string(cut) + " bytes, then reset"};
    case PeerFault::kOversizeLength: {
      std::string changed = packet;
      const uint32_t word = m_random.Percent(50)
                                ? wire::kMaxPacketBodyBytes + 1 + static_cast<uint32_t>(m_random.Between(0, 100))
                                : static_cast<uint32_t>(m_random.Next());
      const uint32_t oversize = std::max<uint32_t>(word, wire::kMaxPacketBodyBytes + 1);
      SetLengthWord(changed, oversize);
      return {changed, PeerStep::Then::kGoOn, "length word " + std::to_string(oversize)};
    }
    case PeerFault::kWrongLength: {
      std::string changed = packet;
      uint32_t wrong = 0;
      switch (m_random.Between(0, 2)) {
        case 0:
          wrong = length + static_cast<uint32_t>(m_random.Between(1, 64));
          break;
        case 1:
          wrong = length - std::min<uint32_t>(length, static_cast<uint32_t>(m_random.Between(1, 64)));
          break;
        default:
          wrong = static_cast<uint32_t>(m_random.Between(0, 3));
          break;
      }
      SetLengthWord(changed, wrong);
      return {changed, PeerStep::Then::kGoOn,
              "length word " + std::to_string(wrong) + " in place of " + std::to_string(length)};
    }
    case PeerFault::kCloseAfter:
      return {packet, PeerStep::Then::kClose, "closed after it"};
    case PeerFault::kNone:
    case PeerFault::kUnknownElements:
      break;
  }
  return {packet, PeerStep::Then::kGoOn, ""};
}

std::string PacketBreaker::WithUnknownElement(const std::string& packet) {
  uint16_t type = 0;
  do {
    type = static_cast<uint16_t>(m_random.Next());
  } while (IsDefinedType(type));
  const size_t room = wire::kMaxPacketBodyBytes - (packet.size() - wire::kLengthWordBytes);
  if (room < wire::kElementHeaderBytes) {
    return packet;
  }
  // Right after the sequence number, or after the last element; an empty one only in front (the
  // walk of a packet stops short of an element header with nothing after it).
  const bool inFront = m_random.Percent(50);
  const size_t longest = std::min<size_t>(room - wire::kElementHeaderBytes, 600);
  size_t valueBytes = 0;
  if (longest > 0 && (!inFront || m_random.Percent(70))) {
    valueBytes = static_cast<size_t>(m_random.Between(1, static_cast<int>(longest)));
  } else if (!inFront) {
    return packet;
  }
  std::string element(wire::kElementHeaderBytes + valueBytes, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(element.data());
  wire::PutU16(bytes, type);
  wire::PutU16(bytes + 2, static_cast<uint16_t>(valueBytes));
  for (size_t i = 0; i < valueBytes; ++i) {
    bytes[wire::kElementHeaderBytes + i] = static_cast<uint8_t>(m_random.Next());
  }
  const size_t at = inFront ? wire::kLengthWordBytes + wire::kSequenceBytes : packet.size();
  std::string changed = packet.substr(0, at) + element + packet.substr(at);
  SetLengthWord(changed, static_cast<uint32_t>(changed.size() - wire::kLengthWordBytes));
  return changed;
}

// ---- FaultPeer ----

FaultPeer::FaultPeer(PeerPlan plan, uint64_t seed, uint16_t serverPort)
    : m_plan(plan), m_seed(seed), m_serverPort(serverPort) {}

FaultPeer::~FaultPeer() {
  Stop();
}

bool FaultPeer::Start() {
  if (!m_listener.IsListening()) {
    return false;
  }
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void FaultPeer::Stop() {
  m_stop.store(true);
  if (m_acceptThread.joinable()) {
    m_acceptThread.join();
  }
  std::vector<std::thread> relays;
  {
    LockGuard guard(m_lock);
    for (int fd : m_liveDescriptors) {
      ::shutdown(fd, SHUT_RDWR);
    }
    relays.swap(m_relays);
  }
  for (std::thread& relay : relays) {
    relay.join();
  }
  m_listener.Close();
}

std::vector<FaultPeer::Connection> FaultPeer::Connections() const {
  LockGuard guard(m_lock);
  return m_connections;
}

void FaultPeer::AcceptLoop() {
  int number = 0;
  while (!m_stop.load()) {
    LoopbackPeer viewer = m_listener.Accept(kPollMs);
    if (!viewer.IsOpen()) {
      continue;
    }
    LockGuard guard(m_lock);
    if (m_stop.load()) {
      break;
    }
    Connection connection;
    connection.number = number;
    m_connections.push_back(connection);
    m_liveDescriptors.push_back(viewer.Descriptor());
    m_relays.emplace_back([this, number, peer = std::move(viewer)]() mutable { Relay(number, std::move(peer)); });
    ++number;
  }
}

void FaultPeer::Note(int number, const std::string& text, bool hit) {
  LockGuard guard(m_lock);
  Connection& connection = m_connections[static_cast<size_t>(number)];
  connection.notes.push_back(text);
  connection.hit = connection.hit || hit;
}

bool FaultPeer::WriteToViewer(LoopbackPeer& viewer, const std::string& bytes, SoakRandom& random) {
  switch (m_plan.pattern) {
    case WritePattern::kPieces: {
      size_t at = 0;
      const int pieces = random.Between(1, 4);
      for (int i = 0; i < pieces && at < bytes.size(); ++i) {
        const size_t left = bytes.size() - at;
        const size_t piece = i == pieces - 1 ? left : static_cast<size_t>(random.Between(1, static_cast<int>(left)));
        if (!viewer.SendAll(bytes.substr(at, piece))) {
          return false;
        }
        at += piece;
        if (at < bytes.size()) {
          PauseUs(m_plan.pauseMaxUs > 0 ? random.Between(0, m_plan.pauseMaxUs) : 0);
        }
      }
      return at >= bytes.size() || viewer.SendAll(bytes.substr(at));
    }
    case WritePattern::kBytewise:
      if (bytes.size() <= kBytewiseMaxPacket) {
        for (char byte : bytes) {
          if (!viewer.SendAll(std::string(1, byte))) {
            return false;
          }
        }
        return true;
      }
      return viewer.SendAll(bytes);
    case WritePattern::kWhole:
    case WritePattern::kGathered:
      break;
  }
  return viewer.SendAll(bytes);
}

void FaultPeer::Relay(int number, LoopbackPeer viewer) {
  SoakRandom random = SoakRandom::Fork(m_seed, 1000 + static_cast<uint64_t>(number));
  const bool broken = m_plan.fault != PeerFault::kNone && (m_plan.everyConnection || number == 0);
  PacketBreaker breaker(m_plan, broken, random);
  LoopbackPeer server(ConnectToLoopback(m_serverPort));
  {
    LockGuard guard(m_lock);
    if (server.IsOpen()) {
      m_connections[static_cast<size_t>(number)].upstreamPort = LocalPort(server.Descriptor());
      m_liveDescriptors.push_back(server.Descriptor());
    }
  }
  const size_t gatherBytes = static_cast<size_t>(random.Between(512, 65536));

  std::string fromServer;
  std::string fromViewer;
  std::string gathered;
  bool serverFramed = true;  // false once the server's bytes stopped parsing as packets: they go as they come
  bool viewerFramed = true;
  PeerStep::Then end = PeerStep::Then::kGoOn;
  std::string why = server.IsOpen() ? "" : "agent-sim did not take the connection";
  // Passes the viewer's whole packets read so far on to agent-sim; false when agent-sim went away.
  const auto passViewerOn = [&] {
    while (!fromViewer.empty()) {
      if (viewerFramed && fromViewer.size() < wire::kLengthWordBytes) {
        break;
      }
      if (viewerFramed && !LengthInLimits(LengthWordOf(fromViewer))) {
        viewerFramed = false;
        Note(number, "the viewer's bytes do not frame; passed on as they are", false);
      }
      size_t take = fromViewer.size();
      if (viewerFramed) {
        take = wire::kLengthWordBytes + LengthWordOf(fromViewer);
        if (fromViewer.size() < take) {
          break;
        }
      }
      if (!server.SendAll(fromViewer.substr(0, take))) {
        return false;
      }
      fromViewer.erase(0, take);
    }
    return true;
  };
  bool viewerGone = false;  // a write to the viewer failed: what it sent before may still wait
  while (server.IsOpen() && !m_stop.load() && end == PeerStep::Then::kGoOn) {
    pollfd entries[2] = {{server.Descriptor(), POLLIN, 0}, {viewer.Descriptor(), POLLIN, 0}};
    if (::poll(entries, 2, kPollMs) < 0 && errno != EINTR) {
      why = "poll failed";
      break;
    }
    if (entries[1].revents != 0) {
      if (!ReadSome(viewer.Descriptor(), &fromViewer)) {
        why = "the viewer closed";
        break;
      }
      // The viewer's packets go on whole; bytes that do not frame go on as they are.
      if (!passViewerOn()) {
        why = "agent-sim went away";
        break;
      }
    }
    if (entries[0].revents != 0) {
      if (!ReadSome(server.Descriptor(), &fromServer)) {
        why = "agent-sim closed";
        break;
      }
      while (!fromServer.empty() && end == PeerStep::Then::kGoOn) {
        if (serverFramed && fromServer.size() >= wire::kLengthWordBytes && !LengthInLimits(LengthWordOf(fromServer))) {
          serverFramed = false;
          Note(number, "agent-sim's bytes do not frame; passed on as they are", false);
        }
        if (!serverFramed) {
          gathered += fromServer;
          fromServer.clear();
          break;
        }
        if (fromServer.size() < wire::kLengthWordBytes ||
            fromServer.size() < wire::kLengthWordBytes + LengthWordOf(fromServer)) {
          break;
        }
        const size_t size = wire::kLengthWordBytes + LengthWordOf(fromServer);
        PeerStep step = breaker.Next(fromServer.substr(0, size));
        fromServer.erase(0, size);
        if (!step.note.empty()) {
          // Elements of undefined types break nothing: the session must go on as before.
          Note(number, step.note, m_plan.fault != PeerFault::kUnknownElements);
        }
        gathered += step.bytes;
        end = step.then;
        if (m_plan.pattern != WritePattern::kGathered || end != PeerStep::Then::kGoOn) {
          if (!WriteToViewer(viewer, gathered, random)) {
            why = "the viewer went away";
            viewerGone = true;
            end = PeerStep::Then::kClose;
          }
          gathered.clear();
        }
      }
      if (!gathered.empty() && (gathered.size() >= gatherBytes || !Readable(server.Descriptor()) || !serverFramed)) {
        if (!WriteToViewer(viewer, gathered, random)) {
          why = "the viewer went away";
          viewerGone = true;
          break;
        }
        gathered.clear();
      }
    }
  }
  // A viewer that went away while the relay was writing to it may have sent packets meanwhile (a
  // camera's last stop before its close): they go on to agent-sim, up to the viewer's end.
  while (viewerGone && server.IsOpen()) {
    pollfd entry{viewer.Descriptor(), POLLIN, 0};
    if (::poll(&entry, 1, kPollMs) <= 0 || !ReadSome(viewer.Descriptor(), &fromViewer)) {
      passViewerOn();
      break;
    }
    if (!passViewerOn()) {
      break;
    }
  }
  if (!why.empty()) {
    Note(number, why, false);
  }
  {
    LockGuard guard(m_lock);
    m_liveDescriptors.erase(
        std::remove_if(m_liveDescriptors.begin(), m_liveDescriptors.end(),
                       [&](int fd) { return fd == viewer.Descriptor() || fd == server.Descriptor(); }),
        m_liveDescriptors.end());
  }
  if (end == PeerStep::Then::kReset) {
    const linger reset{1, 0};
    ::setsockopt(viewer.Descriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  viewer.Close();
  if (server.IsOpen()) {
    EndTowardsServer(server.Descriptor());
  }
  server.Close();
}
