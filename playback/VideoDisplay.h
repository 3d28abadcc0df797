// The display half of the player: the SDL 1.2 display surface of the video area's size, the YV12
// overlay into which every decoded picture is scaled (ConversionFilter), the labels blended over it,
// and the snapshot of the surface.
//
// Where the picture goes (PictureFit): stretched, the overlay has the area's size and the picture
// fills the whole area, as on the handheld; in proportion, the overlay has the picture's fitted
// size (FitPicture) and is shown at its place inside the area, the rest of the surface black. The
// overlay is made anew whenever the fitted place changes (a picture of another shape, a new mode,
// the other fit). The labels are blended into the overlay, so they stay inside the picture; the
// snapshot saves the whole surface, bars included, as the area shows it.
//
// What the video area shows:
//
//   live --ShowStale--> stale --ShowPicture--> live
//     \                   |
//      +--ClearArea--> cleared (black) --ShowPicture--> live
//
//   live     the last picture handed on, as it came, with the labels over it
//   stale    the last picture again, dimmed (kStaleDimPercent), with the labels over it; black with
//            the labels when the area was cleared before
//   cleared  black with the labels; the last picture is dropped
// The display keeps the last picture it showed (a reference to the decoder's frame, or a copy of a
// picture that does not come from the decoder), so that a new video mode (SetMode) shows it again
// at the new size, in its state, until the next picture comes.
//
// Threads: SetMode, ShowPicture and PumpEvents require the display's DecodingThread role, which the
// decoding thread plays (VideoPlayer's run); SaveSnapshot is called on the UI thread. A picture of
// the decoder is shown by the display's own presenting thread ("present"): ShowPicture takes a
// reference to the decoder's frame and hands it over, so that the decoding thread decodes the next
// chunk while the picture is scaled and shown. One picture at most waits to be shown; ShowPicture
// waits while one does, so every picture is shown, in order, and none is skipped. A picture that
// does not come from the decoder is shown on the calling thread.
//
// The display lock guards the surface and the overlay: it is held while the overlay is filled and
// shown, while surface and overlay are dropped or stored, and while a snapshot is written, and
// nowhere else. Nothing done under it waits for another thread, and no other lock is taken while
// it is held: the mode set itself runs outside it.
//
// SDL reads SDL_WINDOWID once, when its video starts; the first SetMode starts it unless the shell
// did so before (StartSdlVideo). SDL is never shut down before the process ends. SDL 1.2 has one
// video surface per process. The single picture's display sets the video mode and draws alone; a
// player without a video area never starts SDL and shows its pictures to its observer only.
//
// A tile of the grid (SetTile) shares the surface with the other tiles (SharedVideoSurface): its
// mode set asks for the whole video area, set once for all tiles, and the display then keeps to its
// own rectangle of it (the tile's place in the area, TilePlace). Inside that rectangle a frame of
// kTileBorder pixels is the tile's outline (kOutlineRgb when outlined, black otherwise) and the rest
// is the tile's area, which takes the place of the whole area above: the overlay is fitted into it,
// blackened around, and the snapshot saves it alone. The surface is touched only under the shared
// blit lock, for the blit and the event pump; scaling and blending happen under the display's own
// lock, so that no tile waits for another's picture. A hidden tile (SetHidden) keeps every picture
// but scales and draws none, until it is shown again; a retired tile (Retire: its grid is going)
// never touches the surface again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "foundation/ThreadRole.h"
#include "playback/DecodedPicture.h"
#include "playback/PictureFit.h"
#include "playback/SnapshotResult.h"
#include "playback/StreamStatistics.h"
#include "playback/VideoLabel.h"
#include "playback/VideoLabels.h"

struct AVFrame;
struct SDL_Surface;
struct SDL_Overlay;
struct SwsContext;

class VideoDisplay {
 public:
  // Written to standard error as they stand.
  static constexpr const char* kModeSetFailedText = "SDL: could not set video mode - exiting\n";
  static constexpr const char* kNoConversionText = "Cannot initialize the conversion context\n";
  // SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RESIZABLE | SDL_HWACCEL
  static constexpr uint32_t kModeFlags = 0x115;
  // The stale picture keeps this share of its brightness above black (and of its colour).
  static constexpr int kStaleDimPercent = 40;
  // A tile's frame, inside its rectangle, and the focused tile's colour (RGB) for it.
  static constexpr int32_t kTileBorder = 2;
  static constexpr uint32_t kOutlineRgb = 0xFFCC00;

