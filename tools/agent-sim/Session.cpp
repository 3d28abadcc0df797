/*
 * Serves one agent client with two threads: the reader turns requests into queued items, and the
 * writer packs and sends them. A login or channel request leads to SwitchStream, which queues the
 * opening of the stream and subscribes to the channel; its access units then come in through
 * Deliver. The queue, the backlog and m_streamChannel are shared under m_lock, while the
 * packetizer, the sequence number and the list of unsent frames are used by the writer alone. The
 * writer sends without the lock, so a slow client holds up neither the reader nor a channel.
 */
#include "tools/agent-sim/Session.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/ByteBuffer.h"
#include "tools/agent-sim/Channel.h"
#include "tools/agent-sim/EventLog.h"
#include "tools/agent-sim/SendLog.h"
#include "tools/agent-sim/ServerMessages.h"
#include "tools/agent-sim/TestPicture.h"
#include "wire/WireMessages.h"

namespace agentsim {

namespace {

// The longest send that trickles with pauses: 128 bytes pause after each byte, 129 do not.
constexpr size_t kTricklePauseMaxBytes = 128;

constexpr uint16_t kLoginAccepted = 1;
constexpr uint16_t kLoginRefused = 2;

// A text from the client, fit for a log line: bytes outside printable ASCII become '?'.
std::string Printable(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative. A newline replaced
    // here cannot split a log line in two.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      c = '?';
    }
  }
  return out;
}

// The zero-terminated text of a fixed field (all of it when it holds no zero).
std::string FieldText(const uint8_t* field, size_t n) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, n));
  return std::string(reinterpret_cast<const char*>(field), end != nullptr ? static_cast<size_t>(end - field) : n);
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days of the steady clock.
uint32_t SteadyMilliseconds() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Walks one client packet and hands its requests to the session, on the reader thread.
class Session::RequestHandler : public wire::ElementHandler {
 public:
  explicit RequestHandler(Session& session) : m_session(session) {}

  // The first switch fixes the length a type must have, the second acts on the value. Once m_error
  // is set later elements are turned away, but requests from earlier in the same packet have
  // already taken effect.
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) override {
    if (!m_error.empty()) {
      return false;
    }
    uint16_t want = 0;
    switch (type) {
      case wire::kLoginHeader:
        want = wire::kLoginHeaderBytes;
        break;
      case wire::kLoginRequest:
        want = wire::kLoginRequestBytes;
        break;
      case wire::kPtzControl:
        want = wire::kPtzControlBytes;
        break;
      case wire::kChannelRequest:
        want = wire::kChannelRequestBytes;
        break;
      default:
        // Not an error: HandlePacket marks the packet as not well-formed and the connection goes
        // on.
        ++m_unexpected;
        return false;  // not a request: skipped by its length
    }
    // The length must match exactly; a longer element is refused as well as a shorter one.
    if (valueLength != want) {
      m_error = "element " + std::to_string(type) + " has length " + std::to_string(valueLength) + ", not " +
                std::to_string(want);
      return false;
    }
    // Shared by all request types, so none of them may be longer than a login request.
    uint8_t value[wire::kLoginRequestBytes] = {};
    if (reader.Read(value, want) != ByteBuffer::kOk) {
      m_error = "element " + std::to_string(type) + " runs past the end of its packet";
      return true;
    }
    switch (type) {
      case wire::kLoginRequest:
        // The user name starts at byte 0, the password at byte 32, and byte 53 is the channel,
        // which can thus be 0 to 255.
        m_session.OnLogin(FieldText(value, wire::kUserNameFieldBytes), FieldText(value + 32, wire::kPasswordFieldBytes),
                          value[53]);
        std::memset(value, 0, sizeof value);  // the password does not linger on the stack
        break;
      case wire::kPtzControl:
        // This request and the channel request both carry their two numbers in bytes 4 and 5; the
        // four bytes before them are not looked at.
        m_session.OnPtz(value[4], value[5]);
        break;
      case wire::kChannelRequest:
        m_session.OnChannelRequest(value[4], value[5]);
        break;
      default:
        break;  // the LoginHeader carries nothing the server needs
    }
    return true;
  }

  const std::string& Error() const { return m_error; }
  // Elements of types a client never sends (they were skipped).
  int Unexpected() const { return m_unexpected; }

 private:
  Session& m_session;
  std::string m_error;
  int m_unexpected = 0;
};

