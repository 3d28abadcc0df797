#include "playback/VideoPlayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "foundation/Logger.h"
#include "foundation/StepTrace.h"
#include "platform/StringIds.h"

namespace {

constexpr int64_t kTickUnset = INT64_MIN;

int64_t SteadyTickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "HH:MM:SS" of a time in the local time zone.
std::u16string LocalClockText(int64_t secondsSinceEpoch) {
  const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  const std::string ascii(text);
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

VideoPlayer::VideoPlayer(VideoWindowHost& videoWindow, PlayerObserver& observer, FrameQueue& queue)
    : WorkerThread("decode"),
      m_videoWindow(videoWindow),
      m_observer(observer),
      m_queue(queue),
      m_tickSource(&SteadyTickMs),
      m_chunkBuffer(new uint8_t[kChunkBufferBytes]),
      m_pictureSink([this](const DecodedPicture& picture) {
        // Called by the decoder, which the decoding thread feeds.
        m_decodingThread.AssertIsCurrent();
        m_display.DecodingThread().AssertIsCurrent();
        OnPicture(picture);
      }),
      m_statusTick(kTickUnset),
      m_lastChunkMs(kTickUnset),
      m_lastPictureMs(kTickUnset) {
  m_display.SetStatistics(&m_statistics);
}

VideoPlayer::~VideoPlayer() {
  SetThreadEnd();
  WaitForExit(kInfinite);
}

void VideoPlayer::SetThreadEnd() {
  WorkerThread::SetThreadEnd();
  m_queue.WakeWaiters();
}

void VideoPlayer::Reset() {
  m_queue.Clear();
}

void VideoPlayer::RequestFullScreen(bool fullScreen) {
  m_fullScreen.store(fullScreen);
  m_displayResetRequest.store(true);
  m_queue.WakeWaiters();
}

void VideoPlayer::OnLinkDown() {
  m_linkDownRequest.store(true);
  m_queue.WakeWaiters();
}

void VideoPlayer::OnConnectionStart() {
  m_connectionStartRequest.store(true);
  m_queue.WakeWaiters();
}

void VideoPlayer::SetNormalVideoRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  LockGuard guard(m_settingsLock);
  m_normalRect[0] = left;
  m_normalRect[1] = top;
  m_normalRect[2] = right;
  m_normalRect[3] = bottom;
}

void VideoPlayer::RequestRelayout() {
  m_relayoutRequest.store(true);
  m_queue.WakeWaiters();
}

void VideoPlayer::SetDocumentsFolder(std::string folder) {
  LockGuard guard(m_settingsLock);
  m_documentsFolder = std::move(folder);
}

SnapshotResult VideoPlayer::SaveSnapshot() {
  std::string folder;
  {
    LockGuard guard(m_settingsLock);
    folder = m_documentsFolder;
  }
  if (folder.empty()) {
    // No documents folder was given: nowhere to save.
    return SnapshotResult{SnapshotResult::Outcome::kNotWritten, std::string()};
  }
  return m_display.SaveSnapshot(folder);
}

VideoPlayer::Figures VideoPlayer::MeasuredFigures(int64_t nowNs) const {
  Figures figures;
  figures.pictures = m_statistics.Read(nowNs);
  const uint64_t skipped = m_queue.SkippedPictures();
  const uint64_t base = m_skippedBase.load();
  figures.skipped = skipped >= base ? skipped - base : 0;
  return figures;
}

void VideoPlayer::ResetCounts() {
  m_skippedBase.store(m_queue.SkippedPictures());
  m_statistics.ResetCounts();
}

void VideoPlayer::SetTickSource(int64_t (*tickMs)()) {
  m_tickSource = tickMs != nullptr ? tickMs : &SteadyTickMs;
}

uint32_t VideoPlayer::Run() {
  ThreadRoleScope decoding(m_decodingThread);
  ThreadRoleScope display(m_display.DecodingThread());
  DecodeLoop();
  return 0;
}

void VideoPlayer::DecodeLoop() {
  while (!m_bThreadEnd.load()) {
    ApplySignalState();
    ApplyRelayout();
    FrameQueue::TakenChunk taken;
    if (m_queue.TakeChunk(m_chunkBuffer.get(), kChunkBufferBytes, &taken) != 0) {
      m_queue.WaitForChunk(kIdleWaitMs);
      PrepareForDescribedStream();
      m_display.PumpEvents();
      ApplyLayoutWhileIdle();
      continue;
    }
    step_trace::Mark("chunk_taken", taken.arrivalNs);
    m_lastChunkMs = SteadyTickMs();
    m_chunkArrivalNs = taken.arrivalNs;
    m_chunkLength = taken.length;
    m_chunkBegin = taken.begin;
    m_chunkRestarts = taken.restart;
    m_wholeBeforeRestart = taken.wholeBefore;
    ProcessChunk();
    m_chunksProcessed.fetch_add(1);
  }
  m_queue.Clear();
}

void VideoPlayer::PrepareForDescribedStream() {
  if (!m_queue.IsNewStreamDescribed() || !m_queue.GetSystemPacket(&m_streamDescription)) {
    return;  // a new size in the middle of a stream waits for its chunk, as a layout request does
  }
  // The chunk that comes next finds the decoder made and the display set up; it sends the status
  // line, as the first chunk of a stream always does.
  if (PrepareDecoder() && !m_queue.IsStreamChanged()) {
    m_streamStatusDue = true;
  }
}

void VideoPlayer::ProcessChunk() {
  if (m_queue.IsStreamChanged() || m_streamStatusDue) {
    m_streamStatusDue = false;
    if (!m_queue.GetSystemPacket(&m_streamDescription)) {
      LogDiagnostic(2, "get system packet fail!!");
      return;
    }
    const wire::SystemPacketFields& declared = m_streamDescription;
    m_statistics.SetDeclared(
        PictureStatistics::Declared{declared.frameRate, declared.width, declared.height, declared.bitRate});
    SendStreamStatus();
    step_trace::Mark("stream_status_shown");
  } else {
    const int64_t now = m_tickSource();
    if (m_statusTick == kTickUnset) {
      m_statusTick = now;
    }
    if (now - m_statusTick > kStatusIntervalMs) {
      SendStreamStatus();
      m_statusTick = now;
    }
  }
  DecodeChunk(m_chunkBuffer.get(), m_chunkLength);
}

void VideoPlayer::DecodeChunk(const uint8_t* data, int32_t length) {
  if (!PrepareDecoder()) {
    return;
  }
  if (!m_decoder.IsOpen()) {
    return;  // no stream description since the player was made
  }
  BeginDecoding();
  if (m_chunkRestarts) {
    // The queue skipped pictures to catch up: the stream goes on at an IDR picture in this chunk.
    // Whole pictures the decoder still holds are shown first; a picture cut short is dropped.
    if (m_wholeBeforeRestart) {
      m_decoder.Drain(m_pictureSink);
    } else {
      m_decoder.Restart();
      m_decodeSpentNs = 0;  // spent on the picture dropped
    }
  }
  m_decoder.DecodeChunk(data, length, m_pictureSink, m_chunkRestarts ? m_chunkBegin : 0);
  EndDecoding();
}

void VideoPlayer::BeginDecoding() {
  m_decodeStartNs = SteadyNowNs();
}

void VideoPlayer::EndDecoding() {
  m_decodeSpentNs += SteadyNowNs() - m_decodeStartNs;
}

bool VideoPlayer::PrepareDecoder() {
  // The request is taken before SetupDisplay reads the full-screen flag, which the pointer thread
  // writes first: the layout applied is never older than the request. A request raised while the
  // display is set up stays raised for the next chunk.
  const bool displayReset = m_displayResetRequest.exchange(false);
  if (!displayReset && !m_queue.IsStreamChanged()) {
    return true;
  }
  LogDiagnostic(0, "system pack has change!!");
  SetupDisplay();
  step_trace::Mark("display_set");
  if (displayReset) {
    return true;  // the decoder stays; a stream change still raised is applied with the next chunk
  }
  // The pictures of the old stream that the decoder still holds are shown before it goes.
  BeginDecoding();
  m_decoder.Drain(m_pictureSink);
  EndDecoding();
  m_decodeSpentNs = 0;  // a new decoder starts afresh
  if (!m_decoder.Open(m_streamDescription.width, m_streamDescription.height)) {
    return false;  // the flag stays raised: the next chunk tries again
  }
  step_trace::Mark("decoder_opened");
  m_queue.ClearStreamChanged();
  return true;
}

void VideoPlayer::SetupDisplay() {
  const bool fullScreen = m_fullScreen.load();
  std::array<int32_t, 4> normal{};
  {
    LockGuard guard(m_settingsLock);
    std::copy(std::begin(m_normalRect), std::end(m_normalRect), normal.begin());
  }
  // Nothing to do when the last set-up succeeded with the same layout (out of full screen, the same
  // rectangle) and its surface is still there: the window is where it should be and the mode is of
  // the area's size, whatever the stream's picture size (the overlay follows the picture).
  if (m_displaySet && fullScreen == m_setFullScreen && (fullScreen || normal == m_setNormalRect) &&
      m_display.HasSurface()) {
    step_trace::Mark("display_kept");
    return;
  }
  m_videoWindow.SetFullScreenLayout(fullScreen);
  step_trace::Mark("layout_set");
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  if (fullScreen) {
    const VideoWindowHost::Size screen = m_videoWindow.ScreenSize();
    width = screen.width;
    height = screen.height;
  } else {
    left = normal[0];
    top = normal[1];
    width = normal[2] - normal[0];
    height = normal[3] - normal[1];
  }
  m_videoWindow.MoveVideoWindow(left, top, width, height);
  step_trace::Mark("window_moved");
  VideoDisplay::PrepareSdlEnvironment(m_videoWindow.VideoWindowId());
  m_displaySet = m_display.SetMode(width, height);
  m_setFullScreen = fullScreen;
  m_setNormalRect = normal;
  step_trace::Mark("mode_set");
}

void VideoPlayer::SendStreamStatus() {
  const wire::SystemPacketFields& view = m_streamDescription;
  char text[kStatusTextChars];
  std::snprintf(text, sizeof text, " fps=%d,size=%dx%d,bitrate=%dkb", view.frameRate, view.width, view.height,
                static_cast<int>(view.bitRate / 1024));
  const std::string ascii(text);
  m_observer.OnStatusText(std::u16string(ascii.begin(), ascii.end()));
}

void VideoPlayer::OnPicture(const DecodedPicture& picture) {
  // The decoder's time for this picture: since the last one came out, the waits for the display
  // left out.
  const int64_t decodedNs = SteadyNowNs();
  step_trace::Mark("picture_decoded", m_chunkArrivalNs);
  m_statistics.OnDecoded(m_decodeSpentNs + (decodedNs - m_decodeStartNs), decodedNs);
  m_decodeSpentNs = 0;
  m_lastPictureMs = SteadyTickMs();
  m_lastPictureTime = static_cast<int64_t>(std::time(nullptr));
  if (m_stale) {
    m_stale = false;
    m_display.ClearLabel(LabelLayer::kSignal);
  }
  m_display.ShowPicture(picture, m_chunkArrivalNs);
  BeginDecoding();
}

void VideoPlayer::ApplySignalState() {
  if (m_connectionStartRequest.exchange(false)) {
    // Whatever the decoder still holds belongs to the connection that has gone.
    m_decoder.Drain(H264Decoder::PictureSink());
    m_decoder.StartConnection();
    m_decodeSpentNs = 0;
    m_display.ClearArea();
    step_trace::Mark("area_cleared");
  }
  const bool linkDown = m_linkDownRequest.exchange(false);
  if (m_stale || m_lastPictureMs == kTickUnset) {
    return;  // already said, or no picture ever came: nothing to say "since"
  }
  if (linkDown || SteadyTickMs() - m_lastPictureMs >= kStaleAfterMs) {
    ShowStale();
  }
}

void VideoPlayer::ShowStale() {
  int32_t width = 0;
  int32_t height = 0;
  m_display.GetOverlaySize(&width, &height);
  const LabelText text{str::kNoSignalSince, {LocalClockText(m_lastPictureTime)}};
  m_display.SetLabel(LabelLayer::kSignal, m_videoWindow.RenderLabel(text, width), LabelPlace::kCentre);
  m_display.ShowStale();
  m_stale = true;
}

void VideoPlayer::ApplyLayoutWhileIdle() {
  if (!m_displayResetRequest.load()) {
    return;
  }
  if (m_lastChunkMs != kTickUnset && SteadyTickMs() - m_lastChunkMs < kLayoutWaitMs) {
    return;  // video flows: the next chunk applies it
  }
  // Taken before SetupDisplay reads the flag, as in PrepareDecoder.
  if (m_displayResetRequest.exchange(false)) {
    SetupDisplay();
  }
}

void VideoPlayer::ApplyRelayout() {
  if (!m_relayoutRequest.exchange(false)) {
    return;
  }
  if (m_fullScreen.load() || !m_display.HasSurface()) {
    return;  // leaving full screen, or the first set-up, takes the new rectangle
  }
  SetupDisplay();
}