  VideoDisplay();
  // Shows what still waits, ends the presenting thread, frees the overlay and forgets the surface
  // (which belongs to SDL).
  ~VideoDisplay();
  VideoDisplay(const VideoDisplay&) = delete;
  VideoDisplay& operator=(const VideoDisplay&) = delete;

  // Puts SDL_WINDOWID=<id> into the environment (from a buffer that lives as long as the process,
  // as SDL keeps the pointer) unless id is 0 or already there, and asks SDL for software YUV so that
  // the picture lands in the display surface, which the snapshot saves. Takes effect when SDL video
  // starts; does nothing once it has. Called by the player before every mode set.
  static void PrepareSdlEnvironment(uint64_t windowId);
  // For the shell, on the UI thread, once the video window exists and before anything else uses
  // SDL: prepares the environment, starts SDL video, and gives SIGINT and SIGTERM back the handlers
  // they had before SDL took them. False when SDL could not start. SDL's own event thread is not
  // started: it wakes a thousand times a second. SDL's events are pumped by the display instead
  // (PumpEvents), on the threads that draw, and nothing else ever pumps them.
  static bool StartSdlVideo(uint64_t windowId);
  // For the shell, on the UI thread, at its very end, once no display is left and no thread waits
  // on SDL's queue: stops SDL video and its event thread while the video window still exists.
  static void StopSdlVideo();

  // The role of the thread that feeds the display, the decoding thread.
  ThreadRole& DecodingThread() RETURN_CAPABILITY(m_decodingThread) { return m_decodingThread; }

  // Waits until the pictures handed on have been shown, drops surface and overlay (a snapshot from
  // now on finds none), sets the video mode at width x height, then keeps the new surface and makes
  // an overlay of that size, in which it shows the area again as it was (the last picture, dimmed
  // when stale, or black, with the labels). A mode set that fails writes kModeSetFailedText to
  // standard error and leaves no surface (false); the next call tries again.
  bool SetMode(int32_t width, int32_t height) EXCLUDES(m_displayLock, m_presentLock) REQUIRES(m_decodingThread);
  // Scales the picture into the overlay, blends the labels over it and shows it (see above); the
  // area is live from then on. Nothing is drawn without an overlay, but the picture is kept. A
  // conversion that cannot be set up writes kNoConversionText and shows nothing. arrivalNs: when the
  // chunk that completed the picture arrived (FrameQueue's stamp; 0 when not known), for the
  // statistics.
  void ShowPicture(const DecodedPicture& picture, int64_t arrivalNs = 0) EXCLUDES(m_displayLock, m_presentLock)
      REQUIRES(m_decodingThread);
  // Once the pictures handed on have been shown: the stale state, the last picture shown again
  // dimmed with the labels over it (black with the labels when there is none). False when there was
  // no picture to dim.
  bool ShowStale() EXCLUDES(m_displayLock, m_presentLock) REQUIRES(m_decodingThread);
  // Once the pictures handed on have been shown: drops the last picture and shows the area black
  // with the labels over it, until the next picture.
  void ClearArea() EXCLUDES(m_displayLock, m_presentLock) REQUIRES(m_decodingThread);

  // How pictures fill the area from now on (stretched until it is set). A change shows the area
  // again at once in its state (the last picture, dimmed when stale, or black), on the calling
  // thread under the display lock. Any thread.
  void SetPictureFit(PictureFit fit) EXCLUDES(m_displayLock);
  PictureFit Fit() EXCLUDES(m_displayLock);