Session::Session(int id, int fd, std::string peer, const ServerContext& context)
    : ClientConnection("session " + std::to_string(id), fd, std::move(peer), context),
      m_id(id),
      m_faults(context.options->fault, id),
      m_packetizer(context.options->chunking, context.options->elementsPerPacket) {}

// Each thread counts itself in m_finishedThreads as its last step, so at a count of two both loops
// are over and Join has next to nothing to wait for.
void Session::Start() {
  m_reader = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-read");
    ReadLoop();
    m_finishedThreads.fetch_add(1);
  });
  m_writer = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-write");
    WriteLoop();
    m_finishedThreads.fetch_add(1);
  });
}

// Both threads use the socket, so it is closed only after they are joined; closed sooner, its
// number could already belong to another connection. The joinable checks allow a second call.
void Session::Join() {
  if (m_reader.joinable()) {
    m_reader.join();
  }
  if (m_writer.joinable()) {
    m_writer.join();
  }
  CloseSocket();
}

// Returns the channel that was watched, or -1. It takes no lock though it changes what m_lock
// guards, so the caller must hold it. With m_streamChannel at -1, Deliver ignores any unit still
// on its way.
int Session::DropQueuedForEnd() {
  const int watched = m_streamChannel;
  m_streamChannel = -1;
  m_queue.clear();
  return watched;
}

// ---- reader thread ----

void Session::ReadLoop() {
  std::string reason = "closed by the client";
  uint8_t header[wire::kLengthWordBytes];
  std::vector<uint8_t> packet;
  bool walked = false;  // the last packet was read whole and walked
  // Passing false for packetBegun lets a client stay idle between packets without a time limit.
  while (ReadFull(header, sizeof header, false, &reason)) {
    walked = false;
    // The length, sent high byte first, counts the bytes after the length word and not the word
    // itself.
    const uint32_t length = wire::GetBigU32(header);
    if (length < 4) {
      reason = "protocol error: packet length " + std::to_string(length) + " is too small";
      break;
    }
    // Tested before the resize, so the client's number cannot ask for more memory than one largest
    // packet needs.
    if (length > wire::kMaxPacketBodyBytes) {
      reason = "protocol error: packet length " + std::to_string(length) + " is too big";
      break;
    }
    // The length word stays in front because HandlePacket is given the packet whole.
    packet.resize(sizeof header + length);
    std::memcpy(packet.data(), header, sizeof header);
    if (!ReadFull(packet.data() + sizeof header, length, true, &reason)) {
      break;
    }
    walked = true;
    if (!HandlePacket(packet.data(), packet.size(), &reason)) {
      break;
    }
  }
  // A prefix test: rfind from position 0 can match only at the start. The log gets the full text,
  // End just the short reason.
  if (reason.rfind("protocol error: ", 0) == 0) {
    Log(reason);
    reason = "protocol error";
    // A packet that broke the framing counts as received, and as not well-formed.
    m_packetsReceived += walked ? 0 : 1;
    ++m_malformedPackets;
  }
  // Logged by the reader, the thread that keeps these counters, so they need no lock.
  Log(Summary());
  End(reason);
}

// Gives, for example, "summary: received packets: 3, all well-formed; last ptz: none". The last
// part names a command only if one came after a login.
std::string Session::Summary() const {
  std::string text = "summary: received packets: " + std::to_string(m_packetsReceived) + ", ";
  text += m_malformedPackets == 0 ? "all well-formed" : std::to_string(m_malformedPackets) + " not well-formed";
  if (m_lastPtzChannel < 0) {
    return text + "; last ptz: none";
  }
  return text + "; last ptz: channel " + std::to_string(m_lastPtzChannel) + " command " +
         std::to_string(m_lastPtzCommand) + " (" + PtzCommandName(m_lastPtzCommand) + ")";
}

