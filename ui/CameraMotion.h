// When the camera of the current channel moves and when it stops: the one owner of that rule for
// every source of camera commands in the main window, the pad's camera cells, the camera keys and
// the wheel over the picture. The sources say what their user did; this class decides which
// commands go out, so that a camera is never left moving and never stopped twice for one motion.
//
//   press (a pad cell or a key)   the movement's status text, a stop, the movement's code; the
//                                 camera moves until a stop. A press of a key that is already held
//                                 (auto-repeat) does nothing at all.
//   release                       one stop when the released source is the one moving the camera.
//                                 A source overtaken by a later press (a key pressed while a cell
//                                 is held, a second key while the first is held) stops nothing at
//                                 its release: the later press sent the stop, and its own release
//                                 stops the camera. A release of the pad on the band of the camera
//                                 cells stops the camera whatever moves it, and also when nothing
//                                 does, as the pad always has.
//   pad lost                      the pointer went away while a cell was held: one stop when the
//                                 pad moves the camera.
//   input lost                    the window lost the focus or was hidden: every held key and the
//                                 pad end, and a moving camera (a wheel step too) stops once.
//   camera change                 the commands are about to go to another camera (a channel change)
//                                 or over another connection (Connect): as input lost, before the
//                                 change, so that the stop still reaches the camera that moves.
//   wheel notch                   a step: the zoom's status text, a stop, the zoom code, and
//                                 kWheelStepMs later its stop. Notches that come during a step
//                                 wait and run one after the other, each a whole step (at most
//                                 kMaxWaitingSteps wait; more are dropped, and one in the other
//                                 direction replaces those waiting). A notch while a pad cell or a
//                                 key moves the camera is dropped. A press during a step ends the
//                                 step at once: the press's own stop stands for the step's.
//
// Every stop sent, whatever its reason, ends the motion it stopped. Who moves the camera (the
// mover), as a table:
//
//   mover          event                           sends                          mover after
//   nobody         press of a cell or a key K      text, stop, code               pad or K
//   pad or K       press of another source S       text, stop, code               S
//   pad or K       release of the mover            stop                           nobody
//   any            pad released on the camera band stop                           nobody
//   any but nobody input lost, camera change       stop                           nobody
//   nobody         notch                           text, stop, zoom; timer        step
//   step           notch                           nothing (it waits)             step
//   pad or K       notch                           nothing (dropped)              pad or K
//   step           timer                           stop; a waiting notch's step   nobody or step
//   step           press of a cell or a key K      timer off; text, stop, code    pad or K
//
// UI thread only. The step's timer belongs to the shell: startStepTimer(ms) (re)starts a single
// shot that calls OnStepTimer once, stopStepTimer cancels it.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

class CameraMotion {
 public:
  // The ten movements, in the order of the pad's camera cells (cell i steers movement i). Their
  // status texts are the strings kPtzCellFirst + movement.
  enum Movement : int {
    kTiltUp = 0,
    kTiltDown,
    kPanLeft,
    kPanRight,
    kZoomIn,
    kZoomOut,
    kFocusNear,
    kFocusFar,
    kIrisOpen,
    kIrisClose,
    kMovements
  };
  static constexpr uint8_t kStopCode = 0;
  static constexpr uint8_t kMovementCodes[kMovements] = {11, 12, 9, 10, 6, 5, 13, 14, 7, 8};

  // A wheel step: the time from the zoom command to its stop.
  static constexpr int kWheelStepMs = 150;
  // Notches that may wait for their step while one runs.
  static constexpr int kMaxWaitingSteps = 4;
  // One notch of an ordinary wheel, in the eighths of a degree that wheel events report.
  static constexpr int kNotchAngle = 120;

  // What the motion does to the window and the live session. Every member is set before use.
  struct Actions {
    std::function<void(uint32_t stringId)> showStatus;  // blocking status text
    std::function<void(uint8_t code)> sendPtzCommand;
    std::function<void(int ms)> startStepTimer;
    std::function<void()> stopStepTimer;
  };

  void SetActions(Actions actions) { m_actions = std::move(actions); }

  // The pad: a camera cell pressed, the tap released (onCameraBand: on the band of the ten camera
  // cells, both bounds included), or the pointer lost while a cell may be held.
  void PressPad(int movement);
  void ReleasePad(bool onCameraBand);
  void OnPadLost();

  // A camera key, by an id of the caller's that is the same at its press and its release (the
  // key's scan code). PressKey is false when the key was already held (nothing was sent).
  bool PressKey(uint32_t key, int movement);
  void ReleaseKey(uint32_t key);

  // The wheel over the picture turned by angle (eighths of a degree, positive away from the user:
  // zoom in). Parts of a notch add up until they make one; a turn in the other direction starts
  // afresh.
  void OnWheel(int angle);
  // The step's timer fired.
  void OnStepTimer();

  // The window lost the focus or was hidden.
  void OnInputLost();
  // The window is about to send the camera's commands elsewhere: another channel, or a new
  // connection in place of the current one. Called before the change.
  void OnCameraChange();

  // True while a source moves the camera (tests).
  bool Moving() const { return m_mover != Mover::kNone; }

 private:
  enum class Mover { kNone, kPad, kKey, kWheelStep };

  // Status text, stop, code; the camera then moves for mover.
  void Start(Mover mover, uint32_t key, int movement);
  // A stop that ends the current motion, with a running step and the notches waiting.
  void StopNow();
  // Ends a running step without a stop of its own (a press's stop follows).
  void EndStep();
  void Notch(int movement);
  void StartStep(int movement);

  Actions m_actions;
  Mover m_mover = Mover::kNone;
  uint32_t m_moverKey = 0;  // the key that moves the camera, when m_mover is kKey
  std::set<uint32_t> m_heldKeys;
  int m_waitingMovement = kZoomIn;
  int m_waitingSteps = 0;
  int m_wheelAngle = 0;  // the part of a notch turned so far, signed
};
