// The player: the decoding thread that takes the received chunks out of the frame queue one at a
// time, keeps the stream description current, (re)creates the H.264 decoder when the picture size
// changes, decodes every chunk it is handed and shows every picture, and reports the stream
// description on the main window's status line (PlayerObserver). When the queue catches up (the viewer's does, see
// FrameQueue::SetCatchUp), a chunk handed out after a skip restarts the decoder at the IDR picture
// the skip landed on.
//
// Life, as the main window drives it:
//   construct (video window, observer, queue) -> Start -> SetNormalVideoRect -> ... chunks ...
//   -> SetThreadEnd -> WaitForExit(kInfinite) -> destroy
// The session's connection routine calls Reset between connections.
//
// Per chunk, on the decoding thread:
//   stream-changed flag raised (or the stream set up before this, its first chunk)?
//                                yes: copy the description, send the status line at once
//                                no:  the status line again when more than 5 s have passed
//   PrepareDecoder: with the display-reset request or the stream-changed flag raised, set up the
//     display (layout, window move, mode set; kept as it is when the full-screen flag and the
//     normal rectangle are those of the last set-up that succeeded); a display reset keeps the
//     decoder (a stream change raised with it waits for the next chunk); a stream change drains
//     the decoder (its last pictures are shown) and re-creates it at the stream's size
//   no decoder yet: the chunk is dropped; otherwise it is decoded, and its pictures are handed to
//     the display, which shows them on its own thread while the next chunk is decoded
//
// The picture tells whether it is live. Between chunks, on the decoding thread:
//   a connection start (OnConnectionStart): the pictures the decoder still holds are dropped and
//     the area is cleared to black until the new connection's first picture
//   a lost link (OnLinkDown), or kStaleAfterMs without a picture: the stale state, the last
//     picture dimmed with "no signal since HH:MM:SS" (the local time of the last picture) over it,
//     until the next picture; nothing before the first picture
//   a layout request while no chunk has come for kLayoutWaitMs: applied at once, the area shown
//     again at its new size (with video flowing it waits for the next chunk, as above)
//   a new normal video rectangle (RequestRelayout, the desktop window's resize): applied at once,
//     video flowing or not, the area shown again at its new size
//   the stream of a new connection or channel described (FrameQueue::IsNewStreamDescribed, which
//     wakes the thread) while no chunk waits: PrepareDecoder at once, so that the stream's first
//     picture, still on its way, finds the display set up and the decoder made; its chunk then
//     sends the status line
//
// The player measures what its stream really does (MeasuredFigures, PictureStatistics): the
// decoding thread times the decoder for each picture and hands every picture on with the arrival
// time of the chunk that completed it; the display's presenting thread notes when each was shown.
// The measuring never stops; reading it is the shell's business (the live figures).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Lock.h"
#include "foundation/ThreadRole.h"
#include "foundation/WorkerThread.h"
#include "playback/DecodedPicture.h"
#include "playback/FrameQueue.h"
#include "playback/H264Decoder.h"
#include "playback/PlayerObserver.h"
#include "playback/SnapshotResult.h"
#include "playback/StreamStatistics.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoWindowHost.h"
#include "wire/WireMessages.h"

class VideoPlayer : public WorkerThread {
 public:
  static constexpr int32_t kChunkBufferBytes = 102400;
  // With the queue empty, the thread waits for the next chunk (woken at once by PutChunk and by
  // SetThreadEnd) at most this long before it looks again.
  static constexpr int32_t kIdleWaitMs = 100;
  static constexpr int64_t kStatusIntervalMs = 5000;
  static constexpr int kStatusTextChars = 1024;
  // The picture on screen is stale once no new one has come for this long.
  static constexpr int64_t kStaleAfterMs = 2000;
  // A layout request waits for the next chunk while video flows; once no chunk has come for this
  // long, the decoding thread applies it by itself.
  static constexpr int64_t kLayoutWaitMs = 300;

  // Borrows the video window's host, the observer of its status line and the queue (its session's):
  // all three outlive the player. The thread is not started.
  VideoPlayer(VideoWindowHost& videoWindow, PlayerObserver& observer, FrameQueue& queue);
  // Stops the thread if the owner has not (SetThreadEnd, then waits), then frees the decoder and the
  // display.
  ~VideoPlayer() override;

  // Asks the decoding thread to end after the chunk in hand and wakes it if it waits for one. Any
  // thread; does not wait.
  void SetThreadEnd() override;

  // Clears the player's frame queue. Called by the session's connection routine between
  // connections; the decoder stays until the next stream change replaces it. Any thread.
  void Reset();