// Reads exactly n bytes or returns false with a reason. The wait for the first byte is unlimited
// unless packetBegun is set; after one byte of a length word has come, the time limit holds for
// the rest.
bool Session::ReadFull(uint8_t* destination, size_t n, bool packetBegun, std::string* reason) {
  size_t got = 0;
  while (got < n) {
    if (packetBegun || got > 0) {
      // Inside a packet the client must keep going; a half packet is not waited for forever.
      pollfd p{m_fd, POLLIN, 0};
      // The limit is for each wait, not for the whole packet: it starts afresh after every
      // arrival.
      const int ready = ::poll(&p, 1, kPacketTimeoutMs);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready == 0) {
        *reason =
            "protocol error: incomplete packet, nothing more for " + std::to_string(kPacketTimeoutMs / 1000) + " s";
        return false;
      }
    }
    const ssize_t r = ::recv(m_fd, destination + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    // A result of 0 means that the client closed its side. Only between packets is that a normal
    // end; inside one, the reason gets the prefix that ReadLoop looks for.
    if (r == 0) {
      *reason = packetBegun || got > 0 ? "protocol error: connection closed inside a packet" : "closed by the client";
    } else {
      *reason = std::string("receive failed: ") + std::strerror(errno);
    }
    return false;
  }
  return true;
}

bool Session::HandlePacket(const uint8_t* bytes, size_t n, std::string* reason) {
  ++m_packetsReceived;
  RequestHandler handler(*this);
  ByteBuffer reader(bytes, static_cast<int32_t>(n));
  wire::WalkPacket(reader, handler);
  // A packet with an error is left out here because ReadLoop counts it as not well-formed;
  // counting in both places would count it twice.
  if (handler.Unexpected() > 0 && handler.Error().empty()) {
    ++m_malformedPackets;
  }
  if (!handler.Error().empty()) {
    *reason = "protocol error: " + handler.Error();
    return false;
  }
  return true;
}

// Queues the answers in the order the client gets them: login response, server info, then the
// stream. Each point between them may inject a fault, and one that silences the session ends the
// exchange there, hence the repeated m_silent tests.
void Session::OnLogin(const std::string& user, const std::string& password, int channel) {
  const Options& options = *m_context.options;
  // The fault is asked only about logins with a valid account; a wrong password is refused without
  // it.
  const bool accepted = IsAccount(user, password) && !m_faults.RefusesLogin();
  Log("login user=" + Printable(user) + " channel=" + std::to_string(channel) + (accepted ? " accepted" : " refused"));
  if (m_silent) {
    return;
  }
  QueuePacket({LoginResponseElement(accepted ? kLoginAccepted : kLoginRefused)});
  if (!accepted) {
    InjectFault(m_faults.AfterRefusedLogin());
    return;
  }
  m_loggedIn = true;
  m_user = user;

  InjectFault(m_faults.AfterLoginResponse());
  if (m_silent) {
    return;
  }
  // InjectFault returns true when a fault took the place of the server info, so exactly one of the
  // two happens.
  if (!InjectFault(m_faults.InPlaceOfServerInfo(options.channels))) {
    QueuePacket({ServerInfoElement(options.company, options.channels)});
  }
  InjectFault(m_faults.AfterServerInfo());
  if (m_silent) {
    return;
  }

  // With four channels, 0 to 3 are valid and 4 is not. Switching to -1 also ends a stream that an
  // earlier login started.
  if (channel >= options.channels) {
    Log("channel " + std::to_string(channel) + " is out of range: no stream");
    SwitchStream(-1, {});
    return;
  }
  SwitchStream(channel, {});
}

// Name and password must match the same account, letter case included. With no accounts configured
// every login fails.
bool Session::IsAccount(const std::string& user, const std::string& password) const {
  bool known = false;
  for (const Account& account : m_context.options->users) {
    known = known || (account.name == user && account.password == password);
  }
  return known;
}

