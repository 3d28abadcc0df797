// The settings dialog's layout: the rectangle of every control, computed from the screen width, the
// dialog's client height, the caption-bar and border heights and whether the label column is the
// narrow one of the Chinese locales. Qt-free, so that the formulas are checked on their own.
//
//   h = caption - 2 * border   p = (H - h) / 10   d = h / 3   row r centred on y(r) = h + r * p
//   m = 7W/20 (Chinese locale) or 4W/10: the label column
//
//   labels 1070..1077, rows 0..7   0, y-d, m-d, y+d      (right-aligned)
//   combo boxes, rows 0..6         m+d, y-d, W-h, y+4h+d (the height holds the dropped list)
//     1050 records, 1051 user name, 1053 server, 1054 port, 1055 channel count, 1056 default channel
//   password 1052, row 2           m+d, y-d, W-h, y+d+5
//   record name 1057, row 7        m+d, y-d, 3W/5+d-5, y+d+5     save box 1060: 3W/5+d, y-d, W, y+d
//   check 1061, row 8              W/10, y-d, W/2-h, y+d+5       cancel 1062: W/2+h, y-d, 9W/10, y+d+5
//   version 1078, row 9            0, y-d, 3m, y+d
//
// Every division truncates toward zero, as the formulas say.
#pragma once

#include <cstdint>

#include "platform/LayoutRect.h"

// The caption-bar and border heights the layout starts from: those of a screen kReferenceWidth
// pixels wide, scaled by W / kReferenceWidth (so h is 24 at 240 and 48 at 480). A border is at
// least 1 pixel.
struct CaptionMetrics {
  static constexpr int32_t kCaptionAt240 = 26;
  static constexpr int32_t kBorderAt240 = 1;
  static constexpr int32_t kReferenceWidth = 240;

  int32_t captionHeight = kCaptionAt240;
  int32_t borderHeight = kBorderAt240;

  static CaptionMetrics ForScreenWidth(int32_t screenWidth);
};

struct SettingsDialogLayout {
  // Control ids of the dialog, in creation (and tab) order.
  static constexpr int32_t kIdRecords = 1050;
  static constexpr int32_t kIdUserName = 1051;
  static constexpr int32_t kIdPassword = 1052;
  static constexpr int32_t kIdServer = 1053;
  static constexpr int32_t kIdPort = 1054;
  static constexpr int32_t kIdChannelCount = 1055;
  static constexpr int32_t kIdDefaultChannel = 1056;
  static constexpr int32_t kIdRecordName = 1057;
  static constexpr int32_t kIdSaveRecord = 1060;
  static constexpr int32_t kIdCheck = 1061;
  static constexpr int32_t kIdCancel = 1062;
  static constexpr int32_t kIdLabelFirst = 1070;
  static constexpr int32_t kIdLabelLast = 1077;
  static constexpr int32_t kIdVersion = 1078;
  static constexpr int32_t kLabels = kIdLabelLast - kIdLabelFirst + 1;
  static constexpr int32_t kComboBoxes = 6;

  int32_t screenWidth = 0;   // W
  int32_t clientHeight = 0;  // H
  int32_t h = 0;             // caption height - 2 x border height
  int32_t p = 0;             // the row pitch
  int32_t d = 0;             // half a row's height
  int32_t m = 0;             // the label column's width

  // 1050, 1051, 1053, 1054, 1055, 1056 in that order.
  LayoutRect comboBoxes[kComboBoxes];
  LayoutRect password;         // 1052
  LayoutRect recordName;       // 1057
  LayoutRect saveRecord;       // 1060
  LayoutRect check;            // 1061
  LayoutRect cancel;           // 1062
  LayoutRect labels[kLabels];  // 1070 to 1077
  LayoutRect version;          // 1078

  // W = screenWidth, H = clientHeight. chineseLocale selects the narrow label column.
  static SettingsDialogLayout Compute(int32_t screenWidth, int32_t clientHeight, CaptionMetrics metrics,
                                      bool chineseLocale);

  int32_t RowCentre(int32_t row) const { return h + row * p; }
  // The rectangle of a control id of the table above; an empty rectangle for any other id.
  LayoutRect RectOf(int32_t id) const;

  bool operator==(const SettingsDialogLayout&) const = default;
};
