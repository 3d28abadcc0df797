#include "playback/VideoDisplay.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "foundation/Logger.h"
#include "foundation/StepTrace.h"
#include "playback/DocumentsFolder.h"
#include "playback/SharedVideoSurface.h"

namespace {

constexpr size_t kWindowIdEntryBytes = 100;
constexpr size_t kSnapshotNameBytes = 256;

int DefaultBitsPerPixel() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // A depth of 0 lets SDL use the display's current depth; the dummy driver is asked for 32 bits
  // explicitly.
  return driver != nullptr && std::strcmp(driver, "dummy") == 0 ? 32 : 0;
}

// SDL turns SIGINT and SIGTERM into SDL_QUIT events when its video starts; the program keeps the
// handlers it had.
class SignalHandlerKeeper {
 public:
  SignalHandlerKeeper() {
    // With a null new action, sigaction only reads the handler in force.
    sigaction(SIGINT, nullptr, &m_interrupt);
    sigaction(SIGTERM, nullptr, &m_terminate);
  }
  ~SignalHandlerKeeper() {
    sigaction(SIGINT, &m_interrupt, nullptr);
    sigaction(SIGTERM, &m_terminate, nullptr);
  }
  SignalHandlerKeeper(const SignalHandlerKeeper&) = delete;
  SignalHandlerKeeper& operator=(const SignalHandlerKeeper&) = delete;

 private:
  struct sigaction m_interrupt {};
  struct sigaction m_terminate {};
};

// A picture that the scaler can take: its format known to it and a size.
bool IsScalable(const DecodedPicture& picture) {
  // The scaler asserts on formats it does not know instead of refusing them.
  return picture.format >= 0 && picture.format < AV_PIX_FMT_NB &&
         sws_isSupportedInput(static_cast<AVPixelFormat>(picture.format)) > 0 && picture.width > 0 &&
         picture.height > 0;
}

// Studio-range black.
void FillBlack(uint8_t* const planes[3], const int pitches[3], int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    std::memset(planes[0] + static_cast<std::ptrdiff_t>(y) * pitches[0], 16, static_cast<size_t>(width));
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int32_t y = 0; y < height / 2; ++y) {
      std::memset(planes[plane] + static_cast<std::ptrdiff_t>(y) * pitches[plane], 128, static_cast<size_t>(width / 2));
    }
  }
}

// Keeps percent of the luma above black and of the chroma's distance from grey: in RGB, the
// picture's colours times percent / 100.
void Dim(uint8_t* const planes[3], const int pitches[3], int32_t width, int32_t height, int percent) {
  uint8_t luma[256];
  uint8_t chroma[256];
  for (int v = 0; v < 256; ++v) {
    luma[v] = static_cast<uint8_t>(v <= 16 ? v : 16 + (v - 16) * percent / 100);
    chroma[v] = static_cast<uint8_t>(128 + (v - 128) * percent / 100);
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = planes[0] + static_cast<std::ptrdiff_t>(y) * pitches[0];
    for (int32_t x = 0; x < width; ++x) {
      row[x] = luma[row[x]];
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int32_t y = 0; y < height / 2; ++y) {
      uint8_t* row = planes[plane] + static_cast<std::ptrdiff_t>(y) * pitches[plane];
      for (int32_t x = 0; x < width / 2; ++x) {
        row[x] = chroma[row[x]];
      }
    }
  }
}

// The mode set itself, with the display's flags; null, with nothing set, for a size SDL cannot take.
SDL_Surface* SetVideoModeNow(int32_t width, int32_t height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX) {
    return nullptr;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SignalHandlerKeeper keeper;
    return SDL_SetVideoMode(width, height, bitsPerPixel, VideoDisplay::kModeFlags);
  }
  return SDL_SetVideoMode(width, height, bitsPerPixel, VideoDisplay::kModeFlags);
}

// A rectangle shrunk by inset on every side (none left when it is too small).
PictureRect Inset(const PictureRect& rect, int32_t inset) {
  if (rect.width <= 2 * inset || rect.height <= 2 * inset) {
    return PictureRect{rect.left + rect.width / 2, rect.top + rect.height / 2, 0, 0};
  }
  return PictureRect{rect.left + inset, rect.top + inset, rect.width - 2 * inset, rect.height - 2 * inset};
}

