/*
 * Turns a seed into a complete soak plan and puts plans and actions into words. FromSeed lets
 * DrawSetting, DrawFault and DrawActions fill one SoakPlan in that order, each with a random
 * stream forked from the seed; the later two read the run's length or channel count that the first
 * has set. Actions are stored as a kind with small numbers whose meaning depends on that kind, and
 * the key numbers index TapKeys and CameraKeys. The Describe methods and the name functions
 * translate these values back for the run's notes, so tables and enums must keep the same order.
 */
#include "tests/soak/SoakPlan.h"

#include <cinttypes>
#include <cstdio>

#include "tests/soak/SoakRandom.h"

namespace {

// The parts of a plan that draw numbers of their own.
enum Stream : uint64_t { kStreamSetting = 1, kStreamFault, kStreamActions };

using Fault = agentsim::Fault;
using Kind = SoakAction::Kind;

// The faults a run may get, one each, with their weights: none now and then, each of agent-sim's
// faults, each of the peer's, and restarts of the server.
struct FaultChoice {
  // The text FaultKind returns; ChoiceOf finds it again from the three fields after the weight, so
  // no two rows may share the same three values.
  const char* kind;
  // Relative to the sum of the table, which is 66: agent-sim close-after with 6 should come up in
  // about one run in eleven, a run without a fault in about one in sixteen.
  int weight;
  Fault::Mode server;
  PeerFault peer;
  bool restarts;
};

// clang-format off
const FaultChoice kFaults[] = {
    {"none", 4, Fault::Mode::kNone, PeerFault::kNone, false},
    {"agent-sim refuse-login", 3, Fault::Mode::kRefuseLogin, PeerFault::kNone, false},
    {"agent-sim wrong-company", 3, Fault::Mode::kWrongCompany, PeerFault::kNone, false},
    {"agent-sim no-server-info", 3, Fault::Mode::kNoServerInfo, PeerFault::kNone, false},
    {"agent-sim idle", 3, Fault::Mode::kIdle, PeerFault::kNone, false},
    {"agent-sim close-after", 6, Fault::Mode::kCloseAfter, PeerFault::kNone, false},
    {"agent-sim oversize-length", 3, Fault::Mode::kOversizeLength, PeerFault::kNone, false},
    {"agent-sim bad-element-length", 3, Fault::Mode::kBadElementLength, PeerFault::kNone, false},
    {"agent-sim garbage", 3, Fault::Mode::kGarbage, PeerFault::kNone, false},
    {"agent-sim trickle", 3, Fault::Mode::kTrickle, PeerFault::kNone, false},
    {"peer cut-packet", 4, Fault::Mode::kNone, PeerFault::kCutPacket, false},
    {"peer cut-and-close", 4, Fault::Mode::kNone, PeerFault::kCutAndClose, false},
    {"peer reset-mid-packet", 4, Fault::Mode::kNone, PeerFault::kResetMidPacket, false},
    {"peer oversize-length", 4, Fault::Mode::kNone, PeerFault::kOversizeLength, false},
    {"peer wrong-length", 4, Fault::Mode::kNone, PeerFault::kWrongLength, false},
    {"peer unknown-elements", 4, Fault::Mode::kNone, PeerFault::kUnknownElements, false},
    {"peer close-after", 4, Fault::Mode::kNone, PeerFault::kCloseAfter, false},
    {"restart", 4, Fault::Mode::kNone, PeerFault::kNone, true},
};
// clang-format on

const FaultChoice& ChoiceOf(const SoakPlan& plan) {
  // The plan does not store its row, so it is looked up by what the row set. Restarts are
  // recognised by a non-empty list, which holds because DrawFault adds at least one. A combination
  // that is in no row reads as "none".
  for (const FaultChoice& choice : kFaults) {
    if (choice.server == plan.server.fault.mode && choice.peer == plan.peer.fault &&
        choice.restarts == !plan.restartsAtMs.empty()) {
      return choice;
    }
  }
  return kFaults[0];
}

// The order of the draws is part of what a seed means: a draw added or moved here changes the
// values after it for existing seeds.
void DrawSetting(SoakRandom& r, SoakPlan& plan) {
  static const int kScreens[][2] = {{240, 320}, {480, 640}};
  const int screen = r.Between(0, 1);
  plan.screenWidth = kScreens[screen][0];
  plan.screenHeight = kScreens[screen][1];
  static const char* const kLanguages[] = {"en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8"};
  // Weighted gives an index into the table, here with English at 6 parts in 8 and each Chinese
  // locale at 1.
  plan.language = kLanguages[r.Weighted({6, 1, 1})];

  agentsim::Options& o = plan.server;
  o.users = {{"demo", "demo"}};
  o.logToStandardError = false;
  // The weights follow the order of the values, so four channels, at 4 parts in 7, is the usual
  // case and not the first entry.
  o.channels = std::vector<int>{1, 4, 8, 16}[r.Weighted({1, 4, 1, 1})];
  static const int kSizes[][2] = {{352, 288}, {176, 144}, {640, 480}, {1280, 720}};
  const size_t size = r.Weighted({8, 2, 2, 1});
  o.width = kSizes[size][0];
  o.height = kSizes[size][1];
  o.fps = std::vector<int>{25, 10, 30, 50}[r.Weighted({6, 1, 2, 1})];
  o.gop = std::vector<int>{25, 1, 10, 100}[r.Weighted({5, 1, 2, 2})];
  o.bitrateKbps = std::vector<int>{512, 128, 2048}[r.Weighted({5, 2, 2})];
  switch (r.Weighted({5, 3, 2})) {
    case 0:
      o.chunking = agentsim::Chunking{};
      break;
    case 1:
      // Pieces of up to 64 get 30 percent to themselves; in one even draw up to 20000 they would
      // come up about three times in a thousand.
      o.chunking = {agentsim::Chunking::Mode::kSplit, r.Percent(30) ? r.Between(1, 64) : r.Between(65, 20000)};
      break;
    default:
      o.chunking = {agentsim::Chunking::Mode::kMerge, r.Between(2, 8)};
      break;
  }
  o.elementsPerPacket = r.Percent(60) ? 1 : r.Between(2, 64);
  plan.keepReconnecting = r.Percent(30);
  plan.streamDump = r.Percent(50);
  // Channels count from 0 here, so four channels give 0 to 3. It must come after o.channels is
  // drawn.
  plan.defaultChannel = r.Between(0, o.channels - 1);
  // A few seconds to half a minute; now and then a very short run.
  plan.durationMs = r.Percent(20) ? r.Between(3000, 8000) : r.Between(8000, 30000);
  // 0 holds nothing, 1 a key, 2 a cell, the same numbers HoldForTheEnd takes; half the runs hold
  // nothing.
  plan.heldAtEnd = static_cast<int>(r.Weighted({2, 1, 1}));
}

void DrawFault(SoakRandom& r, SoakPlan& plan) {
  std::vector<int> weights;
  for (const FaultChoice& choice : kFaults) {
    weights.push_back(choice.weight);
  }
  // The weights were collected in table order, so the drawn index is also the row.
  const FaultChoice& choice = kFaults[r.Weighted(weights)];
  plan.server.fault.mode = choice.server;
  // Of the server's faults, only this one gets a value. Low values from 1 to 5 have a 30 percent
  // share, the rest lie between 6 and 250.
  if (choice.server == Fault::Mode::kCloseAfter) {
    plan.server.fault.value = r.Percent(30) ? r.Between(1, 5) : r.Between(6, 250);
  }
  PeerPlan& peer = plan.peer;
  peer.fault = choice.peer;
  // The peer also carries runs without a fault of its own now and then, for its write patterns.
  peer.used = choice.peer != PeerFault::kNone || r.Percent(35);
  // The peer's fields from here on are drawn whether or not the peer is used, so they may be
  // filled in a plan that runs without it; `used` decides.
  peer.everyConnection = r.Percent(70);
  peer.firstPacket = r.Between(0, 20);
  // Drawn as a distance from the first packet, so the range never runs backwards: first 12 and a
  // distance of 30 give 12..42.
  peer.lastPacket = peer.firstPacket + r.Between(0, 200);
  // The index is cast to the enum, so the four weights stand in the order of WritePattern's
  // values.
  peer.pattern = static_cast<WritePattern>(r.Weighted({4, 3, 2, 1}));
  peer.pauseMaxUs = r.Percent(50) ? 0 : r.Between(1, 3000);
  if (choice.restarts) {
    const int restarts = r.Between(1, 3);
    for (int i = 0; i < restarts; ++i) {
      // Restarts fall at least a second after the start and, for the lengths DrawSetting gives, a
      // second before the end: a 3000 ms run allows 1000 to 2000. The max keeps the upper bound
      // above the lower one should a run be shorter than that.
      plan.restartsAtMs.push_back(r.Between(1000, std::max(1500, plan.durationMs - 1000)));
      // Pushed together with the offset, so the same index in both lists is one restart.
      plan.restartPausesMs.push_back(r.Percent(30) ? 0 : r.Between(100, 4000));
    }
  }
}

// The kind is cast from the drawn index, so the weights must follow the order of SoakAction::Kind,
// as the names in SoakAction::Describe must. They add up to 62; holding a pad cell, with 10, is
// the likeliest.
SoakAction DrawAction(SoakRandom& r, const SoakPlan& plan) {
  SoakAction action;
  // clang-format off
  const std::vector<int> weights = {
      6,   // kConnect
      8,   // kKeyTap
      8,   // kKeyHold
      10,  // kPadHold
      2,   // kSnapshotCell
      4,   // kWheel
      4,   // kTapVideo
      5,   // kChannelList
      3,   // kSettings
      3,   // kContextMenu
      2,   // kExitQuestion
      3,   // kFocusWindow
      4,   // kIdle
  };
  // clang-format on
  action.kind = static_cast<Kind>(r.Weighted(weights));
  // Gives a to d the meaning that SoakPerson::Perform reads for the same kind. A field not drawn
  // here keeps its default, so a change on one side needs the same change on the other.
  switch (action.kind) {
    case Kind::kConnect:
      action.a = r.Between(0, 1);
      break;
    case Kind::kKeyTap:
      action.a = r.Between(0, static_cast<int>(TapKeys().size()) - 1);
      break;
    case Kind::kKeyHold:
      action.a = r.Between(0, static_cast<int>(CameraKeys().size()) - 1);
      // One hold in five lasts 40 ms at most, hardly more than a tap; the others go up to 2.5
      // seconds.
      action.b = r.Percent(20) ? r.Between(0, 40) : r.Between(40, 2500);
      action.c = r.Percent(60) ? SoakAction::kAlone : r.Between(1, SoakAction::kDuringKinds - 1);
      break;
    case Kind::kPadHold:
      // The camera cells; the snapshot cell is pressed by an action of its own.
      action.a = r.Between(0, 9);
      action.b = r.Percent(20) ? r.Between(0, 40) : r.Between(40, 2500);
      action.c = r.Percent(50) ? SoakAction::kStay : r.Between(1, SoakAction::kSlideKinds - 1);
      action.d = r.Percent(75) ? SoakAction::kAlone : r.Between(1, SoakAction::kDuringKinds - 1);
      break;
    case Kind::kWheel:
      action.a = r.Between(1, 8);
      action.b = r.Between(0, 2);
      action.c = r.Percent(50) ? r.Between(0, 20) : r.Between(20, 300);
      break;
    case Kind::kTapVideo:
      // Per mille of the video area. The margins keep the tap off the edges, and the larger one
      // for b keeps it out of the top fifth.
      action.a = r.Between(50, 950);
      action.b = r.Between(200, 950);
      break;
    case Kind::kChannelList:
      action.a = static_cast<int>(r.Weighted({4, 1, 2}));
      // On the closed box (a = 2) b is the direction, 0 for Down and 1 for Up. Otherwise it is the
      // number of Downs, which may exceed the channels: with four channels it goes up to 5.
      action.b = action.a == 2 ? r.Between(0, 1) : r.Between(0, plan.server.channels + 1);
      break;
    case Kind::kSettings:
      action.a = static_cast<int>(r.Weighted({2, 1, 2, 3}));
      // One number serves two waits: SoakPerson uses a quarter of it before Cancel, so up to 1
      // second, and half of it before breaking off a check, so up to 2.
      action.b = r.Between(0, 4000);
      break;
    case Kind::kContextMenu:
      action.a = r.Between(0, 1);
      // Enough Downs to reach every entry of a menu that holds the layouts too.
      action.b = r.Between(0, 12);
      // 0 confirms the entry reached with Return, 1 leaves the menu with Escape.
      action.c = r.Percent(75) ? 0 : 1;
      break;
    case Kind::kExitQuestion:
      action.a = r.Between(0, 1);
      break;
    case Kind::kIdle:
      action.a = r.Between(200, 4000);
      break;
    case Kind::kSnapshotCell:
    case Kind::kFocusWindow:
      break;
  }
  return action;
}

void DrawActions(SoakRandom& r, SoakPlan& plan) {
  int at = r.Between(0, 300);
  // Most runs begin with Connect, as a person would; the others leave it to a later action.
  if (r.Percent(85)) {
    // The next action follows 200 to 2500 ms later, so some actions meet a connection still being
    // set up.
    SoakAction connect;
    connect.kind = Kind::kConnect;
    connect.a = r.Between(0, 1);
    connect.atMs = at;
    plan.actions.push_back(connect);
    at += r.Between(200, 2500);
  }
  // No action is planned for the last 200 ms: in an 8000 ms run the latest offset is 7799.
  while (at < plan.durationMs - 200) {
    SoakAction action = DrawAction(r, plan);
    action.atMs = at;
    plan.actions.push_back(action);
    // The gap does not allow for how long the action takes, so after a long hold Play finds the
    // next ones overdue and runs them at once. One gap in five is 60 ms or less, which makes
    // bursts; a gap of 0 gives two actions the same offset.
    at += r.Percent(20) ? r.Between(0, 60) : r.Between(60, 1500);
  }
}

}  // namespace

