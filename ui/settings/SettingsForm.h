// The settings dialog's controls and their data exchange: the boxes, buttons and labels of the
// dialog, created in the design's order (1050 to 1057, 1060, 1061, 1062, 1070 to 1078, which is
// also the tab order of the boxes), moved to the layout's rectangles, and the six texts bound to
// the boxes. UI thread only.
//
// The bound texts are the data exchange's own shape (a text per box, as the dialog exchanges them
// with its controls); everywhere else the entries travel as one ConnectionValues (Values, SetTexts).
//
// Each control's object name is "control-<id>". Limits: the user name takes at most 31 characters
// and the password 15, what the login carries (a longer stored or loaded text shows cut, as it goes
// on the wire); the server box takes at most 30 characters from the user (typed, pasted in any
// way, dropped), while a longer address set by the dialog itself (a stored server, a loaded record)
// stays whole, as it is sent whole.
//
// Every box, the save box and both buttons take the focus from Tab, in the order above; the first
// focus is the user-name box (1051), the first one a user types into.
#pragma once

#include <QComboBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/rules/ConnectionValues.h"
#include "ui/settings/SettingsDialogLayout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class StringTable;

// A drop-down list that tells its owner when it is about to drop down (CBN_DROPDOWN), before the
// list shows.
class DropDownComboBox final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void SetDropDownHandler(std::function<void()> handler) { m_onDropDown = std::move(handler); }
  void showPopup() override;

 private:
  std::function<void()> m_onDropDown;
};

class SettingsForm {
 public:
  static constexpr int kMaxUserNameChars = 31;
  static constexpr int kMaxPasswordChars = 15;
  static constexpr int kMaxTypedServerChars = 30;
  static constexpr char kVersionText[] = "Version:5.1.2_2011";

  // Creates the controls as children of dialog, with the captions of the language in use.
  SettingsForm(QWidget& dialog, const StringTable& strings);

  // Moves every control to its rectangle, in the order 1050, 1051, 1052, 1053 to 1056, 1057,
  // 1060, 1061, 1062, 1070 to 1078. A combo box's rectangle holds its dropped list: closed, it is
  // as tall as the password box, and its list shows as many items as fit in the rest.
  void ApplyLayout(const SettingsDialogLayout& layout);

  // The data exchange: true takes the box texts into the bound texts; false copies the bound
  // texts into the boxes (the record list, a drop-down list, keeps its selection).
  void UpdateData(bool saveAndValidate);
  // The entries as connection values: the bound server, port, user name and password (as the last
  // UpdateData(true) took them), the channel-count box's text and the default-channel list's
  // selection counted from 1 ("0" for none).
  ConnectionValues Values() const;
  // The server, port, user name and password of the values into the bound texts (the lists are set
  // on their own).
  void SetTexts(const ConnectionValues& values);

  // Selects the channel-count item of count. A count that is none of the items (the server reports
  // 6, the box offers 1, 4, 8 and 16) is added among them in numeric order first, so that the box
  // shows what the server has and a record saved from it keeps it.
  void ShowChannelCount(uint32_t count);
  // Empties the default-channel list and adds "1" to count (at most
  // DialogSettings::kMaxChannelCount) with the first one selected: the list has a selection
  // whenever it has items, so that no check logs in without a channel.
  void FillDefaultChannels(uint32_t count);
  // Selects the default-channel item at index, or the first one when index lies beyond the list.
  void SelectDefaultChannel(uint32_t index);
  // Selects the first item that begins with prefix, letter case ignored; an empty prefix or no
  // such item leaves the selection as it is. True when an item was selected.
  static bool SelectItemStartingWith(QComboBox& box, const QString& prefix);
  // The drop-down items of a box, in list order.
  static std::vector<std::u16string> ItemsOf(const QComboBox& box);
  // Adds the items at the end of the list, selecting none.
  static void AddItems(QComboBox& box, const std::vector<std::u16string>& items);

  // The bound texts (the data exchange's members).
  QString record;      // 1050; while a record is saved, its key
  QString recordName;  // 1057
  QString server;      // 1053
  QString userName;    // 1051
  QString password;    // 1052
  QString port;        // 1054

  // The controls, owned by Qt as children of the dialog.
  DropDownComboBox* records = nullptr;                 // 1050
  QComboBox* userNames = nullptr;                      // 1051
  QLineEdit* passwordBox = nullptr;                    // 1052
  QComboBox* servers = nullptr;                        // 1053
  QComboBox* ports = nullptr;                          // 1054
  QComboBox* channelCounts = nullptr;                  // 1055
  QComboBox* defaultChannels = nullptr;                // 1056
  QLineEdit* recordNameBox = nullptr;                  // 1057
  QCheckBox* saveRecord = nullptr;                     // 1060
  QPushButton* check = nullptr;                        // 1061
  QPushButton* cancel = nullptr;                       // 1062
  QLabel* labels[SettingsDialogLayout::kLabels] = {};  // 1070 to 1077
  QLabel* version = nullptr;                           // 1078
};
