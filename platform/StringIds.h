// The numbers of the texts and dialog templates that every language file provides. The core loads
// its texts through StringTable by these numbers; the language files (resources/strings/) carry
// every one of them.
#pragma once

#include <cstdint>

namespace str {

// Dialog templates.
constexpr uint32_t kDialogAbout = 100;
constexpr uint32_t kDialogMain = 102;
constexpr uint32_t kDialogSettings = 129;

// Main window.
constexpr uint32_t kAboutMenuEntry = 101;
constexpr uint32_t kLoginFailed = 102;
constexpr uint32_t kConnectButton = 103;
constexpr uint32_t kSettingsButton = 104;
constexpr uint32_t kChannelPrefix = 105;
// The ten camera cells of the PTZ pad in pad order are kPtzCellFirst + 0 to + 9.
constexpr uint32_t kPtzCellFirst = 106;
constexpr uint32_t kPtzCellLast = 115;
constexpr uint32_t kSnapshotCell = 116;
constexpr uint32_t kExitQuestion = 153;
constexpr uint32_t kExitCaption = 154;
// The context menu's checkable entry that switches the stream dump (videodata.264) on and off.
constexpr uint32_t kStreamDumpMenuEntry = 240;

// Connection start and the live data source.
constexpr uint32_t kConnectionStarting = 122;
constexpr uint32_t kConnectionOpening = 123;
constexpr uint32_t kConnected = 133;
constexpr uint32_t kConnectedWaiting = 144;
constexpr uint32_t kConnectFailed = 134;
constexpr uint32_t kConnectionEnded = 135;

// The reconnect chain: the waiting attempt (%1 attempt, %2 of how many, %3 seconds left), the same
// past the budget (%1 attempt, %2 seconds left), the end of the chain after %1 attempts, the end
// after a refused login, and the context menu's entry that keeps reconnecting.
constexpr uint32_t kReconnectWaiting = 210;
constexpr uint32_t kReconnectWaitingUnlimited = 211;
constexpr uint32_t kReconnectStopped = 212;
constexpr uint32_t kReconnectLoginRefused = 213;
constexpr uint32_t kKeepReconnectingEntry = 214;

// Settings dialog.
constexpr uint32_t kWrongCompany = 151;
constexpr uint32_t kRecordExists = 156;
constexpr uint32_t kRecordSaved = 157;
constexpr uint32_t kRecordRemoved = 158;
// Labels of rows 0 to 7 are kSettingsLabelFirst + 0 to + 7.
constexpr uint32_t kSettingsLabelFirst = 159;
constexpr uint32_t kSettingsLabelLast = 166;
constexpr uint32_t kSaveRecordBox = 168;
constexpr uint32_t kCheckButton = 169;
constexpr uint32_t kCancelButton = 170;
constexpr uint32_t kLoginFailedOrNoAnswer = 171;
// The record file refused a save and was left as it is; %1 is its path.
constexpr uint32_t kRecordNotSaved = 172;
// The server check succeeded but the settings could not be stored (no key to protect the
// password with, or the settings file cannot be written); the dialog stays open.
constexpr uint32_t kSettingsNotStored = 173;
// The settings check ended at once because its connection failed: the server's host refused it, the
// server's name did not resolve, nothing answered, or another error.
constexpr uint32_t kCheckRefused = 220;
constexpr uint32_t kCheckNoSuchHost = 221;
constexpr uint32_t kCheckNoAnswer = 222;
constexpr uint32_t kCheckCannotConnect = 223;
// The check button's caption while a check runs.
constexpr uint32_t kCheckTesting = 224;

// On the picture: the stale picture's label; %1 is the local time of the last picture, HH:MM:SS.
constexpr uint32_t kNoSignalSince = 200;
// The snapshot cell's outcome, after kSnapshotCell: saved (%1 the file's name), nothing saved as
// no picture was on screen, or the file could not be written (%1 its path).
constexpr uint32_t kSnapshotSaved = 201;
constexpr uint32_t kSnapshotNoPicture = 202;
constexpr uint32_t kSnapshotNotWritten = 203;

// Recording the live stream from the main window: the context menu's checkable entry; the status
// texts of the start and of the end (%1 the file's name), of a failure (%1 one of the reasons that
// follow: the documents folder cannot be written, the disk is full, no picture came, another
// failure to write), and of the end where writing fell behind the stream (%1 the file's name).
constexpr uint32_t kRecordMenuEntry = 310;
constexpr uint32_t kRecordingTo = 311;
constexpr uint32_t kRecordingSaved = 312;
constexpr uint32_t kRecordingFailed = 313;
constexpr uint32_t kRecordReasonFolder = 314;
constexpr uint32_t kRecordReasonDiskFull = 315;
constexpr uint32_t kRecordReasonNoPicture = 316;
constexpr uint32_t kRecordingFellBehind = 317;
constexpr uint32_t kRecordReasonNotWritten = 318;
// The live figures on the picture: the context menu's entry and one line per figure (%1 the
// measured value, %2 the declared one or the second figure).
constexpr uint32_t kLiveFiguresMenuEntry = 330;
constexpr uint32_t kFiguresPictures = 331;
constexpr uint32_t kFiguresSize = 332;
constexpr uint32_t kFiguresReceived = 333;
constexpr uint32_t kFiguresDecoding = 334;
constexpr uint32_t kFiguresArrivalToScreen = 335;
constexpr uint32_t kFiguresDroppedLate = 336;
constexpr uint32_t kFiguresReconnects = 337;

// The desktop window's context menu: the checkable entry that stretches the picture over the whole
// video area in place of keeping its proportions.
constexpr uint32_t kStretchPictureEntry = 320;

// The grid of several cameras: the context menu's four checkable layout entries, and the short
// label of a tile beyond the server's channel count.
constexpr uint32_t kLayoutSingleEntry = 350;
constexpr uint32_t kLayoutGrid2Entry = 351;
constexpr uint32_t kLayoutGrid3Entry = 352;
constexpr uint32_t kLayoutGrid4Entry = 353;
constexpr uint32_t kTileNoChannel = 354;

// Every string number a language file must provide, and every dialog template.
// clang-format off
constexpr uint32_t kAllStrings[] = {
    101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 122, 123, 133, 134, 135,
    144, 151, 153, 154, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 173,
    // the picture's signal label and the snapshot's outcome
    200, 201, 202, 203,
    // the reconnect chain
    210, 211, 212, 213, 214,
    // the settings check: why its connection failed, and that it is testing
    220, 221, 222, 223, 224,
    // the stream dump's entry in the main window's context menu
    240,
    // recording the live stream from the window
    310, 311, 312, 313, 314, 315, 316, 317, 318,
    // the desktop window's picture fill
    320,
    // the live figures on the picture
    330, 331, 332, 333, 334, 335, 336, 337,
    // the grid of several cameras
    350, 351, 352, 353, 354,
};
// clang-format on
constexpr uint32_t kAllDialogs[] = {kDialogAbout, kDialogMain, kDialogSettings};

}  // namespace str
