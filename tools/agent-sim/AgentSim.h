// agent-sim: the project's own agent server. It accepts logins, answers channel requests, logs PTZ
// commands and streams live H.264 video for every channel, either a test picture encoded on the fly
// or an Annex B file played in a loop. On request it also serves channel 0 as a plain elementary
// stream on a port of its own (the raw stream), for ordinary players, and records when each picture
// of channel 0 was sent (the send log), for latency measurements. The `agent-sim` tool is a thin
// command line around this library; the integration tests run the same Server inside their own
// process on 127.0.0.1.
//
// The password travels in clear text in this protocol. The server binds to the loopback address
// unless told otherwise and warns when told otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace agentsim {

// The port the command line uses when --port is not given. Options{} itself defaults to port 0 (a
// free port), which is what tests want.
constexpr uint16_t kDefaultCommandLinePort = 5600;

struct Account {
  std::string name;
  std::string password;
};

// How access units are cut into video chunks (VideoStart and VideoNext elements).
struct Chunking {
  enum class Mode {
    kWhole,  // one access unit per chunk; one over 65535 bytes is split over as many as it needs
    kSplit,  // every access unit cut into pieces of `bytes` bytes (the last piece may be shorter)
    kMerge,  // `units` access units per chunk (cut again where the chunk would pass 65535 bytes)
  };
  Mode mode = Mode::kWhole;
  int value = 0;  // bytes for kSplit, access units for kMerge; unused for kWhole
};

// Deliberate misbehaviour, for the tests of clients.
struct Fault {
  enum class Mode {
    kNone,
    kRefuseLogin,       // every login answered with result 2, whatever the account
    kWrongCompany,      // ServerInfo carries the company identifier "WRONG-COMPANY"
    kNoServerInfo,      // an accepted login gets no ServerInfo; the stream follows as usual
    kIdle,              // nothing at all is sent after the LoginResponse (requests are still logged)
    kCloseAfter,        // the connection is closed after `value` packets were sent
    kOversizeLength,    // after the LoginResponse and ServerInfo: a length word of 102400, then silence
    kBadElementLength,  // before the stream: a packet whose VideoStart says more bytes than the packet holds
    kGarbage,           // after the LoginResponse: 64 KiB of random bytes, then silence
    kTrickle,           // every packet written one byte per send call (1 ms apart up to 128 bytes)
  };
  Mode mode = Mode::kNone;
  int value = 0;  // packets for kCloseAfter
};

struct Options {
  std::string listenAddress = "127.0.0.1";  // an IPv4 address
  uint16_t port = 0;                        // 0 takes a free port; Server::Port() tells which
  // The accounts that may log in. None: every login is refused.
  std::vector<Account> users;
  std::string company = "VELMORA-AGENT-1";  // at most 16 characters go on the wire
  int channels = 4;                         // 1 to 255
  int width = 352;                          // even, 16 to 4096
  int height = 288;                         // even, 16 to 4096
  int fps = 25;                             // 1 to 120
  int bitrateKbps = 512;                    // kbit/s, 16 to 100000
  int gop = 25;                             // frames from one IDR to the next, 1 to 1000
  // An Annex B H.264 file to play on every channel instead of the test picture, looped and paced at
  // `fps`. Empty: the test picture. With a file, width and height are ignored: the SystemPacket
  // carries the picture size decoded from the file's first IDR access unit.
  std::string sourceFile;
  Chunking chunking;
  int elementsPerPacket = 1;  // video elements per packet, 1 to 64 (never past the packet limit)
  Fault fault;
  // Access units a session may hold back for a client that reads too slowly; beyond that they are
  // dropped and its stream resumes at the next IDR. 0: two seconds of video (at least 10 units).
  // The raw stream's clients are held to the same limit.
  int sendQueueUnits = 0;
  // The port of the raw stream: channel 0 as a plain Annex B byte stream for every client that
  // connects there, from an IDR on, on listenAddress. -1: no raw stream; 0: a free port
  // (Server::RawPort tells which).
  int rawPort = -1;
  // A file for the send log (see Server::SendTimeNs): one line "COUNTER MONOTONIC_NS KIND" for the
  // first hand-over of every picture of channel 0 to an agent client and to a raw client. Empty: the
  // log is kept in memory only. Only with the test picture (a source file shows no counter).
  std::string sendLogFile;
  // The test picture's bottom eighth carries the channel band (see ReadChannelBand); off, the
  // picture is as it always was. Ignored with a source file.
  bool channelBand = false;
  // A channel whose encoder stalls: after `stallAfterFrames` pictures of every run of its encoder
  // it sends nothing more (its connections stay open and silent, the other channels go on), until
  // nobody watches it. -1: no channel stalls. Test picture only.
  int stallChannel = -1;
  int stallAfterFrames = 0;
  // Event lines also go to standard error (Server::Events keeps them either way).
  bool logToStandardError = true;
};