// An action without a log text means no fault, and nothing is done. Otherwise its packet is queued
// first, then the stream ends if the action silences the session, and the raw bytes come last. The
// packet survives the switch because only queued video is dropped there.
bool Session::InjectFault(LoginFaults::Action action) {
  if (action.log.empty()) {
    return false;
  }
  Log(action.log);
  if (!action.packet.empty()) {
    QueuePacket(std::move(action.packet));
  }
  if (action.silences) {
    m_silent = true;
    SwitchStream(-1, {});
  }
  if (!action.raw.empty()) {
    QueueRaw(std::move(action.raw));
  }
  return true;
}

// The source number is merely logged; the destination decides. One out of range is answered with
// result 0 and also ends the current stream.
void Session::OnChannelRequest(int source, int destination) {
  const bool inRange = destination < m_context.options->channels;
  const std::string request = "channel request " + std::to_string(source) + " -> " + std::to_string(destination);
  if (!m_loggedIn) {
    Log(request + " before a login: ignored");
    return;
  }
  Log(request + (inRange ? " accepted" : " out of range"));
  if (m_silent) {
    return;
  }
  // The answer travels through SwitchStream, not Queue, so that dropping the old video, queuing
  // the answer and opening the new stream happen under one hold of the lock. No unit of the old
  // channel can slip in behind the answer.
  std::vector<OutItem> answer(1);
  answer[0].kind = OutItem::Kind::kPacket;
  answer[0].elements.push_back(ChannelResponseElement(inRange ? 1 : 0, static_cast<uint8_t>(destination)));
  SwitchStream(inRange ? destination : -1, std::move(answer));
}

// A silenced session still steers cameras, as a command has no answer to withhold.
void Session::OnPtz(int channel, int command) {
  std::string line = "ptz channel " + std::to_string(channel) + " command " + std::to_string(command) + " (" +
                     PtzCommandName(command) + ")";
  if (!m_loggedIn) {
    Log(line + " before a login: ignored");
    return;
  }
  Log(line);
  m_lastPtzChannel = channel;
  m_lastPtzCommand = command;
  // The last command is remembered even for a channel out of range, but that number must not index
  // the channels.
  if (channel < m_context.options->channels) {
    (*m_context.channels)[static_cast<size_t>(channel)]->Ptz(command, m_id);
  }
}

// Replaces the current stream by that of the given channel, or by none for -1, with the items in
// before sent ahead of it. Asking for the channel already watched restarts its stream.
void Session::SwitchStream(int channel, std::vector<OutItem> before) {
  const Options& options = *m_context.options;
  int previous = -1;
  {
    LockGuard guard(m_lock);
    // An ended session must not subscribe again, so this returns before the channels are touched.
    if (m_ended) {
      return;
    }
    previous = m_streamChannel;
    DropQueuedVideo();
    for (OutItem& item : before) {
      m_queue.push_back(std::move(item));
    }
    m_streamChannel = channel;
    if (channel >= 0) {
      // A kilobit counts as 1024 bits here: 2000 kbps becomes 2048000.
      const uint32_t bitRate = static_cast<uint32_t>(options.bitrateKbps) * 1024u;
      // Sends nothing itself. It tells the writer to reset its packetizer and frame tracking
      // before the description and the first unit of the new stream.
      OutItem start;
      start.kind = OutItem::Kind::kStreamStart;
      m_queue.push_back(std::move(start));
      OutItem description;
      description.kind = OutItem::Kind::kPacket;
      description.elements.push_back(SystemPacketElement(bitRate, m_context.width, m_context.height, options.fps));
      description.elements.push_back(FrameValuesElement(options.fps, options.gop, SteadyMilliseconds()));
      description.elements.push_back(StreamValuesElement(bitRate, channel));
      m_queue.push_back(std::move(description));
      // A decoder can start only at an IDR picture. This is set before Subscribe, so it already
      // holds for the first unit delivered.
      m_backlog.WaitForIdr();
    }
  }
  m_wake.NotifyAll();
  // Deliver takes m_lock itself, so the channels are called without it. A unit that the old
  // channel delivers before Unsubscribe fails the channel test in Deliver.
  auto& channels = *m_context.channels;
  if (previous >= 0) {
    channels[static_cast<size_t>(previous)]->Unsubscribe(this);
  }
  if (channel >= 0) {
    // shared_from_this needs a session owned by a shared_ptr, as AcceptSession makes it.
    channels[static_cast<size_t>(channel)]->Subscribe(shared_from_this());
  }
}