  // The label of a layer from now on (an empty bitmap clears it), drawn with every picture shown
  // from now on and whenever the area is shown again (ShowStale, ClearArea, SetMode). While the
  // area is stale or cleared, when no picture would bring the change, the area is shown again at
  // once, on the calling thread under the display lock. Any thread; converts the bitmap before it
  // takes the display lock.
  void SetLabel(LabelLayer layer, const LabelBitmap& bitmap, LabelPlace place) EXCLUDES(m_displayLock);
  void ClearLabel(LabelLayer layer) EXCLUDES(m_displayLock);
  // Decoding thread: returns once every picture handed on has been shown.
  void WaitUntilShown() EXCLUDES(m_presentLock);
  // The decoding thread, while it waits for chunks (the presenting thread does the same after every
  // picture): reads what SDL's display connection holds into SDL's event queue and drops all but
  // pointer-button and user events, which the shell's pointer thread takes from there. Under the
  // display lock, so it never meets a picture being drawn. Nothing before SDL video started.
  void PumpEvents() EXCLUDES(m_displayLock) REQUIRES(m_decodingThread);
  // UI thread. Saves the display surface as <folder>/image-YYYYMMDD_HHMMSS.bmp (local time),
  // replacing a file of that name and making the folder when it is missing, and says where. Nothing
  // when the area shows no picture (no surface yet, no picture yet, or cleared: kNoPicture). A file
  // that cannot be written writes one line to standard error (kNotWritten).
  SnapshotResult SaveSnapshot(const std::string& folder) EXCLUDES(m_displayLock);

  // Called with every picture right after it was shown (or found no overlay), on the thread that
  // showed it, without the display lock; the planes are valid during the call. Set before the first
  // picture.
  using ShownObserver = std::function<void(const DecodedPicture& picture)>;
  void SetShownObserver(ShownObserver observer) { m_shownObserver = std::move(observer); }
  // Where every picture drawn is told (PictureStatistics::OnShown: its size, its chunk's arrival
  // and the moment SDL was handed it), on the thread that drew it; null: nowhere. The statistics
  // outlive the display. Set before the first picture.
  void SetStatistics(PictureStatistics* statistics) { m_statistics = statistics; }
  // Bits per pixel of the mode set: 0 (the display's own depth) unless SDL_VIDEODRIVER is "dummy",
  // whose 0-bit mode is 8 bits and takes no YUV overlay, so 32 there. Set before the first SetMode.
  void SetBitsPerPixel(int bitsPerPixel) { m_bitsPerPixel = bitsPerPixel; }

  // Makes this display a tile of the grid: place gives the tile's rectangle in a video area of the
  // given size (the frame included). Owner's thread, before the first SetMode.
  using TilePlace = std::function<PictureRect(int32_t areaWidth, int32_t areaHeight)>;
  void SetTile(TilePlace place) { m_tilePlace = std::move(place); }
  bool IsTile() const { return static_cast<bool>(m_tilePlace); }
  // A tile: its frame in the outline's colour or black, drawn at once when the tile has a surface.
  // Any thread.
  void SetOutlined(bool outlined) EXCLUDES(m_displayLock);
  // A tile: while hidden (the window hidden or minimised) pictures are kept but neither scaled nor
  // drawn; shown again, the last picture is drawn at once. Any thread.
  void SetHidden(bool hidden) EXCLUDES(m_displayLock);
  // A tile whose grid goes, or the single picture's display when a grid replaces it: from the
  // return on, it never draws, pumps or sets a mode again (a picture being drawn has been drawn).
  // Any thread; does not wait for the decoding thread.
  void Retire() EXCLUDES(m_displayLock);
  // A tile: its area on the surface, inside the frame (0 x 0 before its first mode set).
  PictureRect TileArea() EXCLUDES(m_displayLock);

  // Observers, any thread.
  bool HasSurface() EXCLUDES(m_displayLock);
  bool HasOverlay() EXCLUDES(m_displayLock);
  // The size the overlay was made with (0 x 0 when there is none).
  void GetOverlaySize(int32_t* width, int32_t* height) EXCLUDES(m_displayLock);
  // Where the overlay is shown in the area (0 x 0 when there is none).
  PictureRect PictureArea() EXCLUDES(m_displayLock);
  // The area shows the stale state; a last picture is kept (the area is not black).
  bool IsStale() EXCLUDES(m_displayLock);
  bool HasPicture() EXCLUDES(m_displayLock);
  // Where the layer's label sits in the overlay (0 x 0 when the layer has none).
  void GetLabelBox(LabelLayer layer, int32_t* left, int32_t* top, int32_t* width, int32_t* height)
      EXCLUDES(m_displayLock);