// X keysym names as xdotool takes them. Actions store the position, so reordering or inserting
// changes what existing seeds press. Return is left out because on the main window it asks the
// exit question, which has its own action.
const std::vector<std::string>& TapKeys() {
  static const std::vector<std::string> keys = {"s", "asterisk", "r", "g", "i", "F11",  "1",   "2",     "3", "4",
                                                "5", "6",        "7", "8", "9", "KP_3", "Tab", "space", "c"};
  return keys;
}

// Also indexed by position. SoakPerson::Meanwhile picks its second key three places further on,
// which gives a different key as long as the list does not have exactly three entries or one.
const std::vector<std::string>& CameraKeys() {
  static const std::vector<std::string> keys = {"Up",    "Down",  "Left",   "Right",      "plus",
                                                "equal", "minus", "KP_Add", "KP_Subtract"};
  return keys;
}

SoakPlan SoakPlan::FromSeed(uint64_t seed) {
  SoakPlan plan;
  plan.seed = seed;
  // A fork for each part means that an extra draw for the faults does not shift the numbers the
  // actions get.
  SoakRandom setting = SoakRandom::Fork(seed, kStreamSetting);
  DrawSetting(setting, plan);
  SoakRandom fault = SoakRandom::Fork(seed, kStreamFault);
  DrawFault(fault, plan);
  SoakRandom actions = SoakRandom::Fork(seed, kStreamActions);
  DrawActions(actions, plan);
  return plan;
}