SDL_Rect ToSdlRect(const PictureRect& rect) {
  return SDL_Rect{static_cast<Sint16>(rect.left), static_cast<Sint16>(rect.top), static_cast<Uint16>(rect.width),
                  static_cast<Uint16>(rect.height)};
}

}  // namespace

void VideoDisplay::FrameDeleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}

void VideoDisplay::OverlayDeleter::operator()(SDL_Overlay* overlay) const {
  SDL_FreeYUVOverlay(overlay);
}

void VideoDisplay::ConversionDeleter::operator()(SwsContext* context) const {
  sws_freeContext(context);
}

VideoDisplay::VideoDisplay() : m_bitsPerPixel(DefaultBitsPerPixel()) {}

VideoDisplay::~VideoDisplay() {
  if (m_presenter.joinable()) {
    {
      LockGuard guard(m_presentLock);
      m_stopPresenting = true;
    }
    m_presentChanged.NotifyAll();
    m_presenter.join();
  }
  ReleaseShown();
  LockGuard guard(m_displayLock);
  m_lastPicture.reset();
  m_conversion.reset();
  m_overlay.reset();
  m_surface = nullptr;
}

void VideoDisplay::PrepareSdlEnvironment(uint64_t windowId) {
  // Written only while SDL video has not started: SDL reads both entries once, when it starts, and
  // an environment entry rewritten while another thread reads the environment is a race.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    return;
  }
  static char s_windowIdEntry[kWindowIdEntryBytes];
  static char s_softwareYuvEntry[] = "SDL_VIDEO_YUV_HWACCEL=0";
  if (windowId != 0) {
    char entry[kWindowIdEntryBytes];
    const int nameLength = std::snprintf(entry, sizeof entry, "SDL_WINDOWID=");
    std::snprintf(entry + nameLength, sizeof entry - nameLength, "%" PRIu64, windowId);
    // Asked of the environment itself: an entry removed since (unsetenv) is put back even when
    // the buffer still holds the same id.
    const char* current = std::getenv("SDL_WINDOWID");
    if (current == nullptr || std::strcmp(current, entry + nameLength) != 0) {
      std::memcpy(s_windowIdEntry, entry, sizeof entry);
      SDL_putenv(s_windowIdEntry);
    }
  }
  const char* yuv = std::getenv("SDL_VIDEO_YUV_HWACCEL");
  if (yuv == nullptr || std::strcmp(yuv, "0") != 0) {
    SDL_putenv(s_softwareYuvEntry);
  }
}

bool VideoDisplay::StartSdlVideo(uint64_t windowId) {
  PrepareSdlEnvironment(windowId);
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    return true;
  }
  SignalHandlerKeeper keeper;
  // SDL_Init runs before keeper is destroyed, so the program's handlers are put back after SDL has
  // set its own.
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0;
}

void VideoDisplay::PumpEvents() {
  LockGuard guard(m_displayLock);
  PumpEventsLocked();
}

void VideoDisplay::PumpEventsLocked() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    return;
  }
  if (IsTile()) {
    if (m_retired.load()) {
      return;
    }
    LockGuard blit(SharedVideoSurface::Instance().BlitLock());
    SDL_PumpEvents();
    SDL_Event dropped[16];
    const Uint32 kept = SDL_EVENTMASK(SDL_MOUSEBUTTONDOWN) | SDL_EVENTMASK(SDL_MOUSEBUTTONUP) |
                        SDL_EVENTMASK(SDL_USEREVENT);
    while (SDL_PeepEvents(dropped, 16, SDL_GETEVENT, SDL_ALLEVENTS & ~kept) > 0) {
    }
    return;
  }
  if (m_retired.load()) {
    return;
  }
  SDL_PumpEvents();
  // What SDL's own window reports (exposures, motion, keys) serves nobody; left there, it would
  // fill the queue that carries the pointer thread's presses.
  SDL_Event dropped[16];
  const Uint32 kept = SDL_EVENTMASK(SDL_MOUSEBUTTONDOWN) | SDL_EVENTMASK(SDL_MOUSEBUTTONUP) |
                      SDL_EVENTMASK(SDL_USEREVENT);
  while (SDL_PeepEvents(dropped, 16, SDL_GETEVENT, SDL_ALLEVENTS & ~kept) > 0) {
  }
}