  // The scaler's filter (SWS_ flags) from a picture's size to an overlay's: bicubic, except where
  // the picture is shrunk in both directions, where area averaging is used. Shrinking 1280x720 or
  // 1920x1080 into a 478x450 overlay, area averaging takes 0.43 and 0.70 ms against bicubic's 1.03
  // and 1.49 ms, and its luma differs from bicubic's by a PSNR of 43 dB (bilinear: 41 dB at half
  // bicubic's cost at 720p, barely cheaper at 1080p; fast bilinear: 25-28 dB, visibly coarser). A
  // picture enlarged or stretched in one direction keeps bicubic.
  static int ConversionFilter(int32_t pictureWidth, int32_t pictureHeight, int32_t overlayWidth, int32_t overlayHeight);

  // The snapshot's file name for a local time: "image-%04d%02d%02d_%02d%02d%02d.bmp".
  static std::string SnapshotFileName(int year, int month, int day, int hour, int minute, int second);

 private:
  struct OverlayDeleter {
    void operator()(SDL_Overlay* overlay) const;
  };
  struct ConversionDeleter {
    void operator()(SwsContext* context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };

  void PresentLoop() EXCLUDES(m_displayLock, m_presentLock);
  // Decoding thread: frees the frames shown since the last call.
  void ReleaseShown() EXCLUDES(m_presentLock);
  using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
  // Shows the picture (scaled, labels over it), makes the area live and keeps the picture as the
  // last one: frame, the reference that owns its planes, or a copy of the planes when there is
  // none. Returns the frame kept before, for the decoding thread to let go of. Tells the
  // statistics of a picture drawn.
  FramePtr Present(const DecodedPicture& picture, FramePtr frame, int64_t arrivalNs) EXCLUDES(m_displayLock);
  // Present's drawing, under the display lock: keeps the picture as the last one (*released: the one
  // kept before) and draws it; the moment it was handed to SDL (SteadyNowNs), or 0 when nothing was
  // drawn (no overlay, no conversion).
  int64_t DrawPicture(const DecodedPicture& picture, FramePtr frame, FramePtr* released) REQUIRES(m_displayLock);
  // Keeps the picture as the last one (see Present); returns the one kept before.
  FramePtr KeepLast(const DecodedPicture& picture, FramePtr frame) REQUIRES(m_displayLock);
  // Shows the area again in its state: the last picture (dimmed when stale) or black, the labels
  // over it. Nothing without an overlay.
  void Redraw() REQUIRES(m_displayLock);
  // Redraw, unless the area is live (the next picture shows what changed).
  void RedrawUnlessLive() REQUIRES(m_displayLock);
  // Scales the picture into the overlay's planes (luma, U, V order). False, with kNoConversionText
  // on standard error, when no conversion can be made.
  bool ScaleInto(const DecodedPicture& picture, uint8_t* const planes[3], const int pitches[3]) REQUIRES(m_displayLock);
  void PumpEventsLocked() REQUIRES(m_displayLock);
  // Makes the overlay at the place the fit gives a picture of that size and sample aspect (none:
  // the place it has, or the whole area before the first picture) unless it is there already, and
  // blackens the surface around a place that leaves part of the area uncovered. False when there
  // is no overlay afterwards.
  bool PlaceOverlay(const DecodedPicture* picture) REQUIRES(m_displayLock);
  // PlaceOverlay for the last picture kept, or for none.
  bool PlaceOverlayForLast() REQUIRES(m_displayLock);
  // Fills the whole surface black and puts it on screen.
  void BlackenSurface() REQUIRES(m_displayLock);
  // Shows the overlay at its place.
  void DisplayOverlay() REQUIRES(m_displayLock);
  // A tile's mode set (see SetMode).
  bool SetTileMode(int32_t width, int32_t height) EXCLUDES(m_displayLock, m_presentLock) REQUIRES(m_decodingThread);
  // Before a mode set: drops surface and overlay and forgets the area and the overlay's place, so
  // that a snapshot or a label finds none until the new mode is there.
  void DropSurface() EXCLUDES(m_displayLock);
  // A tile: makes sure the surface it draws on is the shared one in force, adopting a newer one of
  // the size it asked for (its overlay made anew there). False when it may not draw now.
  bool SyncTileSurface() REQUIRES(m_displayLock);
  // A tile: false when it may not draw at all now (retired, hidden, no current surface).
  bool TileMayDraw() REQUIRES(m_displayLock);
  // A tile: its frame on the surface, in the outline's colour or black.
  void DrawBorder() REQUIRES(m_displayLock);
  // Keeps the conversion from the picture's size and format to the overlay's. False when none can
  // be made.
  bool PrepareConversion(const DecodedPicture& picture) REQUIRES(m_displayLock);

