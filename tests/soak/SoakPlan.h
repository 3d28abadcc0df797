// One soak run, drawn from its 64-bit seed: the fault (one of agent-sim's own, one of the
// hand-written peer's byte-level faults, restarts of the server on its port, or none), the server's
// chunking, packing and stream, the peer's write pattern, the screen and language of the viewer, and
// the person's actions with their offsets. The same seed gives the same plan on every machine, so
// that the seed alone replays a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/agent-sim/AgentSim.h"

// The peer's byte-level faults (FaultPeer.h).
enum class PeerFault {
  kNone,             // the bytes go as they came (the write pattern still applies)
  kCutPacket,        // a packet cut short, the stream going on after it
  kCutAndClose,      // a packet cut short, then the connection closed
  kResetMidPacket,   // a packet cut short, then the connection reset
  kOversizeLength,   // a packet's length word past the framing's limit
  kWrongLength,      // a packet's length word a few bytes off (or below the smallest)
  kUnknownElements,  // elements of undefined types slipped into packets (well-formed)
  kCloseAfter,       // the connection closed after N packets
};

// How the peer writes the server's bytes to the viewer.
enum class WritePattern {
  kWhole,     // each packet in one write
  kPieces,    // each packet in a few writes, cut anywhere (length words too), short pauses between
  kGathered,  // the packets that wait gathered into one write
  kBytewise,  // packets of up to 200 bytes a byte a write, larger ones whole
};

struct PeerPlan {
  bool used = false;  // the viewer connects through the peer
  PeerFault fault = PeerFault::kNone;
  bool everyConnection = true;  // else only the first connection is broken
  int firstPacket = 2;          // a connection's fault hits one packet from firstPacket to lastPacket
  int lastPacket = 100;
  WritePattern pattern = WritePattern::kWhole;
  int pauseMaxUs = 0;  // the longest pause between the pieces of kPieces
};

// What the person does, at its offset from the moment the viewer's window is on screen.
struct SoakAction {
  enum class Kind {
    kConnect,       // a: 0 the button, 1 the C key
    kKeyTap,        // a: index into TapKeys()
    kKeyHold,       // a: index into CameraKeys(), b: held ms, c: what else happens meanwhile (During)
    kPadHold,       // a: camera cell, b: held ms, c: where the pointer slides (Slide), d: During
    kSnapshotCell,  // the pad's snapshot cell
    kWheel,         // a: notches, b: 0 in, 1 out, 2 both ways, c: ms between the notches
    kTapVideo,      // a, b: where, in per mille of the video area (full screen on and off)
    kChannelList,   // a: 0 dropped, b Downs and Return; 1 dropped, then Escape; 2 Up or Down (b) on the box
    kSettings,      // a: 0 Escape, 1 Cancel after b ms, 2 OK then Escape after b ms, 3 OK and wait for its end
    kContextMenu,   // a: 0 on the video, 1 on the banner; b Downs; c: 0 Return, 1 Escape
    kExitQuestion,  // a: 0 Enter, 1 the exit mark; answered No (Escape)
    kFocusWindow,   // a click on the channel label: the keyboard back on the window
    kIdle,          // a: ms
  };
  enum During { kAlone = 0, kSecondKey, kChannelKey, kConnectKey, kTapTheVideo, kOpenSettings, kMenu, kDuringKinds };
  enum Slide { kStay = 0, kOtherCell, kOntoVideo, kOntoBanner, kOntoStatusLine, kSlideKinds };

  int atMs = 0;
  Kind kind = Kind::kIdle;
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;

  std::string Describe() const;
};

struct SoakPlan {
  uint64_t seed = 0;
  int screenWidth = 240;
  int screenHeight = 320;
  std::string language;  // LANG for the viewer
  agentsim::Options server;
  PeerPlan peer;
  // Restarts of the server on its port: when (offsets from the window's appearance) and how long it
  // stays away each time.
  std::vector<int> restartsAtMs;
  std::vector<int> restartPausesMs;
  bool keepReconnecting = false;
  bool streamDump = true;
  int defaultChannel = 0;
  int durationMs = 10000;  // from the window's appearance to SIGTERM
  // What is held down when SIGTERM comes: 0 nothing, 1 a camera key, 2 a camera cell.
  int heldAtEnd = 0;
  std::vector<SoakAction> actions;

  static SoakPlan FromSeed(uint64_t seed);
  // The fault's kind, for the soak's counts: "none", "agent-sim close-after", "peer cut-packet",
  // "restart", ...
  std::string FaultKind() const;
  // One line: the fault and its numbers, chunking, packing, stream, pattern, screen, language, length.
  std::string Describe() const;
};

// The keys the person taps (xdotool's key names): the snapshot, the recording, the layout (G), the
// live figures, full screen (F11), the channels, Tab and Space; and the camera keys it holds. Never
// Y, Enter or Return outside the exit question's action, so that nothing answers the exit question
// Yes.
const std::vector<std::string>& TapKeys();
const std::vector<std::string>& CameraKeys();

const char* PeerFaultName(PeerFault fault);
const char* WritePatternName(WritePattern pattern);