void VideoDisplay::StopSdlVideo() {
  {
    // The tiles' surface goes with SDL's video.
    SharedVideoSurface& shared = SharedVideoSurface::Instance();
    LockGuard mode(shared.ModeLock());
    shared.ForgetLocked();
  }
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    SDL_Quit();
  }
}

void VideoDisplay::DropSurface() {
  LockGuard guard(m_displayLock);
  m_overlay.reset();
  m_surface = nullptr;
  m_overlayWidth = 0;
  m_overlayHeight = 0;
  m_areaWidth = 0;
  m_areaHeight = 0;
  m_place = PictureRect();
}

bool VideoDisplay::SetMode(int32_t width, int32_t height) {
  if (IsTile()) {
    return SetTileMode(width, height);
  }
  if (m_retired.load()) {
    return false;  // its window shows a grid now
  }
  WaitUntilShown();
  DropSurface();
  // The mode set runs without the display lock: with a window of the shell, SDL waits for the UI
  // thread, which may be waiting for the lock in SaveSnapshot.
  SDL_Surface* surface = nullptr;
  {
    // Tiles of a grid that is going draw nothing into this mode and set none over it.
    SharedVideoSurface& shared = SharedVideoSurface::Instance();
    LockGuard mode(shared.ModeLock());
    shared.ForgetLocked();
    surface = SetVideoModeNow(width, height, m_bitsPerPixel);
  }
  if (surface == nullptr) {
    std::fputs(kModeSetFailedText, stderr);
    return false;
  }
  LockGuard guard(m_displayLock);
  m_surface = surface;
  m_areaWidth = width;
  m_areaHeight = height;
  m_tile = PictureRect{0, 0, width, height};
  m_tileOuter = m_tile;
  // Until the next picture the area shows what it showed, at the new size.
  if (PlaceOverlayForLast()) {
    Redraw();
  }
  return true;
}

bool VideoDisplay::SetTileMode(int32_t width, int32_t height) {
  WaitUntilShown();
  DropSurface();
  const int bitsPerPixel = m_bitsPerPixel;
  const SharedVideoSurface::Mode mode = SharedVideoSurface::Instance().EnsureMode(
      width, height, m_retired, [&] { return SetVideoModeNow(width, height, bitsPerPixel); });
  if (mode.surface == nullptr) {
    if (!m_retired.load()) {
      std::fputs(kModeSetFailedText, stderr);
    }
    return false;
  }
  const PictureRect outer = m_tilePlace(width, height);
  LockGuard guard(m_displayLock);
  m_surface = mode.surface;
  m_generation = mode.generation;
  m_modeWidth = width;
  m_modeHeight = height;
  m_tileOuter = outer;
  m_tile = Inset(outer, kTileBorder);
  m_areaWidth = m_tile.width;
  m_areaHeight = m_tile.height;
  if (!TileMayDraw()) {
    return true;  // hidden: shown again, the tile draws its frame and picture
  }
  DrawBorder();
  if (PlaceOverlayForLast()) {
    Redraw();
  }
  return true;
}

bool VideoDisplay::SyncTileSurface() {
  SharedVideoSurface& shared = SharedVideoSurface::Instance();
  SharedVideoSurface::Mode mode;
  {
    LockGuard blit(shared.BlitLock());
    mode = shared.Current();
  }
  if (mode.surface != nullptr && mode.generation == m_generation) {
    return m_surface != nullptr;
  }
  if (mode.surface == nullptr || mode.width != m_modeWidth || mode.height != m_modeHeight) {
    return false;  // the mode changes for a new layout, which this tile's own mode set brings
  }
  // Another tile set the mode this tile wants: its overlay is made anew on the new surface.
  m_overlay.reset();
  m_overlayWidth = 0;
  m_overlayHeight = 0;
  m_place = PictureRect();
  m_surface = mode.surface;
  m_generation = mode.generation;
  DrawBorder();
  return true;
}

