/*
 * Turns presses, releases, wheel angles and timer shots into camera commands sent through the
 * m_actions callbacks. m_mover names the source whose motion is running, and most decisions are a
 * test of it. Motions begin in Start and end in StopNow, or in OnStepTimer when a wheel step runs
 * out; EndStep only clears a step's state, so its callers send the stop.
 */
#include "ui/CameraMotion.h"

#include <cassert>
#include <cstdlib>

#include "platform/StringIds.h"

void CameraMotion::PressPad(int movement) {
  // Must precede Start, which overwrites m_mover: EndStep would then do nothing, and the waiting
  // notches would run after some later step.
  EndStep();
  Start(Mover::kPad, 0, movement);
}

void CameraMotion::ReleasePad(bool onCameraBand) {
  if (m_mover == Mover::kPad || onCameraBand) {
    StopNow();
  }
}

void CameraMotion::OnPadLost() {
  if (m_mover == Mover::kPad) {
    StopNow();
  }
}

bool CameraMotion::PressKey(uint32_t key, int movement) {
  if (!m_heldKeys.insert(key).second) {
    return false;
  }
  EndStep();
  Start(Mover::kKey, key, movement);
  return true;
}

void CameraMotion::ReleaseKey(uint32_t key) {
  if (m_heldKeys.erase(key) == 0) {
    return;
  }
  if (m_mover == Mover::kKey && m_moverKey == key) {
    StopNow();
  }
}

void CameraMotion::OnWheel(int angle) {
  if (angle == 0) {
    return;
  }
  if ((angle > 0) != (m_wheelAngle > 0)) {
    m_wheelAngle = 0;
  }
  // Turns of 80 and 80 make 160: one notch, with 40 kept. A turn of -30 then drops the 40 and
  // leaves -30.
  m_wheelAngle += angle;
  while (std::abs(m_wheelAngle) >= kNotchAngle) {
    const bool away = m_wheelAngle > 0;
    m_wheelAngle += away ? -kNotchAngle : kNotchAngle;
    Notch(away ? kZoomIn : kZoomOut);
  }
}

void CameraMotion::OnStepTimer() {
  if (m_mover != Mover::kWheelStep) {
    return;  // the step was ended before its timer could be cancelled
  }
  m_actions.sendPtzCommand(kStopCode);
  m_mover = Mover::kNone;
  if (m_waitingSteps > 0) {
    --m_waitingSteps;
    StartStep(m_waitingMovement);
  }
}

void CameraMotion::OnInputLost() {
  // Cleared even when nothing moves: a key whose release never arrives would otherwise count as
  // held, and its next press would be ignored.
  m_heldKeys.clear();
  if (m_mover != Mover::kNone) {
    StopNow();
  }
}

void CameraMotion::OnCameraChange() {
  // The sources held move nothing on the new camera: a new press does.
  OnInputLost();
}

void CameraMotion::Start(Mover mover, uint32_t key, int movement) {
  assert(movement >= 0 && movement < kMovements);
  m_actions.showStatus(str::kPtzCellFirst + static_cast<uint32_t>(movement));
  m_actions.sendPtzCommand(kStopCode);
  // For kZoomIn (4) the code is 6.
  m_actions.sendPtzCommand(kMovementCodes[movement]);
  m_mover = mover;
  m_moverKey = key;
}

void CameraMotion::StopNow() {
  EndStep();
  m_actions.sendPtzCommand(kStopCode);
  m_mover = Mover::kNone;
}

void CameraMotion::EndStep() {
  if (m_mover != Mover::kWheelStep) {
    return;
  }
  m_actions.stopStepTimer();
  m_waitingSteps = 0;
  m_mover = Mover::kNone;
}

void CameraMotion::Notch(int movement) {
  switch (m_mover) {
    case Mover::kPad:
    case Mover::kKey:
      return;  // a held source moves the camera: the notch is dropped
    case Mover::kWheelStep:
      // Compared with the waiting notches, not the running step: with two zoom-ins waiting, one
      // zoom-out leaves a single zoom-out waiting.
      if (movement != m_waitingMovement) {
        m_waitingSteps = 0;
      }
      m_waitingMovement = movement;
      if (m_waitingSteps < kMaxWaitingSteps) {
        ++m_waitingSteps;
      }
      return;
    case Mover::kNone:
      StartStep(movement);
      return;
  }
}

void CameraMotion::StartStep(int movement) {
  Start(Mover::kWheelStep, 0, movement);
  m_actions.startStepTimer(kWheelStepMs);
}