  // Main window's pointer thread: the layout wanted. Applied when the decoding thread processes its
  // next chunk, or at once while no video flows (see kLayoutWaitMs); wakes the decoding thread.
  void RequestFullScreen(bool fullScreen);
  // The session, when its link to the server is lost (on the network thread): the picture on screen
  // turns stale at once. Applied by the decoding thread, which this wakes; any thread; does not
  // wait.
  void OnLinkDown();
  // The session's connection thread, when it starts a new connection (after its queue was emptied):
  // the area is cleared to black until the new connection's first picture. Applied by the decoding
  // thread before it takes another chunk; does not wait.
  void OnConnectionStart();
  // UI thread, right after Start: where the video window sits when not full screen.
  void SetNormalVideoRect(int32_t left, int32_t top, int32_t right, int32_t bottom) EXCLUDES(m_settingsLock);
  // UI thread, after a new normal video rectangle was set (the window was resized): the decoding
  // thread moves the video window there and sets the mode at its size before it takes its next
  // chunk (woken if it waits for one), so that the picture follows the window at once. Nothing
  // while full screen is shown (leaving it brings the new rectangle), nor before the display was
  // first set up for a stream (that set-up takes the new rectangle). Does not wait.
  void RequestRelayout();
  // Where snapshots go; until a folder is given (or with an empty one) no snapshot is saved. Any
  // thread.
  void SetDocumentsFolder(std::string folder) EXCLUDES(m_settingsLock);
  // UI thread: saves the picture on screen as a bitmap in the documents folder and says where (see
  // VideoDisplay::SaveSnapshot).
  SnapshotResult SaveSnapshot() EXCLUDES(m_settingsLock);

  // Test and benchmark seams. The observer sees every picture right after it was shown, on the
  // display's presenting thread (VideoDisplay::SetShownObserver); set it before Start. The tick
  // source replaces the steady clock (milliseconds) of this player's periodic status line (null:
  // the steady clock again); set it before Start.
  using PictureObserver = VideoDisplay::ShownObserver;
  void SetPictureObserver(PictureObserver observer) { m_display.SetShownObserver(std::move(observer)); }
  void SetTickSource(int64_t (*tickMs)());

  VideoDisplay& Display() { return m_display; }
  // Chunks taken out of the queue and processed (decoded or dropped) so far. Any thread.
  uint64_t ChunksProcessed() const { return m_chunksProcessed.load(); }
  // Pictures the queue skipped so far to keep this live viewer near the camera
  // (FrameQueue::SetCatchUp). Any thread.
  uint64_t PicturesSkipped() const { return m_queue.SkippedPictures(); }

  // What the player measured of its stream over the last kFiguresWindowNs before nowNs, and the
  // pictures the queue skipped since the counts were last reset. Any thread.
  struct Figures {
    PictureStatistics::Figures pictures;
    uint64_t skipped = 0;
  };
  Figures MeasuredFigures(int64_t nowNs) const;
  // The skipped and late pictures count from 0 again (the session's Connect). Any thread.
  void ResetCounts();

 protected:
  // The decoding thread body; plays the player's and the display's decoding thread roles.
  uint32_t Run() override;

 private:
  void DecodeLoop() REQUIRES(m_decodingThread, m_display.DecodingThread());
  void ProcessChunk() REQUIRES(m_decodingThread, m_display.DecodingThread());
  // With no chunk waiting: the stream of a new connection or channel has been described
  // (FrameQueue::IsNewStreamDescribed), so its decoder and display are set up now, while its first
  // picture is still on its way.
  void PrepareForDescribedStream() REQUIRES(m_decodingThread, m_display.DecodingThread());
  void DecodeChunk(const uint8_t* data, int32_t length) REQUIRES(m_decodingThread, m_display.DecodingThread());
  bool PrepareDecoder() REQUIRES(m_decodingThread, m_display.DecodingThread());
  // The layout, the video window's place and the mode for the full-screen flag and the normal
  // rectangle, unless they are those of the last set-up that succeeded and its surface is there.
  void SetupDisplay() EXCLUDES(m_settingsLock) REQUIRES(m_display.DecodingThread());
  void SendStreamStatus() REQUIRES(m_decodingThread);
  void OnPicture(const DecodedPicture& picture) REQUIRES(m_decodingThread, m_display.DecodingThread());
  // Around every call that feeds the decoder with the picture sink: the time in it is decoding.
  void BeginDecoding() REQUIRES(m_decodingThread);
  void EndDecoding() REQUIRES(m_decodingThread);
  // Between chunks: a connection start, a lost link, the stale bound.
  void ApplySignalState() REQUIRES(m_decodingThread, m_display.DecodingThread());
  // While no chunk comes: a layout request that has waited kLayoutWaitMs.
  void ApplyLayoutWhileIdle() REQUIRES(m_decodingThread, m_display.DecodingThread());
  // Between chunks: a new normal video rectangle (RequestRelayout).
  void ApplyRelayout() REQUIRES(m_decodingThread, m_display.DecodingThread());
  // The stale state with its label (the text drawn by the video window's host).
  void ShowStale() REQUIRES(m_decodingThread, m_display.DecodingThread());