bool VideoDisplay::TileMayDraw() {
  return !m_retired.load() && !m_hidden && m_tile.width > 0 && m_tile.height > 0 && SyncTileSurface();
}

void VideoDisplay::DrawBorder() {
  SharedVideoSurface& shared = SharedVideoSurface::Instance();
  LockGuard blit(shared.BlitLock());
  const SharedVideoSurface::Mode mode = shared.Current();
  if (m_retired.load() || mode.surface == nullptr || mode.generation != m_generation || m_tileOuter.width <= 0) {
    return;
  }
  const Uint32 colour = m_outlined ? SDL_MapRGB(mode.surface->format, (kOutlineRgb >> 16) & 0xFF,
                                                (kOutlineRgb >> 8) & 0xFF, kOutlineRgb & 0xFF)
                                   : SDL_MapRGB(mode.surface->format, 0, 0, 0);
  const PictureRect& o = m_tileOuter;
  const PictureRect& i = m_tile;
  const PictureRect strips[4] = {
      {o.left, o.top, o.width, i.top - o.top},
      {o.left, i.top + i.height, o.width, o.top + o.height - (i.top + i.height)},
      {o.left, i.top, i.left - o.left, i.height},
      {i.left + i.width, i.top, o.left + o.width - (i.left + i.width), i.height},
  };
  SDL_Rect rects[4];
  int count = 0;
  for (const PictureRect& strip : strips) {
    if (strip.width > 0 && strip.height > 0) {
      rects[count] = ToSdlRect(strip);
      SDL_FillRect(mode.surface, &rects[count], colour);
      ++count;
    }
  }
  SDL_UpdateRects(mode.surface, count, rects);
}

void VideoDisplay::SetOutlined(bool outlined) {
  LockGuard guard(m_displayLock);
  if (outlined == m_outlined) {
    return;
  }
  m_outlined = outlined;
  if (m_surface != nullptr && !m_hidden) {
    DrawBorder();
  }
}

void VideoDisplay::SetHidden(bool hidden) {
  LockGuard guard(m_displayLock);
  if (hidden == m_hidden) {
    return;
  }
  m_hidden = hidden;
  if (hidden || m_surface == nullptr || !TileMayDraw()) {
    return;
  }
  DrawBorder();
  if (PlaceOverlayForLast()) {
    Redraw();
  }
}

void VideoDisplay::Retire() {
  m_retired.store(true);
  // A picture being drawn holds the display lock: once it is taken here, none is being drawn.
  LockGuard guard(m_displayLock);
}

PictureRect VideoDisplay::TileArea() {
  LockGuard guard(m_displayLock);
  return m_tile;
}

bool VideoDisplay::PlaceOverlay(const DecodedPicture* picture) {
  if (m_surface == nullptr) {
    return false;
  }
  PictureRect place{0, 0, m_areaWidth, m_areaHeight};
  if (picture != nullptr) {
    place = FitPicture(m_fit, m_areaWidth, m_areaHeight, picture->width, picture->height, picture->sampleAspectNum,
                       picture->sampleAspectDen);
  } else if (m_place.width > 0 && m_fit == PictureFit::kKeepAspect) {
    place = m_place;
  }
  if (IsTile()) {
    // SDL's software YUV blit shears an overlay of an odd size drawn into part of the surface
    // (each row starts a pixel further on): a tile's overlay is even, the strip left over black.
    place.width &= ~1;
    place.height &= ~1;
  }
  if (place == m_place) {
    return m_overlay != nullptr;  // there already (or it could not be made there)
  }
  m_overlay.reset();
  m_overlayWidth = 0;
  m_overlayHeight = 0;
  m_place = place;
  if (place.width < m_areaWidth || place.height < m_areaHeight) {
    BlackenSurface();
  }
  if (IsTile()) {
    LockGuard blit(SharedVideoSurface::Instance().BlitLock());
    m_overlay.reset(SDL_CreateYUVOverlay(place.width, place.height, SDL_YV12_OVERLAY, m_surface));
  } else {
    m_overlay.reset(SDL_CreateYUVOverlay(place.width, place.height, SDL_YV12_OVERLAY, m_surface));
  }
  if (m_overlay == nullptr) {
    LogDiagnostic(1, "VideoDisplay: no YUV overlay for the surface of depth ",
                  static_cast<int32_t>(m_surface->format->BitsPerPixel));
    return false;
  }
  m_overlayWidth = place.width;
  m_overlayHeight = place.height;
  return true;
}