// Reads the command line (argv[0] is the program name). Starts from Options{} with the port set to
// kDefaultCommandLinePort. Returns false with a message in *error on a bad option; *error is also
// set, and true returned, for --help (the text is Usage()) so the caller prints it and exits 0;
// check *wantsHelp for that case. Without --user and --users-file the single account demo:demo is
// used, and the help says so.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error, bool* wantsHelp = nullptr);

// The --help text.
std::string Usage();

// The frame counter band of the test picture: the top eighth of the picture is cut into 16 blocks
// across the full width. Blocks 0 and 1 are the start marker (white, black), blocks 2 to 14 hold
// the 13 low bits of the frame counter, most significant first (white = 1), and block 15 makes the
// number of white blocks among 2 to 15 even. Pure black (luma 16) and pure white (luma 235).
constexpr int kCounterBlocks = 16;
constexpr int kCounterBits = 13;
constexpr uint32_t kCounterModulo = 1u << kCounterBits;

// Reads the frame counter band back from a luma plane: a decoded picture or the video area of a
// screenshot scaled to any size (the band must still be the top eighth). Each block is judged by
// the mean of its middle part. Returns the counter (0 to kCounterModulo - 1), or -1 when the marker
// or the parity does not match or a block is neither clearly black nor clearly white.
int ReadFrameCounter(const uint8_t* y, int width, int height, int stride);

// The channel band of the test picture (Options::channelBand): the bottom eighth of the picture is
// cut into 16 blocks across the full width. Blocks 0 and 1 are the start marker (black, white: the
// counter band's inverse), blocks 2 to 9 hold the channel number counted from 1 (8 bits, most
// significant first, white = 1), blocks 10 to 14 are black, and block 15 makes the number of white
// blocks among 2 to 15 even.
constexpr int kChannelBits = 8;

// Reads the channel band back from a luma plane, as ReadFrameCounter reads the counter band (the
// band must still be the bottom eighth). Returns the channel number counted from 1 (0 to 255), or
// -1 when the marker, the black blocks or the parity do not match or a block is neither clearly
// black nor clearly white.
int ReadChannelBand(const uint8_t* y, int width, int height, int stride);

// The two kinds of client the send log tells apart.
enum class ClientKind {
  kAgent,  // an agent session (the viewer, corvina-probe)
  kRaw,    // a client of the raw stream (an ordinary player)
};

class ServerImpl;

