// The soak's random person: carries out a plan's actions on the viewer's window with real pointer
// and key events through the X server (xdotool, as the window tests do), at the places the window's
// own layouts give (the main window's, the pad's cells, the settings dialog's buttons) on a device
// screen the window covers.
//
// The person never answers the exit question Yes: Enter and Return go only to a window the action
// itself opened and saw appear (a menu, a dropped list), Escape answers every question, and before
// each action whatever is still open over the main window (a dialog, a message box, a menu) is
// closed with Escape.
//
// Used from the run's thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/soak/SoakPlan.h"
#include "ui/MainWindowLayout.h"
#include "ui/settings/SettingsDialogLayout.h"

class SoakPerson {
 public:
  // viewer: the process whose windows are looked for; the screen is the viewer's device screen.
  SoakPerson(std::string display, pid_t viewer, int screenWidth, int screenHeight, bool chineseLocale);

  // Carries out the plan's actions, each at its offset from start (or at once when the one before
  // took longer), until lengthMs have passed or stillRunning says no; the note of each action goes
  // to Done().
  void Play(const std::vector<SoakAction>& actions, std::chrono::steady_clock::time_point start, int lengthMs,
            const std::function<bool()>& stillRunning);
  // What is held when SIGTERM comes (SoakPlan::heldAtEnd): a camera key or a camera cell pressed
  // and left down.
  void HoldForTheEnd(int what);
  // Lets go of every key and button still down (after the viewer has ended).
  void ReleaseEverything();

  // The viewer's visible top-level windows: the main window, and a menu, dialog or box over it.
  int Windows();
  // The actions carried out, each with the offset at which it began.
  const std::vector<std::string>& Done() const { return m_done; }

 private:
  struct Point {
    int x = 0;
    int y = 0;
  };

  void Perform(const SoakAction& action);
  // Closes what is open over the main window (Escape, a few times at most).
  void CloseWhatIsOpen();
  // Waits until more than `count` windows are visible; false after timeoutMs.
  bool WaitForMoreThan(int count, int timeoutMs);
  bool WaitForAtMost(int count, int timeoutMs);

  void HoldKey(const SoakAction& action);
  void HoldCell(const SoakAction& action);
  // What happens while a key or a cell is held (SoakAction::During); pointerFree: no button is down.
  void Meanwhile(int during, int variant, bool pointerFree);
  void ChannelList(const SoakAction& action);
  void Settings(const SoakAction& action);
  void ContextMenu(const SoakAction& action);
  void ExitQuestion(int how);
  // Opens a window with `open` (xdotool arguments) and, once it is up, runs `then`; Escape when it
  // did not come.
  void OpenThen(const std::vector<std::string>& open, const std::function<void()>& then);

  bool Xdotool(const std::vector<std::string>& arguments);
  std::vector<std::string> MoveTo(Point p) const;
  Point Middle(const LayoutRect& r) const;
  Point InVideo(int xPerMille, int yPerMille) const;
  Point Cell(int cell) const;
  static void SleepMs(int ms);

  const std::string m_display;
  const pid_t m_viewer;
  const MainWindowLayout m_layout;
  const SettingsDialogLayout m_dialog;
  std::vector<Point> m_cells;  // the pad's eleven cells, their middles
  Point m_exitMark;
  std::vector<std::string> m_keysDown;
  bool m_buttonDown = false;
  std::vector<std::string> m_done;
};