bool VideoDisplay::PlaceOverlayForLast() {
  if (m_lastPicture == nullptr) {
    return PlaceOverlay(nullptr);
  }
  const DecodedPicture last = PictureOfFrame(m_lastPicture.get());
  return PlaceOverlay(&last);
}

void VideoDisplay::BlackenSurface() {
  if (!IsTile()) {
    if (m_retired.load()) {
      return;
    }
    SDL_FillRect(m_surface, nullptr, SDL_MapRGB(m_surface->format, 0, 0, 0));
    SDL_UpdateRect(m_surface, 0, 0, 0, 0);
    return;
  }
  SharedVideoSurface& shared = SharedVideoSurface::Instance();
  LockGuard blit(shared.BlitLock());
  if (m_retired.load() || shared.Current().generation != m_generation || shared.Current().surface == nullptr) {
    return;
  }
  SDL_Rect area = ToSdlRect(m_tile);
  SDL_FillRect(m_surface, &area, SDL_MapRGB(m_surface->format, 0, 0, 0));
  SDL_UpdateRects(m_surface, 1, &area);
}

void VideoDisplay::DisplayOverlay() {
  SDL_Rect area{static_cast<Sint16>(m_tile.left + m_place.left), static_cast<Sint16>(m_tile.top + m_place.top),
                static_cast<Uint16>(m_overlayWidth), static_cast<Uint16>(m_overlayHeight)};
  if (!IsTile()) {
    if (!m_retired.load()) {
      SDL_DisplayYUVOverlay(m_overlay.get(), &area);
    }
    return;
  }
  SharedVideoSurface& shared = SharedVideoSurface::Instance();
  LockGuard blit(shared.BlitLock());
  if (m_retired.load() || shared.Current().generation != m_generation || shared.Current().surface == nullptr) {
    return;  // the mode changes under a new layout: this tile's own mode set shows it again
  }
  SDL_DisplayYUVOverlay(m_overlay.get(), &area);
}

void VideoDisplay::SetPictureFit(PictureFit fit) {
  LockGuard guard(m_displayLock);
  if (fit == m_fit) {
    return;
  }
  m_fit = fit;
  if (m_surface == nullptr) {
    return;  // the next mode set places the overlay
  }
  // Placed anew from the whole area: the last picture's place under the new fit, or the whole area.
  m_place = PictureRect();
  if (PlaceOverlayForLast()) {
    Redraw();
  }
}

PictureFit VideoDisplay::Fit() {
  LockGuard guard(m_displayLock);
  return m_fit;
}

void VideoDisplay::ShowPicture(const DecodedPicture& picture, int64_t arrivalNs) {
  std::unique_ptr<AVFrame, FrameDeleter> reference;
  if (picture.frame != nullptr) {
    reference.reset(av_frame_alloc());
    if (reference != nullptr && av_frame_ref(reference.get(), static_cast<const AVFrame*>(picture.frame)) < 0) {
      reference.reset();
    }
  }
  if (reference == nullptr) {
    // Shown here, after what was handed on before it.
    WaitUntilShown();
    FramePtr released = Present(picture, nullptr, arrivalNs);
    if (m_shownObserver) {
      m_shownObserver(picture);
    }
    return;
  }
  if (!m_presenter.joinable()) {
    m_presenter = std::thread([this] { PresentLoop(); });
  }
  {
    LockGuard guard(m_presentLock);
    while (m_waiting != nullptr) {
      m_presentChanged.Wait(m_presentLock);
    }
    m_waiting = std::move(reference);
    m_waitingArrivalNs = arrivalNs;
  }
  m_presentChanged.NotifyAll();
  ReleaseShown();
}