  Lock m_displayLock;
  SDL_Surface* m_surface GUARDED_BY(m_displayLock) = nullptr;  // belongs to SDL
  std::unique_ptr<SDL_Overlay, OverlayDeleter> m_overlay GUARDED_BY(m_displayLock);
  int32_t m_overlayWidth GUARDED_BY(m_displayLock) = 0;
  int32_t m_overlayHeight GUARDED_BY(m_displayLock) = 0;
  // The mode's size, the fit, and where the overlay is shown in the area.
  int32_t m_areaWidth GUARDED_BY(m_displayLock) = 0;
  int32_t m_areaHeight GUARDED_BY(m_displayLock) = 0;
  PictureFit m_fit GUARDED_BY(m_displayLock) = PictureFit::kStretch;
  PictureRect m_place GUARDED_BY(m_displayLock);
  // The cached conversion, made anew whenever the source or destination size changes.
  std::unique_ptr<SwsContext, ConversionDeleter> m_conversion GUARDED_BY(m_displayLock);
  // The last picture shown: a reference to the decoder's frame (handed back to the decoding thread
  // when the next one replaces it), or the display's own copy (m_lastIsCopy, reused while the size
  // stays); none before the first picture and after ClearArea.
  std::unique_ptr<AVFrame, FrameDeleter> m_lastPicture GUARDED_BY(m_displayLock);
  bool m_lastIsCopy GUARDED_BY(m_displayLock) = false;
  bool m_stale GUARDED_BY(m_displayLock) = false;
  VideoLabels m_labels GUARDED_BY(m_displayLock);

  // The hand-over to the presenting thread; never held together with the display lock.
  Lock m_presentLock;
  Condition m_presentChanged;
  std::unique_ptr<AVFrame, FrameDeleter> m_waiting GUARDED_BY(m_presentLock);  // the next to show
  int64_t m_waitingArrivalNs GUARDED_BY(m_presentLock) = 0;                    // its chunk's arrival
  // Shown, handed back: the decoding thread lets go of every frame of its decoder itself.
  std::vector<std::unique_ptr<AVFrame, FrameDeleter>> m_shown GUARDED_BY(m_presentLock);
  bool m_presenting GUARDED_BY(m_presentLock) = false;  // one is being shown
  bool m_stopPresenting GUARDED_BY(m_presentLock) = false;
  // The decoding thread's role; guarded by it: the presenting thread (started with the first
  // picture of the decoder, joined at destruction).
  ThreadRole m_decodingThread{"VideoDisplay decoding thread"};
  std::thread m_presenter GUARDED_BY(m_decodingThread);

  // A tile: its rectangle on the surface (frame included) and its area inside the frame; the
  // single picture's area is the whole surface. The generation of the shared surface in use, the
  // mode's size asked for, the outline and the hidden state.
  PictureRect m_tileOuter GUARDED_BY(m_displayLock);
  PictureRect m_tile GUARDED_BY(m_displayLock);
  uint64_t m_generation GUARDED_BY(m_displayLock) = 0;
  int32_t m_modeWidth GUARDED_BY(m_displayLock) = 0;
  int32_t m_modeHeight GUARDED_BY(m_displayLock) = 0;
  bool m_outlined GUARDED_BY(m_displayLock) = false;
  bool m_hidden GUARDED_BY(m_displayLock) = false;
  std::atomic<bool> m_retired{false};

  // owner's thread, before the first SetMode or picture
  TilePlace m_tilePlace;
  ShownObserver m_shownObserver;
  PictureStatistics* m_statistics = nullptr;
  int m_bitsPerPixel = 0;
};