// The server. Start opens the listening socket and starts the accept thread; every connection gets
// a thread of its own for reading and one for writing; every channel that somebody watches gets an
// encoder (or file) thread, shared by all sessions on that channel.
//
// Start, Port, Stop and the destructor are called from one controlling thread. Events,
// WaitForEvent, CurrentFrame and SessionCount may be called from any thread at any time.
//
// Event lines (the same lines go to standard error, one per event), by which tests wait:
//   "listening on ADDR:PORT"                      also printed once on standard output by the tool
//   "session N: connection from ADDR:PORT"
//   "session N: login user=NAME channel=C accepted"   (or "refused"; never the password)
//   "session N: channel request C1 -> C2 accepted"    (or "out of range")
//   "session N: ptz channel C command K (WHAT)"       WHAT: stop, or the movement
//   "session N: protocol error: WHAT"                 the session then ends
//   "session N: fault: WHAT"                          a fault of Options::fault took effect
//   "session N: slow client, dropped until the next IDR"
//   "session N: summary: received packets: P, all well-formed; last ptz: channel C command K (WHAT)"
//       once its reader has ended (before its disconnect line, or after it when the server's side
//       ended the session first): "M not well-formed" in place of "all
//       well-formed" when M packets were framed outside the limits, cut short, or held an element
//       of a wrong length, one running past its packet or one a client never sends; "last ptz:
//       none" when it sent no PTZ command after its login
//   "session N: disconnect (REASON)"
//   "raw stream on ADDR:PORT"                      also printed on standard output by the tool
//   "raw N: connection from ADDR:PORT" / "raw N: slow client, dropped until the next IDR" /
//   "raw N: disconnect (REASON)"                   the clients of the raw stream
//   "channel C: encoder started" / "channel C: encoder stopped"
//   "channel C: stalled"                           Options::stallChannel's encoder stopped sending
//   "warning: listening on ADDR, which is not a loopback address; ..."
//   "send log: ..."                                the send log's file could not be written
//   "summary: channel C camera moving: command K (WHAT) from session N"   at Stop, one line for
//       every camera that a command still moves; or "summary: every camera stopped"
//   "stopped"
class Server {
 public:
  explicit Server(Options options);
  ~Server();  // Stop()s
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Validates the options, opens the source file (when one is given), binds and listens. False with
  // a message in *error when any of that fails; the server is then stopped. Start after Stop starts
  // a fresh server with the same options.
  bool Start(std::string* error);
  // The port listened on (the chosen one when Options::port was 0); 0 when not started.
  uint16_t Port() const;
  // The port of the raw stream (the chosen one when Options::rawPort was 0); 0 when not started or
  // when there is no raw stream.
  uint16_t RawPort() const;
  // Closes the listening socket and every session, stops every thread and returns when they have
  // ended (promptly: sockets are shut down first, so no thread stays blocked).
  void Stop();

  // Every event line since construction, oldest first.
  std::vector<std::string> Events() const;
  // Waits until an event line containing `substring` has been logged (also one logged before the
  // call). True when it has; false after timeoutMs.
  bool WaitForEvent(const std::string& substring, int timeoutMs) const;
  // The number of event lines that contain `substring`.
  int CountEvents(const std::string& substring) const;

  // The frame counter of the picture last encoded on a channel, counted from 0 when its encoder
  // started (the band shows it modulo kCounterModulo), or -1 while no encoder runs for it.
  int64_t CurrentFrame(int channel) const;
  // Agent connections open at this moment.
  int SessionCount() const;
  // Raw stream connections open at this moment.
  int RawClientCount() const;

  // The send log: the CLOCK_MONOTONIC time in nanoseconds at which the latest picture of channel 0
  // whose counter band reads `band` (0 to kCounterModulo - 1) was first handed whole to the socket
  // of a client of `kind` (the send call that took its last byte returned); -1 when no such picture
  // was sent since channel 0's encoder started, and always with a source file. *counter, when
  // given, is set to that picture's full frame counter (CurrentFrame's count), or -1.
  int64_t SendTimeNs(ClientKind kind, uint32_t band, int64_t* counter = nullptr) const;
  // The bytes of video (the values of the VideoStart and VideoNext elements, the chunks a client
  // puts into its frame queue) handed whole to the sockets of agent clients since Start, on every
  // channel. Any thread.
  int64_t VideoBytesSent() const;
  // The CLOCK_MONOTONIC time in nanoseconds at which the first access unit (an IDR picture) of the
  // latest stream start, after a login or a channel request on any session and channel, was handed
  // whole to its client's socket (the send call that took its last byte returned); -1 before any
  // since Start. Any thread.
  int64_t StreamStartSendNs() const;

 private:
  std::unique_ptr<ServerImpl> m_impl;
};

}  // namespace agentsim