void VideoDisplay::ReleaseShown() {
  // Declared outside the locked block: the frames are freed after m_presentLock is released, so
  // the presenter is not held up by it.
  std::vector<std::unique_ptr<AVFrame, FrameDeleter>> shown;
  {
    LockGuard guard(m_presentLock);
    shown.swap(m_shown);
  }
}

void VideoDisplay::WaitUntilShown() {
  {
    LockGuard guard(m_presentLock);
    // The slot empties before its picture is drawn, so m_presenting has to be checked as well.
    while (m_waiting != nullptr || m_presenting) {
      m_presentChanged.Wait(m_presentLock);
    }
  }
  ReleaseShown();
}

void VideoDisplay::PresentLoop() {
  pthread_setname_np(pthread_self(), "present");
  for (;;) {
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    int64_t arrivalNs = 0;
    {
      LockGuard guard(m_presentLock);
      while (m_waiting == nullptr && !m_stopPresenting) {
        m_presentChanged.Wait(m_presentLock);
      }
      if (m_waiting == nullptr) {
        return;  // asked to stop, and everything handed on was shown
      }
      frame = std::move(m_waiting);
      arrivalNs = m_waitingArrivalNs;
      m_presenting = true;
    }
    m_presentChanged.NotifyAll();
    const DecodedPicture picture = PictureOfFrame(frame.get());
    // The frame is kept as the last picture; the one it replaces goes back to the decoding thread.
    // Nothing replaces it before this turn ends (only this thread presents while one is handed on,
    // and ClearArea waits until it has been shown), so its planes stay valid for the observer.
    FramePtr released = Present(picture, std::move(frame), arrivalNs);
    if (m_shownObserver) {
      m_shownObserver(picture);
    }
    {
      LockGuard guard(m_presentLock);
      if (released != nullptr) {
        m_shown.push_back(std::move(released));
      }
      m_presenting = false;
    }
    m_presentChanged.NotifyAll();
  }
}

VideoDisplay::FramePtr VideoDisplay::Present(const DecodedPicture& picture, FramePtr frame, int64_t arrivalNs) {
  FramePtr released;
  int64_t shownNs = 0;
  {
    LockGuard guard(m_displayLock);
    shownNs = DrawPicture(picture, std::move(frame), &released);
  }
  step_trace::Mark("picture_shown", arrivalNs);
  // Told outside the display lock: the statistics take locks of their own.
  if (shownNs > 0 && m_statistics != nullptr) {
    m_statistics->OnShown(picture.width, picture.height, arrivalNs, shownNs);
  }
  return released;
}

int64_t VideoDisplay::DrawPicture(const DecodedPicture& picture, FramePtr frame, FramePtr* released) {
  m_stale = false;
  *released = KeepLast(picture, std::move(frame));
  if (IsTile() && !TileMayDraw()) {
    return 0;  // kept, to be drawn when the tile may draw again
  }
  if (!PlaceOverlay(&picture)) {
    return 0;
  }
  step_trace::Mark("overlay_placed");
  SDL_Overlay* overlay = m_overlay.get();
  SDL_LockYUVOverlay(overlay);
  // The overlay keeps its planes in YV12 order: luma, then V, then U.
  uint8_t* const planes[3] = {overlay->pixels[0], overlay->pixels[2], overlay->pixels[1]};
  const int pitches[3] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1]};
  if (!ScaleInto(picture, planes, pitches)) {
    SDL_UnlockYUVOverlay(overlay);
    return 0;
  }
  step_trace::Mark("picture_converted");
  m_labels.Blend(planes, pitches, m_overlayWidth, m_overlayHeight);
  SDL_UnlockYUVOverlay(overlay);
  DisplayOverlay();
  const int64_t shownNs = SteadyNowNs();
  PumpEventsLocked();
  return shownNs;
}