// An item for an ended session is discarded silently, since the writer would never take it.
void Session::Queue(OutItem item) {
  {
    LockGuard guard(m_lock);
    if (m_ended) {
      return;
    }
    m_queue.push_back(std::move(item));
  }
  m_wake.NotifyAll();
}

void Session::QueuePacket(ElementList elements) {
  OutItem item;
  item.kind = OutItem::Kind::kPacket;
  item.elements = std::move(elements);
  Queue(std::move(item));
}

void Session::QueueRaw(std::vector<uint8_t> bytes) {
  OutItem item;
  item.kind = OutItem::Kind::kRaw;
  item.raw = std::move(bytes);
  Queue(std::move(item));
}

// The caller must hold m_lock. Packets, raw bytes and stream starts stay in their order; the
// backlog is cleared along with the video so that its account matches the queue.
void Session::DropQueuedVideo() {
  m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                               [](const OutItem& item) { return item.kind == OutItem::Kind::kVideo; }),
                m_queue.end());
  m_backlog.Clear();
}

// Offers one access unit of a channel to the session. The result tells the caller whether it was
// queued, was of no interest because the session ended or watches another channel, or was turned
// away until an IDR comes.
Session::Delivery Session::Deliver(int channel, const AccessUnitPtr& unit) {
  {
    LockGuard guard(m_lock);
    if (m_ended || channel != m_streamChannel) {
      return Delivery::kIgnored;
    }
    const VideoBacklog::Admission admission = m_backlog.Admit(*unit);
    // Drops whole access units that are still queued; one that the writer has already taken is not
    // affected.
    if (admission.dropQueued) {
      DropQueuedVideo();
      Log("slow client, dropped until the next IDR");
    }
    if (!admission.queue) {
      return Delivery::kWantsIdr;
    }
    OutItem item;
    item.kind = OutItem::Kind::kVideo;
    item.unit = unit;
    item.channel = channel;
    m_queue.push_back(std::move(item));
  }
  m_wake.NotifyAll();
  return Delivery::kQueued;
}

// ---- writer thread ----

void Session::WriteLoop() {
  while (true) {
    OutItem item;
    {
      LockGuard guard(m_lock);
      // A loop, because a wait can return while the queue is still empty.
      while (!m_ended && m_queue.empty()) {
        m_wake.Wait(m_lock);
      }
      // Tested before the queue, so items left over at the end are not sent.
      if (m_ended) {
        return;
      }
      item = std::move(m_queue.front());
      m_queue.pop_front();
      // Done under the same lock as the pop, so the backlog's account never disagrees with the
      // queue.
      if (item.kind == OutItem::Kind::kVideo) {
        m_backlog.Taken(*item.unit);
      }
    }
    std::vector<ElementList> packets;
    switch (item.kind) {
      case OutItem::Kind::kPacket:
        // Puts out what the packetizer still holds, so this packet cannot overtake video that was
        // queued before it.
        m_packetizer.Flush(&packets);
        packets.push_back(std::move(item.elements));
        break;
      case OutItem::Kind::kRaw:
        m_packetizer.Flush(&packets);
        break;
      case OutItem::Kind::kStreamStart:
        m_packetizer.StartStream();
        // Frames of the former stream are no longer followed. The next video item becomes the unit
        // whose sending marks the start of the stream.
        m_unsent.clear();
        m_streamStartUnit = kWaitingForUnit;
        break;
      case OutItem::Kind::kVideo:
        m_packetizer.Add(*item.unit, &packets);
        if (m_streamStartUnit == kWaitingForUnit) {
          m_streamStartUnit = m_packetizer.UnitsAdded();
        }
        // Right after Add, UnitsAdded() is the number of this very unit. NoteSent compares it with
        // the units a sent packet completed to learn when the frame has left.
        if (item.channel == 0 && m_context.sendLog != nullptr) {
          m_unsent.push_back({m_packetizer.UnitsAdded(), item.unit->counter});
        }
        break;
    }
    for (const ElementList& packet : packets) {
      if (!SendPacket(packet)) {
        return;
      }
      NoteSent(packet);
    }
    // Raw bytes go out as they are after the flushed packets, with no packet built around them and
    // no sequence number used.
    if (item.kind == OutItem::Kind::kRaw && !SendBytes(item.raw.data(), item.raw.size())) {
      return;
    }
  }
}

