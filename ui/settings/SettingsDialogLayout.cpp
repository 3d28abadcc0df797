#include "ui/settings/SettingsDialogLayout.h"

#include <algorithm>

CaptionMetrics CaptionMetrics::ForScreenWidth(int32_t screenWidth) {
  CaptionMetrics metrics;
  metrics.captionHeight = kCaptionAt240 * screenWidth / kReferenceWidth;
  metrics.borderHeight = std::max(kBorderAt240, kBorderAt240 * screenWidth / kReferenceWidth);
  return metrics;
}

SettingsDialogLayout SettingsDialogLayout::Compute(int32_t screenWidth, int32_t clientHeight, CaptionMetrics metrics,
                                                   bool chineseLocale) {
  SettingsDialogLayout layout;
  const int32_t w = screenWidth;
  layout.screenWidth = w;
  layout.clientHeight = clientHeight;
  const int32_t h = metrics.captionHeight - 2 * metrics.borderHeight;
  const int32_t p = (clientHeight - h) / 10;
  const int32_t d = h / 3;
  const int32_t m = chineseLocale ? 7 * w / 20 : 4 * w / 10;
  layout.h = h;
  layout.p = p;
  layout.d = d;
  layout.m = m;

  // Combo box i stands in row id - 1050: rows 0, 1, 3, 4, 5, 6 (row 2 is the password box).
  const int32_t comboRows[kComboBoxes] = {0, 1, 3, 4, 5, 6};
  for (int32_t i = 0; i < kComboBoxes; ++i) {
    const int32_t y = layout.RowCentre(comboRows[i]);
    layout.comboBoxes[i] = {m + d, y - d, w - h, y + 4 * h + d};
  }
  int32_t y = layout.RowCentre(2);
  layout.password = {m + d, y - d, w - h, y + d + 5};
  y = layout.RowCentre(7);
  layout.recordName = {m + d, y - d, 3 * w / 5 + d - 5, y + d + 5};
  layout.saveRecord = {3 * w / 5 + d, y - d, w, y + d};
  y = layout.RowCentre(8);
  layout.check = {w / 10, y - d, w / 2 - h, y + d + 5};
  layout.cancel = {w / 2 + h, y - d, 9 * w / 10, y + d + 5};
  for (int32_t row = 0; row < kLabels; ++row) {
    y = layout.RowCentre(row);
    layout.labels[row] = {0, y - d, m - d, y + d};
  }
  y = layout.RowCentre(9);
  layout.version = {0, y - d, 3 * m, y + d};
  return layout;
}

LayoutRect SettingsDialogLayout::RectOf(int32_t id) const {
  switch (id) {
    case kIdRecords:
      return comboBoxes[0];
    case kIdUserName:
      return comboBoxes[1];
    case kIdPassword:
      return password;
    case kIdServer:
      return comboBoxes[2];
    case kIdPort:
      return comboBoxes[3];
    case kIdChannelCount:
      return comboBoxes[4];
    case kIdDefaultChannel:
      return comboBoxes[5];
    case kIdRecordName:
      return recordName;
    case kIdSaveRecord:
      return saveRecord;
    case kIdCheck:
      return check;
    case kIdCancel:
      return cancel;
    case kIdVersion:
      return version;
    default:
      break;
  }
  if (id >= kIdLabelFirst && id <= kIdLabelLast) {
    return labels[id - kIdLabelFirst];
  }
  return {};
}