VideoDisplay::FramePtr VideoDisplay::KeepLast(const DecodedPicture& picture, FramePtr frame) {
  FramePtr released;
  if (!IsScalable(picture)) {
    return frame;  // never drawn, so not kept either; the last picture stays
  }
  if (frame != nullptr) {
    released = std::move(m_lastPicture);
    m_lastPicture = std::move(frame);
    m_lastIsCopy = false;
    return released;
  }
  // A picture that does not come from the decoder: copied into a frame of the display's own, made
  // anew only when the size or the format changes.
  const bool reusable = m_lastPicture != nullptr && m_lastIsCopy && m_lastPicture->width == picture.width &&
                        m_lastPicture->height == picture.height && m_lastPicture->format == picture.format;
  if (!reusable) {
    released = std::move(m_lastPicture);
    m_lastIsCopy = false;
    FramePtr copy(av_frame_alloc());
    if (copy == nullptr) {
      return released;
    }
    copy->width = picture.width;
    copy->height = picture.height;
    copy->format = picture.format;
    if (av_frame_get_buffer(copy.get(), 0) < 0) {
      return released;
    }
    m_lastPicture = std::move(copy);
    m_lastIsCopy = true;
  }
  const uint8_t* planes[4] = {picture.planes[0], picture.planes[1], picture.planes[2], picture.planes[3]};
  m_lastPicture->sample_aspect_ratio = AVRational{picture.sampleAspectNum, picture.sampleAspectDen};
  av_image_copy(m_lastPicture->data, m_lastPicture->linesize, planes, picture.pitches,
                static_cast<AVPixelFormat>(picture.format), picture.width, picture.height);
  return released;
}

bool VideoDisplay::ScaleInto(const DecodedPicture& picture, uint8_t* const planes[3], const int pitches[3]) {
  if (!PrepareConversion(picture)) {
    std::fputs(kNoConversionText, stderr);
    return false;
  }
  uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
  const int destinationPitches[4] = {pitches[0], pitches[1], pitches[2], 0};
  sws_scale(m_conversion.get(), picture.planes, picture.pitches, 0, picture.height, destination, destinationPitches);
  return true;
}

void VideoDisplay::Redraw() {
  if (IsTile() && !TileMayDraw()) {
    return;
  }
  if (IsTile() && !PlaceOverlayForLast()) {
    return;  // adopted a new surface: the overlay is made anew
  }
  if (m_overlay == nullptr) {
    return;
  }
  SDL_Overlay* overlay = m_overlay.get();
  SDL_LockYUVOverlay(overlay);
  uint8_t* const planes[3] = {overlay->pixels[0], overlay->pixels[2], overlay->pixels[1]};
  const int pitches[3] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1]};
  const bool drawn = m_lastPicture != nullptr && ScaleInto(PictureOfFrame(m_lastPicture.get()), planes, pitches);
  if (!drawn) {
    FillBlack(planes, pitches, m_overlayWidth, m_overlayHeight);
  } else if (m_stale) {
    Dim(planes, pitches, m_overlayWidth, m_overlayHeight, kStaleDimPercent);
  }
  m_labels.Blend(planes, pitches, m_overlayWidth, m_overlayHeight);
  SDL_UnlockYUVOverlay(overlay);
  DisplayOverlay();
}

bool VideoDisplay::ShowStale() {
  WaitUntilShown();
  LockGuard guard(m_displayLock);
  m_stale = true;
  Redraw();
  return m_lastPicture != nullptr;
}

void VideoDisplay::ClearArea() {
  WaitUntilShown();
  FramePtr dropped;
  LockGuard guard(m_displayLock);
  dropped = std::move(m_lastPicture);
  m_lastIsCopy = false;
  m_stale = false;
  Redraw();
}

void VideoDisplay::SetLabel(LabelLayer layer, const LabelBitmap& bitmap, LabelPlace place) {
  VideoLabels::Converted label = VideoLabels::Convert(bitmap);
  LockGuard guard(m_displayLock);
  m_labels.Set(layer, std::move(label), place);
  RedrawUnlessLive();
}

void VideoDisplay::ClearLabel(LabelLayer layer) {
  LockGuard guard(m_displayLock);
  m_labels.Clear(layer);
  RedrawUnlessLive();
}

void VideoDisplay::RedrawUnlessLive() {
  if (m_stale || m_lastPicture == nullptr) {
    Redraw();
  }
}