std::string SoakPlan::FaultKind() const {
  return ChoiceOf(*this).kind;
}

std::string SoakPlan::Describe() const {
  const agentsim::Options& o = server;
  std::string text = "fault=" + FaultKind();
  if (o.fault.mode == Fault::Mode::kCloseAfter) {
    text += "=" + std::to_string(o.fault.value);
  }
  if (peer.fault != PeerFault::kNone) {
    text += " (packets " + std::to_string(peer.firstPacket) + ".." + std::to_string(peer.lastPacket) +
            (peer.everyConnection ? ", every connection)" : ", first connection)");
  }
  // Reads the two lists side by side, giving for instance " restart@5000ms+0ms" for a restart
  // without a pause.
  for (size_t i = 0; i < restartsAtMs.size(); ++i) {
    text += " restart@" + std::to_string(restartsAtMs[i]) + "ms+" + std::to_string(restartPausesMs[i]) + "ms";
  }
  text += " chunking=";
  switch (o.chunking.mode) {
    case agentsim::Chunking::Mode::kWhole:
      text += "whole";
      break;
    case agentsim::Chunking::Mode::kSplit:
      text += "split=" + std::to_string(o.chunking.value);
      break;
    case agentsim::Chunking::Mode::kMerge:
      text += "merge=" + std::to_string(o.chunking.value);
      break;
  }
  text += " elements-per-packet=" + std::to_string(o.elementsPerPacket);
  text += " stream=" + std::to_string(o.width) + "x" + std::to_string(o.height) + "@" + std::to_string(o.fps) +
          " gop=" + std::to_string(o.gop) + " " + std::to_string(o.bitrateKbps) + "kb";
  text += " channels=" + std::to_string(o.channels) + " default=" + std::to_string(defaultChannel);
  text += peer.used ? std::string(" peer-writes=") + WritePatternName(peer.pattern) : std::string(" direct");
  if (peer.used && peer.pauseMaxUs > 0) {
    text += "(pauses<=" + std::to_string(peer.pauseMaxUs) + "us)";
  }
  text += " screen=" + std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + " LANG=" + language;
  text += keepReconnecting ? " keep-reconnecting" : "";
  text += streamDump ? " dump" : " no-dump";
  text += " length=" + std::to_string(durationMs) + "ms actions=" + std::to_string(actions.size());
  static const char* const kHeld[] = {"nothing", "a key", "a cell"};
  // Not range-checked, so heldAtEnd must be 0, 1 or 2.
  text += std::string(" held-at-end=") + kHeld[heldAtEnd];
  return text;
}