// Every packet takes the next sequence number, even when sending it then fails.
bool Session::SendPacket(const ElementList& elements) {
  wire::PacketBuilder builder(m_sequence++);
  for (const Element& e : elements) {
    builder.AddElement(e.type, e.value.data(), static_cast<int32_t>(e.value.size()));
  }
  ByteBuffer bytes;
  builder.Finish(bytes);
  return SendBytes(bytes.Data(), static_cast<size_t>(bytes.Length()));
}

// Called after SendPacket succeeded, so the socket has accepted the packet's last byte when the
// time is taken.
void Session::NoteSent(const ElementList& elements) {
  if (m_context.videoBytesSent != nullptr) {
    // Adds up the element values only; the headers around them are not counted.
    int64_t video = 0;
    for (const Element& e : elements) {
      if (e.type == wire::kVideoStart || e.type == wire::kVideoNext) {
        video += static_cast<int64_t>(e.value.size());
      }
    }
    m_context.videoBytesSent->fetch_add(video);
  }
  // m_streamStartUnit has three states: 0 when no start is pending, kWaitingForUnit before the
  // first unit of a stream, and otherwise the number of that unit.
  const bool streamStartWaits = m_streamStartUnit != 0 && m_streamStartUnit != kWaitingForUnit;
  if (m_unsent.empty() && !streamStartWaits) {
    return;
  }
  // The highest unit number that this packet finishes.
  uint64_t completed = 0;
  for (const Element& e : elements) {
    completed = std::max(completed, e.unitsCompleted);
  }
  const int64_t now = SendLog::MonotonicNs();
  if (streamStartWaits && m_streamStartUnit <= completed) {
    m_streamStartUnit = 0;
    if (m_context.streamStartSentNs != nullptr) {
      m_context.streamStartSentNs->store(now);
    }
  }
  // With units 5, 6 and 7 unsent and 6 completed, 5 and 6 are recorded with the same time and 7
  // stays. This relies on the numbers rising through the list.
  while (!m_unsent.empty() && m_unsent.front().unitNumber <= completed) {
    m_context.sendLog->Record(ClientKind::kAgent, m_unsent.front().counter, now);
    m_unsent.pop_front();
  }
}

bool Session::SendBytes(const uint8_t* bytes, size_t n) {
  const Fault& fault = m_context.options->fault;
  const bool trickle = fault.mode == Fault::Mode::kTrickle;
  // Small packets trickle with a pause after every byte, so each byte reaches the client on its
  // own; video packets go a byte per call without pauses, or the stream could not keep up.
  if (!SendAll(bytes, n, trickle ? 1 : n, trickle && n <= kTricklePauseMaxBytes)) {
    return false;
  }
  // Packets are counted in this mode only. With a value of 3 the third one is still sent whole,
  // then the session ends, and false makes WriteLoop return.
  if (fault.mode == Fault::Mode::kCloseAfter && ++m_packetsSent >= fault.value) {
    Log("fault: closing after " + std::to_string(m_packetsSent) + " packets");
    End("closed after " + std::to_string(m_packetsSent) + " packets");
    return false;
  }
  return true;
}

}  // namespace agentsim