  VideoWindowHost& m_videoWindow;
  PlayerObserver& m_observer;
  FrameQueue& m_queue;
  // The clock of the periodic status line; set before Start.
  int64_t (*m_tickSource)();

  // The decoding thread's role; guarded by it: the chunk in hand, the stream description, the
  // decoder (and its NAL unit assembly) and the sink that hands its pictures to the display.
  ThreadRole m_decodingThread{"VideoPlayer decoding thread"};
  std::unique_ptr<uint8_t[]> m_chunkBuffer GUARDED_BY(m_decodingThread);
  int32_t m_chunkLength GUARDED_BY(m_decodingThread) = 0;
  // After the queue skipped pictures: decoding starts anew at m_chunkBegin of the chunk in hand.
  int32_t m_chunkBegin GUARDED_BY(m_decodingThread) = 0;
  bool m_chunkRestarts GUARDED_BY(m_decodingThread) = false;
  bool m_wholeBeforeRestart GUARDED_BY(m_decodingThread) = false;
  wire::SystemPacketFields m_streamDescription GUARDED_BY(m_decodingThread);
  H264Decoder m_decoder GUARDED_BY(m_decodingThread);
  H264Decoder::PictureSink m_pictureSink GUARDED_BY(m_decodingThread);
  // The tick of the last periodic status line (kTickUnset before the first); each player has its
  // own.
  int64_t m_statusTick GUARDED_BY(m_decodingThread);
  // The stream was set up before its first chunk came (PrepareForDescribedStream): that chunk
  // sends the stream's status line.
  bool m_streamStatusDue GUARDED_BY(m_decodingThread) = false;
  // Steady milliseconds of the last chunk taken and of the last picture handed to the display
  // (kTickUnset before the first), the wall-clock time of that picture, and whether the stale
  // state is shown.
  int64_t m_lastChunkMs GUARDED_BY(m_decodingThread);
  int64_t m_lastPictureMs GUARDED_BY(m_decodingThread);
  int64_t m_lastPictureTime GUARDED_BY(m_decodingThread) = 0;  // seconds since the epoch
  bool m_stale GUARDED_BY(m_decodingThread) = false;
  // The arrival of the chunk in hand; the decoder's time since the last picture came out (spent
  // in earlier calls, and the start of the call under way).
  int64_t m_chunkArrivalNs GUARDED_BY(m_decodingThread) = 0;
  int64_t m_decodeSpentNs GUARDED_BY(m_decodingThread) = 0;
  int64_t m_decodeStartNs GUARDED_BY(m_decodingThread) = 0;

  // Filled by the decoding and the presenting thread, read by any; outlives the display, which
  // tells it of every picture shown.
  PictureStatistics m_statistics;
  // The queue's count of skipped pictures when the counts were last reset.
  std::atomic<uint64_t> m_skippedBase{0};

  // Owns its own lock, the display lock, and its own decoding thread role.
  VideoDisplay m_display;

  // atomic: written by the pointer thread, the flag before the request
  std::atomic<bool> m_fullScreen{false};
  std::atomic<bool> m_displayResetRequest{false};
  // atomic: raised by the UI thread after a new normal video rectangle, taken by the decoding thread
  std::atomic<bool> m_relayoutRequest{false};
  std::atomic<uint64_t> m_chunksProcessed{0};
  // atomic: raised by the network thread (a lost link) and the connection thread (a connection start),
  // taken by the decoding thread
  std::atomic<bool> m_linkDownRequest{false};
  std::atomic<bool> m_connectionStartRequest{false};

  // The last display set-up (SetupDisplay): whether its mode set succeeded, and the full-screen
  // flag and normal rectangle it applied.
  bool m_displaySet GUARDED_BY(m_display.DecodingThread()) = false;
  bool m_setFullScreen GUARDED_BY(m_display.DecodingThread()) = false;
  std::array<int32_t, 4> m_setNormalRect GUARDED_BY(m_display.DecodingThread()) = {};

  Lock m_settingsLock;
  int32_t m_normalRect[4] GUARDED_BY(m_settingsLock) = {};  // left, top, right, bottom
  std::string m_documentsFolder GUARDED_BY(m_settingsLock);
};