std::string SoakAction::Describe() const {
  // Indexed by the kind's number, one name for each of the thirteen kinds.
  static const char* const kNames[] = {"connect",       "key",          "hold-key",     "hold-cell", "snapshot-cell",
                                       "wheel",         "tap-video",    "channel-list", "settings",  "context-menu",
                                       "exit-question", "focus-window", "idle"};
  char line[160];
  // Five numbers of at most 11 characters and a name of at most 13 stay well within the 160. A
  // held key reads like "@1200ms hold-key 2 900 0 0 (Left)".
  std::snprintf(line, sizeof line, "@%dms %s %d %d %d %d", atMs, kNames[static_cast<int>(kind)], a, b, c, d);
  std::string text = line;
  if (kind == Kind::kKeyTap) {
    text += " (" + TapKeys()[static_cast<size_t>(a)] + ")";
  } else if (kind == Kind::kKeyHold) {
    text += " (" + CameraKeys()[static_cast<size_t>(a)] + ")";
  }
  return text;
}

const char* PeerFaultName(PeerFault fault) {
  switch (fault) {
    case PeerFault::kNone:
      return "none";
    case PeerFault::kCutPacket:
      return "cut-packet";
    case PeerFault::kCutAndClose:
      return "cut-and-close";
    case PeerFault::kResetMidPacket:
      return "reset-mid-packet";
    case PeerFault::kOversizeLength:
      return "oversize-length";
    case PeerFault::kWrongLength:
      return "wrong-length";
    case PeerFault::kUnknownElements:
      return "unknown-elements";
    case PeerFault::kCloseAfter:
      return "close-after";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "?";
}

const char* WritePatternName(WritePattern pattern) {
  switch (pattern) {
    case WritePattern::kWhole:
      return "whole";
    case WritePattern::kPieces:
      return "pieces";
    case WritePattern::kGathered:
      return "gathered";
    case WritePattern::kBytewise:
      return "bytewise";
  }
  return "?";
}