int VideoDisplay::ConversionFilter(int32_t pictureWidth, int32_t pictureHeight, int32_t overlayWidth,
                                   int32_t overlayHeight) {
  return overlayWidth < pictureWidth && overlayHeight < pictureHeight ? SWS_AREA : SWS_BICUBIC;
}

bool VideoDisplay::PrepareConversion(const DecodedPicture& picture) {
  if (!IsScalable(picture)) {
    return false;
  }
  // Kept while source and destination stay the same; made anew by the scaler when one changes.
  m_conversion.reset(sws_getCachedContext(
      m_conversion.release(), picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), m_overlayWidth,
      m_overlayHeight, AV_PIX_FMT_YUV420P,
      ConversionFilter(picture.width, picture.height, m_overlayWidth, m_overlayHeight), nullptr, nullptr, nullptr));
  return m_conversion != nullptr;
}

SnapshotResult VideoDisplay::SaveSnapshot(const std::string& folder) {
  LockGuard guard(m_displayLock);
  SnapshotResult result;
  if (m_surface == nullptr || m_lastPicture == nullptr) {
    return result;  // nothing on screen to save
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  result.path = folder + "/" +
                SnapshotFileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
  result.outcome = SnapshotResult::Outcome::kNotWritten;
  MakeFolder(folder);
  SDL_RWops* file = SDL_RWFromFile(result.path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "snapshot: cannot create %s\n", result.path.c_str());
    return result;
  }
  // A tile saves its own area, copied off the shared surface under the blit lock.
  SDL_Surface* saved = m_surface;
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> copy(nullptr, SDL_FreeSurface);
  if (IsTile()) {
    SharedVideoSurface& shared = SharedVideoSurface::Instance();
    LockGuard blit(shared.BlitLock());
    if (shared.Current().generation == m_generation && shared.Current().surface != nullptr && m_tile.width > 0) {
      const SDL_PixelFormat* format = m_surface->format;
      copy.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, m_tile.width, m_tile.height, format->BitsPerPixel, format->Rmask,
                                      format->Gmask, format->Bmask, format->Amask));
      if (copy != nullptr) {
        SDL_Rect source = ToSdlRect(m_tile);
        SDL_BlitSurface(m_surface, &source, copy.get(), nullptr);
      }
    }
    saved = copy.get();
  }
  if (saved == nullptr) {
    SDL_RWclose(file);
    std::fprintf(stderr, "snapshot: cannot write %s\n", result.path.c_str());
    return result;
  }
  // SDL closes the file.
  if (SDL_SaveBMP_RW(saved, file, 1) != 0) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", result.path.c_str());
    return result;
  }
  result.outcome = SnapshotResult::Outcome::kSaved;
  return result;
}

bool VideoDisplay::HasSurface() {
  LockGuard guard(m_displayLock);
  return m_surface != nullptr;
}

bool VideoDisplay::HasOverlay() {
  LockGuard guard(m_displayLock);
  return m_overlay != nullptr;
}

// Both values are 0 while there is no overlay.
void VideoDisplay::GetOverlaySize(int32_t* width, int32_t* height) {
  LockGuard guard(m_displayLock);
  *width = m_overlayWidth;
  *height = m_overlayHeight;
}

PictureRect VideoDisplay::PictureArea() {
  LockGuard guard(m_displayLock);
  return m_overlay != nullptr ? m_place : PictureRect();
}

bool VideoDisplay::IsStale() {
  LockGuard guard(m_displayLock);
  return m_stale;
}

bool VideoDisplay::HasPicture() {
  LockGuard guard(m_displayLock);
  return m_lastPicture != nullptr;
}

void VideoDisplay::GetLabelBox(LabelLayer layer, int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  LockGuard guard(m_displayLock);
  m_labels.BoxOf(layer, m_overlayWidth, m_overlayHeight, left, top, width, height);
}

std::string VideoDisplay::SnapshotFileName(int year, int month, int day, int hour, int minute, int second) {
  char name[kSnapshotNameBytes];
  // Zero padding makes the names sort by time: 5 March 2024, 07:08:09 gives
  // image-20240305_070809.bmp.
  std::snprintf(name, sizeof name, "image-%04d%02d%02d_%02d%02d%02d.bmp", year, month, day, hour, minute, second);
  return name;
}
