// The settings dialog, opened with a real click on the main window's settings button and driven
// with real pointer and key events at the rectangles of its layout formulas, on an X server of the
// test's own, against the project's agent server: where its controls sit, what it opens with, the
// typing limits, the server check (success with the picture that follows, a wrong password, another
// company, a silent server, Cancel in every form), the server records and the refused saves.
#include "ui/settings/CSettingsDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <map>
#include <memory>

#include "platform/StringIds.h"
#include "session/ReconnectPolicy.h"
#include "session/ServerCheck.h"
#include "session/ViewerSession.h"
#include "settings/PasswordProtection.h"
#include "settings/RecordFile.h"
#include "settings/RegistrySettings.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/settings/SettingsDialogLayout.h"

// Failure messages show texts as text.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

using L = SettingsDialogLayout;

// How long a check against agent-sim may take on a loaded machine, and one that waits for the
// 30-second limit.
constexpr int kCheckMs = 20000;
constexpr int kSilentCheckMs = 60000;

QRect Rect(const LayoutRect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}

template <typename T>
T* Control(QWidget& dialog, int id) {
  return dialog.findChild<T*>(QStringLiteral("control-%1").arg(id));
}

class SettingsDialogTest : public MainWindowFixture {
 protected:
  // Opens the dialog with a real click on the settings button and runs steps inside its modal run,
  // once it is on screen and active; returns when the settings command has finished. A dialog that
  // steps leave open is cancelled.
  void WithSettingsDialog(const std::function<void(CSettingsDialog&)>& steps) {
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(m_window.get());
    QObject::connect(timer, &QTimer::timeout, [this, timer, ran, steps] {
      auto* dialog = dynamic_cast<CSettingsDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || dialog->windowHandle() == nullptr ||
          !dialog->windowHandle()->isExposed() || !dialog->isActiveWindow()) {
        return;
      }
      timer->stop();
      timer->deleteLater();
      m_session->ProcessFor(50);
      steps(*dialog);
      if (dialog->isVisible()) {
        dialog->reject();
      }
      *ran = true;
    });
    timer->start(20);
    const LayoutRect& button = m_window->Layout().settingsButton;
    ASSERT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return *ran; }, 3 * kSilentCheckMs)) << "the dialog did not open";
  }

  // The point of a control to click: the middle of its rectangle; for a combo box, of its closed
  // part (as tall as the password box), near its left end for an editable one (its edit field).
  QPoint PointOf(CSettingsDialog& dialog, int id) {
    const L& layout = dialog.Layout();
    const LayoutRect rect = layout.RectOf(id);
    const bool comboBox = id == L::kIdRecords || id == L::kIdUserName ||
                          (id >= L::kIdServer && id <= L::kIdDefaultChannel);
    const int bottom = comboBox ? rect.top + layout.password.Height() : rect.bottom;
    const bool editable = id == L::kIdUserName || id == L::kIdServer || id == L::kIdPort;
    const int x = editable ? rect.left + 8 : (rect.left + rect.right) / 2;
    return dialog.geometry().topLeft() + QPoint(x, (rect.top + bottom) / 2);
  }

  bool ClickControl(CSettingsDialog& dialog, int id) { return m_session->Click(PointOf(dialog, id)); }

  // Clicks a box, selects what it holds and types text in its place.
  void TypeInto(CSettingsDialog& dialog, int id, const std::string& text) {
    ASSERT_TRUE(ClickControl(dialog, id));
    ASSERT_TRUE(m_session->Xdotool({"key", "ctrl+a", "BackSpace"}));
    if (!text.empty()) {
      ASSERT_TRUE(m_session->Type(text));
    }
  }

  // Drops a list down with a click and clicks its item.
  void ChooseItem(CSettingsDialog& dialog, int id, int index) {
    auto* box = Control<QComboBox>(dialog, id);
    ASSERT_NE(box, nullptr);
    QPoint opener = PointOf(dialog, id);
    if (box->isEditable()) {
      opener.setX(dialog.geometry().left() + dialog.Layout().RectOf(id).right - 4);
    }
    ASSERT_TRUE(m_session->Click(opener));
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(m_session->ProcessUntil([&] { return view->isVisible(); })) << "no list dropped down";
    ASSERT_LT(index, box->count());
    const QModelIndex item = box->model()->index(index, box->modelColumn());
    view->scrollTo(item);
    m_session->ProcessFor(50);
    ASSERT_TRUE(m_session->Click(view->viewport()->mapToGlobal(view->visualRect(item).center())));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !view->isVisible(); }));
  }

  static QStringList ItemsOf(QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
      items << box.itemText(i);
    }
    return items;
  }

  static QStringList Numbers(int last) {
    QStringList items;
    for (int i = 1; i <= last; ++i) {
      items << QString::number(i);
    }
    return items;
  }

  QString Text(uint32_t id) const { return QString::fromStdU16String(m_language.Load(id)); }

  std::string SettingsPath() const { return m_config.Path() + "/velmora/settings.ini"; }

  // Every stored value as its text in the file.
  std::map<QString, QString> StoredValues() const {
    QSettings settings(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    std::map<QString, QString> values;
    for (const QString& key : settings.allKeys()) {
      values[key] = settings.value(key).toString();
    }
    return values;
  }

  static uint32_t StoredDword(const char* name) {
    uint32_t value = 0xDEADBEEF;
    ReadRegDword(reg::kSettingsKey, name, value);
    return value;
  }

  static QString StoredText(const char* name) {
    QString text = QStringLiteral("<absent>");
    ReadRegString(reg::kSettingsKey, name, text);
    return text;
  }

  QByteArray FileBytes(const std::string& path) const {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Starts a second agent server (demo:demo) with other options; the fixture's stays the stored one.
  std::unique_ptr<agentsim::Server> StartOtherServer(agentsim::Options options) {
    options.users.push_back({"demo", "demo"});
    options.logToStandardError = false;
    auto server = std::make_unique<agentsim::Server>(options);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    return server;
  }
  std::unique_ptr<agentsim::Server> StartOtherServer(agentsim::Fault::Mode fault) {
    agentsim::Options options;
    options.fault.mode = fault;
    return StartOtherServer(options);
  }

  // A check clicked with the boxes as they are; the result box, if one comes, answered with Return.
  QStringList CheckAndAnswer(CSettingsDialog& dialog, int boxes, int timeoutMs = kCheckMs) {
    QStringList texts;
    std::vector<std::string> keys(static_cast<size_t>(boxes), "Return");
    AnswerMessageBoxes(keys, [&texts](const QString& text) { texts << text; });
    EXPECT_TRUE(ClickControl(dialog, L::kIdCheck));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return texts.size() == boxes && (boxes > 0 || !dialog.isVisible()); },
                                        timeoutMs));
    m_session->ProcessUntil([&] { return QApplication::activeModalWidget() == &dialog || !dialog.isVisible(); });
    return texts;
  }

  // Connects the main window with its stored settings and waits for the picture.
  int ConnectAndWaitForPicture() {
    const LayoutRect& connect = m_window->Layout().connectButton;
    EXPECT_TRUE(ClickWindow((connect.left + connect.right) / 2, (connect.top + connect.bottom) / 2));
    return WaitForCounter(-1);
  }
};

// --- Opening and layout --------------------------------------------------------------------------

TEST_P(SettingsDialogTest, OpensOverTheMainWindowLaidOutByTheFormulasWithTheStoredValues) {
  WriteSettings(
      "server=agent.example\nport=5600\nusernames=alice\npassword=\"s3cret\"\n"
      "server_list=\"a.example;agent.example;\"\nuser_list=\"alice;bob;\"\nport_list=\"5600;6000;\"\n"
      "channel_count=4\nTEST=1\n");
  CMainDialog& window = OpenWindow();
  const auto before = StoredValues();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    EXPECT_EQ(dialog.geometry(), window.geometry());
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdU16String(m_language.Dialog(str::kDialogSettings)->caption));
    EXPECT_EQ(dialog.font().pixelSize(), window.font().pixelSize());
    const bool chinese = GetParam().locale != nullptr;
    const L expected =
        L::Compute(GetParam().width, GetParam().height, CaptionMetrics::ForScreenWidth(GetParam().width), chinese);
    ASSERT_EQ(dialog.Layout(), expected);
    EXPECT_EQ(expected.m, chinese ? 7 * GetParam().width / 20 : 4 * GetParam().width / 10);

    // Every control at its rectangle; a combo box's rectangle holds its dropped list.
    for (int id : {L::kIdPassword, L::kIdRecordName, L::kIdSaveRecord, L::kIdCheck, L::kIdCancel, L::kIdVersion}) {
      ASSERT_NE(Control<QWidget>(dialog, id), nullptr) << id;
      EXPECT_EQ(Control<QWidget>(dialog, id)->geometry(), Rect(expected.RectOf(id))) << id;
    }
    for (int id = L::kIdLabelFirst; id <= L::kIdLabelLast; ++id) {
      EXPECT_EQ(Control<QLabel>(dialog, id)->geometry(), Rect(expected.RectOf(id))) << id;
      EXPECT_EQ(Control<QLabel>(dialog, id)->text(), Text(str::kSettingsLabelFirst + (id - L::kIdLabelFirst))) << id;
      EXPECT_TRUE(Control<QLabel>(dialog, id)->alignment() & Qt::AlignRight) << id;
    }
    for (int id : {L::kIdRecords, L::kIdUserName, L::kIdServer, L::kIdPort, L::kIdChannelCount, L::kIdDefaultChannel}) {
      const QRect box = Control<QComboBox>(dialog, id)->geometry();
      const LayoutRect rect = expected.RectOf(id);
      EXPECT_EQ(box.topLeft(), QPoint(rect.left, rect.top)) << id;
      EXPECT_EQ(box.width(), rect.Width()) << id;
      EXPECT_EQ(box.height(), expected.password.Height()) << id;
    }
    EXPECT_EQ(Control<QCheckBox>(dialog, L::kIdSaveRecord)->text(), Text(str::kSaveRecordBox));
    EXPECT_EQ(Control<QPushButton>(dialog, L::kIdCheck)->text(), Text(str::kCheckButton));
    EXPECT_EQ(Control<QPushButton>(dialog, L::kIdCancel)->text(), Text(str::kCancelButton));
    EXPECT_EQ(Control<QLabel>(dialog, L::kIdVersion)->text(), QStringLiteral("Version:5.1.2_2011"));
    EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());

    // Created in the design's order, which is the tab order of the boxes.
    QStringList order;
    for (QObject* child : dialog.children()) {
      if (child->objectName().startsWith(QLatin1String("control-"))) {
        order << child->objectName().mid(8);
      }
    }
    EXPECT_EQ(order, (QStringList{"1050", "1051", "1052", "1053", "1054", "1055", "1056", "1057", "1060", "1061",
                                  "1062", "1070", "1071", "1072", "1073", "1074", "1075", "1076", "1077", "1078"}));
    QStringList tabOrder;
    QWidget* widget = Control<QWidget>(dialog, L::kIdRecords);
    for (int i = 0; i < 40 && tabOrder.size() < 11; ++i, widget = widget->nextInFocusChain()) {
      if (widget->objectName().startsWith(QLatin1String("control-")) && (widget->focusPolicy() & Qt::TabFocus)) {
        tabOrder << widget->objectName().mid(8);
      }
    }
    EXPECT_EQ(tabOrder,
              (QStringList{"1050", "1051", "1052", "1053", "1054", "1055", "1056", "1057", "1060", "1061", "1062"}));

    // What it opens with.
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdServer)->currentText(), QStringLiteral("agent.example"));
    EXPECT_EQ(ItemsOf(*Control<QComboBox>(dialog, L::kIdServer)), (QStringList{"a.example", "agent.example"}));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdUserName)->currentText(), QStringLiteral("alice"));
    EXPECT_EQ(ItemsOf(*Control<QComboBox>(dialog, L::kIdUserName)), (QStringList{"alice", "bob"}));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdPort)->currentText(), QStringLiteral("5600"));
    EXPECT_EQ(ItemsOf(*Control<QComboBox>(dialog, L::kIdPort)), (QStringList{"5600", "6000"}));
    EXPECT_EQ(Control<QLineEdit>(dialog, L::kIdPassword)->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(Control<QLineEdit>(dialog, L::kIdPassword)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdChannelCount)->currentText(), QStringLiteral("4"));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdDefaultChannel)->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(Control<QLineEdit>(dialog, L::kIdRecordName)->text().isEmpty());

    // On screen the dialog covers the main window: its background where the black video area was.
    const QImage screen = m_session->GrabScreen();
    const LayoutRect& video = window.Layout().video;
    EXPECT_EQ(screen.pixel(OnScreen(video.left + 2, (video.top + video.bottom) / 2)),
              dialog.palette().color(QPalette::Window).rgb());

    // Enter ends nothing; Escape cancels.
    ASSERT_TRUE(m_session->Xdotool({"key", "Return"}));
    m_session->ProcessFor(100);  // that nothing happens can only be waited for, briefly
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(m_session->Xdotool({"key", "Escape"}));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  });
  EXPECT_EQ(StoredValues(), before);
  EXPECT_EQ(window.Session().Reconnect().attemptsLeft, ReconnectPolicy::kBudget);
}

TEST_P(SettingsDialogTest, TheReconnectBudgetIsWholeAgainAfterTheDialogWhateverItsResult) {
  CMainDialog& window = OpenWindow();
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(UnusedLoopbackPort()) + "\n");
  window.Session().SetReconnectPacing(1, 1);
  window.OnConnect();
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return window.Session().Reconnect().stopped == ReconnectPolicy::StopReason::kBudgetSpent; }));
  EXPECT_EQ(window.Session().StartsMade(), 1u + ReconnectPolicy::kBudget);
  WithSettingsDialog([&](CSettingsDialog& dialog) { ASSERT_TRUE(ClickControl(dialog, L::kIdCancel)); });
  EXPECT_EQ(window.Session().Reconnect().stopped, ReconnectPolicy::StopReason::kNone);
  EXPECT_EQ(window.Session().Reconnect().attemptsLeft, ReconnectPolicy::kBudget);
}

struct OpeningCase {
  const char* name;
  std::string settings;
  const char* channelCount;
  QStringList channelCounts;
  int defaultChannels;
  int selected;
};

// The channel-count box shows the count the server reported, one it does not offer included; the
// default channel is "TEST", or the first channel when "TEST" says none or lies beyond the list
// (no check ever logs in without a channel).
TEST_P(SettingsDialogTest, OpeningFollowsTheStoredChannelCountAndAChosenCountRebuildsTheDefaultList) {
  const QStringList offered{"1", "4", "8", "16"};
  const OpeningCase cases[] = {
      {"nothing stored", "", "1", offered, 1, 0},
      {"count 0", "channel_count=0\n", "1", offered, 1, 0},
      {"count 12, TEST 5", "channel_count=12\nTEST=5\n", "12", {"1", "4", "8", "12", "16"}, 12, 5},
      {"count 6, TEST 1", "channel_count=6\nTEST=1\n", "6", {"1", "4", "6", "8", "16"}, 6, 1},
      {"count 8, TEST 7", "channel_count=8\nTEST=7\n", "8", offered, 8, 7},
      {"count 16, TEST beyond", "channel_count=16\nTEST=16\n", "16", offered, 16, 0},
      {"count 4, no default", "channel_count=4\nTEST=4294967295\n", "4", offered, 4, 0},
      {"count out of range", "channel_count=4294967295\n", "1", offered, 1, 0},
      {"count 255", "channel_count=255\nTEST=254\n", "255", {"1", "4", "8", "16", "255"}, 255, 254},
  };
  CMainDialog& window = OpenWindow();
  (void)window;
  for (const OpeningCase& c : cases) {
    WriteSettings(c.settings);
    WithSettingsDialog([&](CSettingsDialog& dialog) {
      auto* counts = Control<QComboBox>(dialog, L::kIdChannelCount);
      auto* defaults = Control<QComboBox>(dialog, L::kIdDefaultChannel);
      EXPECT_EQ(ItemsOf(*counts), c.channelCounts) << c.name;
      EXPECT_EQ(counts->currentText(), QString::fromLatin1(c.channelCount)) << c.name;
      EXPECT_EQ(ItemsOf(*defaults), Numbers(c.defaultChannels)) << c.name;
      EXPECT_EQ(defaults->currentIndex(), c.selected) << c.name;
    });
  }

  // Choosing "8": the default-channel list becomes "1" to "8" with "1" selected.
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    ChooseItem(dialog, L::kIdChannelCount, 2);
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdChannelCount)->currentText(), QStringLiteral("8"));
    auto* defaults = Control<QComboBox>(dialog, L::kIdDefaultChannel);
    EXPECT_EQ(ItemsOf(*defaults), Numbers(8));
    EXPECT_EQ(defaults->currentIndex(), 0);
    ChooseItem(dialog, L::kIdDefaultChannel, 6);
    EXPECT_EQ(defaults->currentText(), QStringLiteral("7"));
  });
}

TEST_P(SettingsDialogTest, TypedTextsStayWithinTheirLimits) {
  const std::string longServer(40, 's');
  WriteSettings("server=" + longServer + "\n");
  OpenWindow();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    auto* server = Control<QComboBox>(dialog, L::kIdServer);
    // A stored address longer than 30 characters shows whole, and typing cannot make it longer.
    EXPECT_EQ(server->currentText().toStdString(), longServer);
    ASSERT_TRUE(ClickControl(dialog, L::kIdServer));
    ASSERT_TRUE(m_session->Xdotool({"key", "End"}));
    ASSERT_TRUE(m_session->Type("xy"));
    EXPECT_EQ(server->currentText().toStdString(), longServer);

    // At most 30 typed characters of server address, punctuation included.
    TypeInto(dialog, L::kIdServer, "abcdefghij0123456789ABCDEFGHIJklmno");
    EXPECT_EQ(server->currentText(), QStringLiteral("abcdefghij0123456789ABCDEFGHIJ"));
    const std::string punctuation = "!#$%&'()*+,./:;<=>?@[]^_`{|}~\"";
    ASSERT_EQ(punctuation.size(), 30u);
    TypeInto(dialog, L::kIdServer, punctuation + "!!");
    EXPECT_EQ(server->currentText().toStdString(), punctuation);

    // The user name and password take what the login carries: 31 and 15 characters.
    TypeInto(dialog, L::kIdUserName, std::string(40, 'u'));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdUserName)->currentText().size(), 31);
    TypeInto(dialog, L::kIdPassword, std::string(20, 'p'));
    EXPECT_EQ(Control<QLineEdit>(dialog, L::kIdPassword)->text(), QString(15, QLatin1Char('p')));
  });
}

// Whatever way the user adds text to the server box, it holds at most 30 characters of it: a paste
// by key, by X11's middle click (the primary selection) and into a selection is cut to fit.
TEST_P(SettingsDialogTest, EveryPasteIntoTheServerBoxStaysWithinThirtyCharacters) {
  OpenWindow();
  const QString pasted = QStringLiteral("0123456789abcdefghijABCDEFGHIJ-more-than-thirty");
  struct Case {
    const char* name;
    QClipboard::Mode mode;
    std::vector<std::string> how;  // xdotool arguments; empty: the middle click
  };
  const Case cases[] = {
      {"Ctrl+V", QClipboard::Clipboard, {"key", "ctrl+v"}},
      {"Shift+Insert", QClipboard::Clipboard, {"key", "shift+Insert"}},
      {"middle click", QClipboard::Selection, {}},
  };
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    auto* server = Control<QComboBox>(dialog, L::kIdServer);
    for (const Case& c : cases) {
      TypeInto(dialog, L::kIdServer, "");
      ASSERT_TRUE(server->currentText().isEmpty()) << c.name;
      QGuiApplication::clipboard()->setText(pasted, c.mode);
      if (c.how.empty()) {
        const QPoint at = PointOf(dialog, L::kIdServer);
        ASSERT_TRUE(m_session->Xdotool(
            {"mousemove", "--sync", std::to_string(at.x() + 1), std::to_string(at.y()), "click", "2"}))
            << c.name;
      } else {
        ASSERT_TRUE(m_session->Xdotool(c.how)) << c.name;
      }
      EXPECT_TRUE(m_session->ProcessUntil([&] { return !server->currentText().isEmpty(); })) << c.name;
      EXPECT_EQ(server->currentText(), pasted.left(30)) << c.name;
    }

    // Into a text of 28 with 3 characters selected: 5 of the paste fit in their place.
    TypeInto(dialog, L::kIdServer, std::string(25, 'a') + "xyz");
    ASSERT_TRUE(m_session->Xdotool({"key", "shift+Left", "shift+Left", "shift+Left"}));
    QGuiApplication::clipboard()->setText(pasted, QClipboard::Clipboard);
    ASSERT_TRUE(m_session->Xdotool({"key", "ctrl+v"}));
    EXPECT_EQ(server->currentText(), QString(25, QLatin1Char('a')) + pasted.left(5));
    // A key past the limit does nothing, wherever the cursor is.
    ASSERT_TRUE(m_session->Xdotool({"key", "Home"}));
    ASSERT_TRUE(m_session->Type("q"));
    EXPECT_EQ(server->currentText(), QString(25, QLatin1Char('a')) + pasted.left(5));
  });
}

// The whole dialog answers to the keyboard: the first focus is the user-name box, the first one a
// user types into, and Tab goes on through every box, the save box, OK and Cancel and round again,
// each of them showing that it has the focus.
TEST_P(SettingsDialogTest, TabReachesEveryControlAndTheFocusShows) {
  OpenWindow();
  // A pixel of the focus frame (the style's highlight colour): distinctly blue, where the controls
  // are otherwise grey, white or black.
  auto focusPixels = [&](const QImage& screen, const QRect& area) {
    int count = 0;
    const QRect clipped = area.intersected(screen.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
      for (int x = clipped.left(); x <= clipped.right(); ++x) {
        const QRgb c = screen.pixel(x, y);
        count += qBlue(c) - qRed(c) >= 40 ? 1 : 0;
      }
    }
    return count;
  };
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(dialog, L::kIdUserName));
    auto onScreen = [&](int id) {
      const LayoutRect rect = dialog.Layout().RectOf(id);
      return QRect(dialog.geometry().topLeft() + QPoint(rect.left, rect.top), QSize(rect.Width(), rect.Height()));
    };
    // Each of the three without the focus, as they stand before Tab reaches them.
    const QImage before = m_session->GrabScreen();
    const int order[] = {L::kIdPassword,       L::kIdServer,     L::kIdPort,       L::kIdChannelCount,
                         L::kIdDefaultChannel, L::kIdRecordName, L::kIdSaveRecord, L::kIdCheck,
                         L::kIdCancel,         L::kIdRecords,    L::kIdUserName};
    for (int id : order) {
      ASSERT_TRUE(m_session->Xdotool({"key", "Tab"}));
      ASSERT_TRUE(m_session->ProcessUntil([&] { return QApplication::focusWidget() == Control<QWidget>(dialog, id); }))
          << id << " has not the focus, "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing has");
      if (id == L::kIdSaveRecord || id == L::kIdCheck || id == L::kIdCancel) {
        m_session->ProcessFor(50);
        const QImage focused = m_session->GrabScreen();
        EXPECT_EQ(focusPixels(before, onScreen(id)), 0) << id;
        EXPECT_GT(focusPixels(focused, onScreen(id)), 20) << id << ": no focus frame shows";
      }
    }
    // Space presses the focused button: Cancel.
    for (int i = 0; i < 9; ++i) {
      ASSERT_TRUE(m_session->Xdotool({"key", "Tab"}));
    }
    ASSERT_TRUE(
        m_session->ProcessUntil([&] { return QApplication::focusWidget() == Control<QWidget>(dialog, L::kIdCancel); }));
    ASSERT_TRUE(m_session->Xdotool({"key", "space"}));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  });
}

// --- The server check ----------------------------------------------------------------------------

TEST_P(SettingsDialogTest, ASuccessfulCheckStoresTheSettingsClosesWithOkAndThePictureFollows) {
  agentsim::Options options;
  options.users.push_back({"watcher", "Pa55word"});
  agentsim::Server& server = StartServer(options);
  WriteSettings("user_list=\"alice;\"\nchannel_count=2\nTEST=1\n");
  CMainDialog& window = OpenWindow();
  ASSERT_EQ(window.ChannelList().count(), 2);
  const std::string port = std::to_string(server.Port());

  WithSettingsDialog([&](CSettingsDialog& dialog) {
    TypeInto(dialog, L::kIdServer, "127.0.0.1");
    TypeInto(dialog, L::kIdPort, port);
    TypeInto(dialog, L::kIdUserName, "watcher");
    TypeInto(dialog, L::kIdPassword, "Pa55word");
    // The box shows 16 channels; the server has 4. Default channel 3.
    ChooseItem(dialog, L::kIdChannelCount, 3);
    ChooseItem(dialog, L::kIdDefaultChannel, 2);
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });

  EXPECT_EQ(StoredText(reg::kServer), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(StoredDword(reg::kPort), server.Port());
  EXPECT_EQ(StoredText(reg::kUserName), QStringLiteral("watcher"));
  EXPECT_EQ(StoredDword(reg::kChannelCount), 4u);
  EXPECT_EQ(StoredDword(reg::kDefaultChannel), 2u);
  EXPECT_EQ(StoredText(reg::kUserList), QStringLiteral("alice;watcher;"));
  EXPECT_EQ(StoredText(reg::kServerList), QStringLiteral("127.0.0.1;"));
  EXPECT_EQ(StoredText(reg::kPortList), QString::fromStdString(port + ";"));
  // The password is stored sealed, never in clear, and opens to what was typed.
  QString password;
  EXPECT_TRUE(ReadRegPassword(reg::kSettingsKey, reg::kPassword, password));
  EXPECT_EQ(password, QStringLiteral("Pa55word"));
  EXPECT_FALSE(FileBytes(SettingsPath()).contains("Pa55word"));
  EXPECT_TRUE(StoredValues()[QStringLiteral("password")].startsWith(QLatin1String("sbx1:")));

  // The main window's list is rebuilt from the stored values, and the tested session's picture
  // shows without a reconnect.
  EXPECT_EQ(window.ChannelList().count(), 4);
  EXPECT_EQ(window.ChannelList().currentIndex(), 2);
  EXPECT_GE(WaitForCounter(-1), 0) << "no picture after the check";
  EXPECT_EQ(window.Session().StartsMade(), 0u);
  EXPECT_EQ(server.CountEvents("login user=watcher channel=2 accepted"), 1);
  EXPECT_EQ(window.Session().Reconnect().attemptsLeft, ReconnectPolicy::kBudget);
}

TEST_P(SettingsDialogTest, AWrongPasswordGives171AndLeavesEveryOtherValueAsItWas) {
  StartServer();
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(m_server->Port()) +
                "\nusernames=demo\npassword=demo\nchannel_count=4\nTEST=1\nserver_list=\"127.0.0.1;\"\n");
  CMainDialog& window = OpenWindow();
  auto before = StoredValues();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    TypeInto(dialog, L::kIdPassword, "wrong");
    // One message: the dialog's (the agent client shows no box of its own for a test login).
    const QStringList texts = CheckAndAnswer(dialog, 1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], Text(str::kLoginFailedOrNoAnswer));
    m_session->ProcessFor(300);  // that no second box follows can only be waited for, briefly
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_EQ(m_server->CountEvents("refused"), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsChecking());
    EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());
  });
  before[QStringLiteral("channel_count")] = QStringLiteral("0");
  EXPECT_EQ(StoredValues(), before);
  EXPECT_EQ(window.ChannelList().count(), 4);  // Cancel: the list is not rebuilt
  EXPECT_EQ(window.Session().StartsMade(), 0u);
}

// A connection that fails outright is known at once: the check ends long before its 30 seconds and
// says why, and the dialog stays open as after any failed check.
TEST_P(SettingsDialogTest, AConnectionThatFailsEndsTheCheckAtOnceAndSaysWhy) {
  StartServer();
  StoreServerSettings(4, 0);
  CMainDialog& window = OpenWindow();
  auto before = StoredValues();
  struct Case {
    const char* name;
    std::string server;
    std::string port;
    uint32_t message;
  };
  const Case cases[] = {
      {"nobody listens", "127.0.0.1", std::to_string(UnusedLoopbackPort()), str::kCheckRefused},
      {"a name that does not resolve", "no-such-host.invalid", "5600", str::kCheckNoSuchHost},
  };
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    for (const Case& c : cases) {
      TypeInto(dialog, L::kIdServer, c.server);
      TypeInto(dialog, L::kIdPort, c.port);
      const QStringList texts = CheckAndAnswer(dialog, 1);
      ASSERT_EQ(texts.size(), 1) << c.name;
      EXPECT_EQ(texts[0], Text(c.message)) << c.name;
      EXPECT_TRUE(dialog.isVisible()) << c.name;
      EXPECT_FALSE(dialog.IsChecking()) << c.name;
      auto* check = Control<QPushButton>(dialog, L::kIdCheck);
      EXPECT_TRUE(check->isEnabled()) << c.name;
      EXPECT_EQ(check->text(), Text(str::kCheckButton)) << c.name;
    }
  });
  before[QStringLiteral("channel_count")] = QStringLiteral("0");
  EXPECT_EQ(StoredValues(), before);
  EXPECT_EQ(window.Session().StartsMade(), 0u);
  EXPECT_EQ(m_server->CountEvents("connection from"), 0);
}

// A server with 6 channels, which the channel-count box does not offer: its count shows and is kept
// through a saved record; a record saved by an earlier version (count 1, default channel 2) and a
// stored "no default channel" select the first channel; no check logs in on channel 255 or stores
// "TEST" from no selection.
TEST_P(SettingsDialogTest, AReportedCountTheBoxDoesNotOfferIsShownKeptInRecordsAndNeverLogsInWithoutAChannel) {
  TempDir program;
  const std::string recordPath = program.Path() + "/record.xml";
  agentsim::Options six;
  six.channels = 6;
  agentsim::Server& server = StartServer(six);
  StoreServerSettings(4, 0);
  // As an earlier version saved it while the box could not show 6.
  ServerRecord old;
  old.name = QStringLiteral("old");
  old.key = QStringLiteral("127.0.0.1:") + QString::number(server.Port());
  old.values.userName = u"demo";
  old.values.password = u"demo";
  old.values.server = u"127.0.0.1";
  old.values.port = PortText(server.Port());
  old.values.channelCount = u"1";
  old.values.defaultChannel = u"2";
  ASSERT_EQ(RecordFile(QString::fromStdString(recordPath)).SaveRecord(old, [] { return false; }).outcome,
            SaveOutcome::kAdded);
  CMainDialog& window = OpenWindow(QString::fromStdString(program.Path()));

  // The first check: the server reports 6.
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  ASSERT_EQ(StoredDword(reg::kChannelCount), 6u);
  EXPECT_EQ(window.ChannelList().count(), 6);

  WithSettingsDialog([&](CSettingsDialog& dialog) {
    auto* counts = Control<QComboBox>(dialog, L::kIdChannelCount);
    auto* defaults = Control<QComboBox>(dialog, L::kIdDefaultChannel);
    EXPECT_EQ(counts->currentText(), QStringLiteral("6"));
    EXPECT_EQ(ItemsOf(*defaults), Numbers(6));
    // Saved with default channel 2: the record keeps 6 and 2.
    ChooseItem(dialog, L::kIdDefaultChannel, 1);
    TypeInto(dialog, L::kIdRecordName, "six");
    QString saved;
    AnswerNextMessageBox("Return", &saved);
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !saved.isEmpty(); }));
    const std::optional<ServerRecord> kept = RecordFile(QString::fromStdString(recordPath)).LoadRecord("six");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->values.channelCount, u"6");
    EXPECT_EQ(kept->values.defaultChannel, u"2");

    // The earlier version's record: count 1, and its default channel 2 lies beyond it.
    ChooseItem(dialog, L::kIdRecords, 0);
    EXPECT_EQ(counts->currentText(), QStringLiteral("1"));
    EXPECT_EQ(ItemsOf(*defaults), Numbers(1));
    EXPECT_EQ(defaults->currentIndex(), 0);
    // The record of 6 channels: 6, and its default channel 2.
    ChooseItem(dialog, L::kIdRecords, 1);
    EXPECT_EQ(counts->currentText(), QStringLiteral("6"));
    EXPECT_EQ(ItemsOf(*defaults), Numbers(6));
    EXPECT_EQ(defaults->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  EXPECT_EQ(server.CountEvents("login user=demo channel=1 accepted"), 1);
  EXPECT_EQ(StoredDword(reg::kDefaultChannel), 1u);
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);

  // "No default channel", as the earlier version stored it from no selection, does not stick.
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(server.Port()) +
                "\nusernames=demo\npassword=demo\nchannel_count=6\nTEST=4294967295\n");
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdDefaultChannel)->currentIndex(), 0);
    ChooseItem(dialog, L::kIdRecords, 0);  // the earlier version's record
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  EXPECT_EQ(server.CountEvents("channel=255"), 0);
  EXPECT_EQ(server.CountEvents("login user=demo channel=0 accepted"), 2);
  EXPECT_EQ(StoredDword(reg::kDefaultChannel), 0u);
  EXPECT_EQ(window.ChannelList().currentIndex(), 0);
}

TEST_P(SettingsDialogTest, AnotherCompanyIdentifierGives151AndLetterCaseCounts) {
  StartServer();
  StoreServerSettings(4, 0);
  auto wrongServer = StartOtherServer(agentsim::Fault::Mode::kWrongCompany);
  agentsim::Options lowerCase;
  lowerCase.company = "velmora-agent-1";
  auto lowerCaseServer = StartOtherServer(lowerCase);
  OpenWindow();
  auto before = StoredValues();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    for (agentsim::Server* other : {wrongServer.get(), lowerCaseServer.get()}) {
      TypeInto(dialog, L::kIdPort, std::to_string(other->Port()));
      const QStringList texts = CheckAndAnswer(dialog, 1);
      ASSERT_EQ(texts.size(), 1);
      EXPECT_EQ(texts[0], Text(str::kWrongCompany));
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());
      EXPECT_EQ(other->CountEvents("accepted"), 1);
    }
  });
  before[QStringLiteral("channel_count")] = QStringLiteral("0");
  EXPECT_EQ(StoredValues(), before);
}

TEST_P(SettingsDialogTest, CancelInEveryFormStopsTheCheckAtOnceWritesNothingAndLeavesTheWindowConnectable) {
  StartServer();
  StoreServerSettings(4, 0);
  // Accepts the login, then says nothing.
  auto silent = StartOtherServer(agentsim::Fault::Mode::kIdle);
  CMainDialog& window = OpenWindow();
  const auto before = StoredValues();

  enum class Way { kButton, kEscape, kCloseRequest, kEndRun };
  auto cancelDuringACheck = [&](Way way, int logins) {
    WithSettingsDialog([&](CSettingsDialog& dialog) {
      TypeInto(dialog, L::kIdPort, std::to_string(silent->Port()));
      ASSERT_TRUE(ClickControl(dialog, L::kIdCheck));
      ASSERT_TRUE(dialog.IsChecking());
      EXPECT_FALSE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());
      // While it runs, the check button says that it is testing.
      EXPECT_EQ(Control<QPushButton>(dialog, L::kIdCheck)->text(), Text(str::kCheckTesting));
      // The check's login has reached the server, which will never send the server information.
      ASSERT_TRUE(m_session->ProcessUntil([&] { return silent->CountEvents("accepted") == logins; }));
      switch (way) {
        case Way::kButton:
          ASSERT_TRUE(ClickControl(dialog, L::kIdCancel));
          break;
        case Way::kEscape:
          ASSERT_TRUE(m_session->Xdotool({"key", "Escape"}));
          break;
        case Way::kCloseRequest:
          ASSERT_TRUE(m_session->SendCloseRequest(dialog.winId()));
          break;
        case Way::kEndRun:
          window.EndRun();
          break;
      }
      EXPECT_TRUE(m_session->ProcessUntil([&] { return !dialog.isVisible(); }));
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
      // At once: long before the check's 30 seconds, and before the silent session idles out
      // after 20 (the main window would show 135 then).
      EXPECT_EQ(window.StatusText(), Text(str::kConnectedWaiting)) << "the check was not stopped at once";
    });
    EXPECT_EQ(StoredValues(), before);
  };
  cancelDuringACheck(Way::kButton, 1);
  cancelDuringACheck(Way::kEscape, 2);
  cancelDuringACheck(Way::kCloseRequest, 3);

  // The live data source and the player are the main window's again: it connects and plays.
  EXPECT_EQ(window.Session().Reconnect().attemptsLeft, ReconnectPolicy::kBudget);
  EXPECT_GE(ConnectAndWaitForPicture(), 0);

  // SIGINT and SIGTERM end the run through the same Cancel.
  cancelDuringACheck(Way::kEndRun, 4);
  EXPECT_FALSE(window.isVisible());
}

TEST_P(SettingsDialogTest, BadEntriesAreTriedAsTheyStandAndTheFailedTestConnectionStartsNoReconnect) {
  struct Case {
    const char* name;
    std::string server;
    std::string port;
    uint32_t message;
  };
  const Case cases[] = {
      {"every box empty", "", "", str::kCheckNoSuchHost},
      {"30 characters of punctuation", "!#$%&'()*+,./:;<=>?@[]^_`{|}~\"", "5600", str::kCheckNoSuchHost},
      {"a port that is not a number", "127.0.0.1", "x80", str::kCheckRefused},
  };
  StartServer();
  StoreServerSettings(4, 0);
  CMainDialog& window = OpenWindow();
  auto before = StoredValues();
  before[QStringLiteral("channel_count")] = QStringLiteral("0");
  for (const Case& c : cases) {
    WithSettingsDialog([&](CSettingsDialog& dialog) {
      for (int id : {L::kIdUserName, L::kIdPassword, L::kIdRecordName}) {
        TypeInto(dialog, id, "");
      }
      TypeInto(dialog, L::kIdServer, c.server);
      TypeInto(dialog, L::kIdPort, c.port);
      ASSERT_EQ(Control<QComboBox>(dialog, L::kIdServer)->currentText().toStdString(), c.server) << c.name;
      // The test connection fails at once (status 134 on the main window), and so does the check,
      // saying why. A test login reports no lost link, so the main window does not reconnect with
      // its stored settings, whose login would pass for the check's.
      const QStringList texts = CheckAndAnswer(dialog, 1);
      ASSERT_EQ(texts.size(), 1) << c.name;
      EXPECT_EQ(texts[0], Text(c.message)) << c.name;
      EXPECT_EQ(window.StatusText(), Text(str::kConnectFailed)) << c.name;
      m_session->ProcessFor(100);  // that no start comes can only be waited for, briefly
      EXPECT_EQ(window.Session().StartsMade(), 0u) << c.name;
      EXPECT_EQ(m_server->CountEvents("connection from"), 0) << c.name;
      EXPECT_EQ(window.Session().Reconnect().attemptsLeft, ReconnectPolicy::kBudget) << c.name;
      EXPECT_FALSE(dialog.IsChecking()) << c.name;
      ASSERT_TRUE(ClickControl(dialog, L::kIdCancel));
    });
    EXPECT_EQ(StoredValues(), before) << c.name;
  }
}

TEST_P(SettingsDialogTest, APortAboveTheSixteenBitsReachesTheServerAtItsLowBitsAndIsStoredAsTyped) {
  StartServer();
  OpenWindow();
  const uint32_t typed = 65536u + m_server->Port();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    TypeInto(dialog, L::kIdServer, "127.0.0.1");
    TypeInto(dialog, L::kIdPort, std::to_string(typed) + "x");
    TypeInto(dialog, L::kIdUserName, "demo");
    TypeInto(dialog, L::kIdPassword, "demo");
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  EXPECT_EQ(StoredDword(reg::kPort), typed);
  EXPECT_EQ(StoredText(reg::kPortList), QString::number(typed) + QStringLiteral("x;"));
  EXPECT_EQ(StoredDword(reg::kChannelCount), 4u);
  EXPECT_EQ(StoredDword(reg::kDefaultChannel), 0u);
}

TEST_P(SettingsDialogTest, APasswordThatCannotBeStoredIsToldAndKeepsTheDialogOpen) {
  StartServer();
  StoreServerSettings(4, 0);
  // No key can be made where the password key belongs.
  const QString keyPath = QString::fromStdString(m_config.Path() + "/velmora/password.key");
  ASSERT_TRUE(QDir().mkpath(keyPath));
  CMainDialog& window = OpenWindow();
  const auto before = StoredValues();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    const QStringList texts = CheckAndAnswer(dialog, 1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], Text(str::kSettingsNotStored));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());
    EXPECT_EQ(StoredValues(), before);

    // Once a key can be made, the same check stores everything.
    ASSERT_TRUE(QDir(keyPath).removeRecursively());
    EXPECT_TRUE(CheckAndAnswer(dialog, 0).isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  QString password;
  EXPECT_TRUE(ReadRegPassword(reg::kSettingsKey, reg::kPassword, password));
  EXPECT_EQ(password, QStringLiteral("demo"));
  EXPECT_TRUE(StoredValues()[QStringLiteral("password")].startsWith(QLatin1String("sbx1:")));
  EXPECT_EQ(window.ChannelList().count(), 4);
}

// A settings file, or a folder of it, that cannot be written: the server accepts the settings, the
// dialog says they could not be stored and stays open, nothing of them is stored, and the running
// viewer goes on with what the file holds (none of the refused values lingers in the process).
TEST_P(SettingsDialogTest, SettingsThatCannotBeWrittenAreToldNotStoredAndNotUsed) {
  StartServer();
  StoreServerSettings(4, 0);
  agentsim::Options six;
  six.channels = 6;
  auto other = StartOtherServer(six);
  // The key for the password exists: only the settings file refuses.
  ASSERT_TRUE(PasswordProtection::ForCurrentUser().Protect(QStringLiteral("x")).has_value());
  CMainDialog& window = OpenWindow();
  const auto before = StoredValues();
  const QByteArray file = FileBytes(SettingsPath());
  struct Case {
    const char* name;
    std::string path;
    mode_t refusing;
    mode_t writable;
  };
  const Case cases[] = {
      {"the file is read-only", SettingsPath(), 0400, 0600},
      {"its folder is read-only", m_config.Path() + "/velmora", 0500, 0700},
  };
  for (const Case& c : cases) {
    WithSettingsDialog([&](CSettingsDialog& dialog) {
      TypeInto(dialog, L::kIdPort, std::to_string(other->Port()));
      TypeInto(dialog, L::kIdUserName, "demo");
      UnprivilegedFiles asUser(m_config.Path());
      ASSERT_TRUE(asUser.Ready()) << c.name;
      ASSERT_EQ(::chmod(c.path.c_str(), c.refusing), 0) << c.name;
      const QStringList texts = CheckAndAnswer(dialog, 1);
      ASSERT_EQ(texts.size(), 1) << c.name;
      EXPECT_EQ(texts[0], Text(str::kSettingsNotStored)) << c.name;
      EXPECT_TRUE(dialog.isVisible()) << c.name;
      EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled()) << c.name;
      EXPECT_EQ(FileBytes(SettingsPath()), file) << c.name;
      // What this process reads is what the file holds.
      EXPECT_EQ(StoredDword(reg::kPort), m_server->Port()) << c.name;
      EXPECT_EQ(StoredDword(reg::kChannelCount), 4u) << c.name;
      EXPECT_EQ(StoredText(reg::kServerList), QStringLiteral("<absent>")) << c.name;
      ASSERT_EQ(::chmod(c.path.c_str(), c.writable), 0) << c.name;
    });
    EXPECT_EQ(StoredValues(), before) << c.name;
    EXPECT_EQ(other->CountEvents("login user=demo channel=0 accepted"), &c - cases + 1) << c.name;
  }
  // The main window connects with the settings on disk: to the stored server, not the one tested.
  EXPECT_GE(ConnectAndWaitForPicture(), 0);
  EXPECT_EQ(m_server->CountEvents("login user=demo channel=0 accepted"), 1);
  EXPECT_EQ(other->CountEvents("login user=demo"), 2);
  EXPECT_EQ(window.ChannelList().count(), 4);
}

// --- Server records ------------------------------------------------------------------------------

TEST_P(SettingsDialogTest, ARecordIsSavedListedChosenAndRemovedWithNamesThatNeedEscaping) {
  TempDir program;  // record.xml goes beside the program
  const std::string recordPath = program.Path() + "/record.xml";
  OpenWindow(QString::fromStdString(program.Path()));
  const std::string name = "Depot & <North> \"A\"";
  const std::string server = "cam.example&<x>";
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    EXPECT_EQ(dialog.RecordFilePath().toStdString(), recordPath);
    TypeInto(dialog, L::kIdServer, server);
    TypeInto(dialog, L::kIdPort, "5600");
    TypeInto(dialog, L::kIdUserName, "op\"1'");
    TypeInto(dialog, L::kIdPassword, "pw<&>");
    ChooseItem(dialog, L::kIdChannelCount, 3);
    TypeInto(dialog, L::kIdRecordName, name);
    // A name in Chinese characters as the input method hands it to the box.
    auto* recordName = Control<QLineEdit>(dialog, L::kIdRecordName);
    recordName->insert(QStringLiteral(" 仓库"));
    const QString fullName = QString::fromStdString(name) + QStringLiteral(" 仓库");
    ASSERT_EQ(recordName->text(), fullName);

    QString saved;
    AnswerNextMessageBox("Return", &saved);
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !saved.isEmpty(); }));
    EXPECT_EQ(saved, Text(str::kRecordSaved));
    EXPECT_FALSE(Control<QCheckBox>(dialog, L::kIdSaveRecord)->isChecked());
    EXPECT_EQ(recordName->text(), fullName);
    const QByteArray file = FileBytes(recordPath);
    EXPECT_TRUE(file.contains("<Name>Depot &amp; &lt;North&gt; \"A\" \xE4\xBB\x93\xE5\xBA\x93</Name>"))
        << file.constData();
    EXPECT_TRUE(file.contains("<Server>cam.example&amp;&lt;x&gt;</Server>"));
    EXPECT_TRUE(file.contains("<Password>sbx1:"));
    EXPECT_FALSE(file.contains("pw&lt;"));

    // Saved again without a name: under the key server:port.
    TypeInto(dialog, L::kIdRecordName, "");
    AnswerNextMessageBox("Return", &saved);
    saved.clear();
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !saved.isEmpty(); }));
    const QString key = QString::fromStdString(server) + QStringLiteral(":5600");
    EXPECT_EQ(RecordFile(QString::fromStdString(recordPath)).ListRecordNames(), (QStringList{fullName, key}));

    // The list drops down with the names; choosing one fills the boxes and clears the record name.
    TypeInto(dialog, L::kIdServer, "other");
    TypeInto(dialog, L::kIdPassword, "");
    ChooseItem(dialog, L::kIdChannelCount, 0);
    TypeInto(dialog, L::kIdRecordName, "typed");
    ChooseItem(dialog, L::kIdRecords, 0);
    EXPECT_EQ(ItemsOf(*Control<QComboBox>(dialog, L::kIdRecords)), (QStringList{fullName, key}));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdServer)->currentText().toStdString(), server);
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdUserName)->currentText(), QStringLiteral("op\"1'"));
    EXPECT_EQ(Control<QLineEdit>(dialog, L::kIdPassword)->text(), QStringLiteral("pw<&>"));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdPort)->currentText(), QStringLiteral("5600"));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdChannelCount)->currentText(), QStringLiteral("16"));
    EXPECT_EQ(ItemsOf(*Control<QComboBox>(dialog, L::kIdDefaultChannel)), Numbers(16));
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdDefaultChannel)->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(recordName->text().isEmpty());

    // Saving under an existing name asks (the application's name, Yes and No): No keeps it, Yes
    // removes it and stores nothing new.
    recordName->setText(fullName);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QMessageBox::StandardButtons buttons;
    auto* inspect = new QTimer(&dialog);
    QObject::connect(inspect, &QTimer::timeout, [&, inspect] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        icon = box->icon();
        caption = box->windowTitle();
        buttons = box->standardButtons();
        inspect->stop();
      }
    });
    inspect->start(5);
    QString question;
    AnswerNextMessageBox("Escape", &question);
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !question.isEmpty(); }));
    m_session->ProcessFor(100);  // that no message follows the No can only be waited for, briefly
    EXPECT_EQ(question, Text(str::kRecordExists));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(caption, QStringLiteral("Corvina Player"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);  // no message after No
    EXPECT_EQ(RecordFile(QString::fromStdString(recordPath)).ListRecordNames().size(), 2);

    QStringList answers;
    AnswerMessageBoxes({"Return", "Return"}, [&answers](const QString& text) { answers << text; });
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (QStringList{Text(str::kRecordExists), Text(str::kRecordRemoved)}));
    EXPECT_EQ(RecordFile(QString::fromStdString(recordPath)).ListRecordNames(), (QStringList{key}));
    // The record box had shown the removed record since it was chosen: it shows none now.
    EXPECT_TRUE(Control<QComboBox>(dialog, L::kIdRecords)->currentText().isEmpty())
        << Control<QComboBox>(dialog, L::kIdRecords)->currentText().toStdString();
    EXPECT_FALSE(Control<QCheckBox>(dialog, L::kIdSaveRecord)->isChecked());
  });
}

TEST_P(SettingsDialogTest, AMalformedRecordFileListsNothingAndIsNeverOverwritten) {
  TempDir program;
  const std::string recordPath = program.Path() + "/record.xml";
  auto writeRecordFile = [&](const QByteArray& bytes) {
    QFile file(QString::fromStdString(recordPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  const QByteArray malformed = "<Tarnwick><Record><Name>Kept</Name></Record";
  writeRecordFile("<Tarnwick><Record><Name>Kept</Name></Record></Tarnwick>");
  OpenWindow(QString::fromStdString(program.Path()));
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    auto* records = Control<QComboBox>(dialog, L::kIdRecords);
    ChooseItem(dialog, L::kIdRecords, 0);
    EXPECT_EQ(ItemsOf(*records), (QStringList{"Kept"}));

    // The list is refilled at every drop-down: from a malformed file, with nothing.
    writeRecordFile(malformed);
    ASSERT_TRUE(ClickControl(dialog, L::kIdRecords));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return records->count() == 0; }));
    m_session->ProcessFor(50);
    if (records->view()->isVisible()) {
      records->hidePopup();
    }

    TypeInto(dialog, L::kIdServer, "cam.example");
    TypeInto(dialog, L::kIdRecordName, "New");
    QString refusal;
    AnswerNextMessageBox("Return", &refusal);
    ASSERT_TRUE(ClickControl(dialog, L::kIdSaveRecord));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !refusal.isEmpty(); }));
    EXPECT_EQ(refusal, Text(str::kRecordNotSaved).arg(QString::fromStdString(recordPath)));
    EXPECT_FALSE(Control<QCheckBox>(dialog, L::kIdSaveRecord)->isChecked());
  });
  EXPECT_EQ(FileBytes(recordPath), malformed);
}

// English and Simplified Chinese, at both device screens.
const ScreenSize kScreensAndLanguages[] = {
    {240, 320, nullptr}, {480, 640, nullptr}, {240, 320, "zh_CN"}, {480, 640, "zh_CN"}};

INSTANTIATE_TEST_SUITE_P(DeviceScreens, SettingsDialogTest, ::testing::ValuesIn(kScreensAndLanguages), ScreenSizeName);

// A server that accepts the login and never answers: 171 once the 30 seconds are over, the dialog
// serving the user meanwhile. Its idle connection is closed after 20 seconds, and that lost link
// must not make the main window reconnect with the stored settings (whose login would then pass
// for the check's). One screen and language: the test waits out the limit.
using SilentServerCheckTest = SettingsDialogTest;

TEST_P(SilentServerCheckTest, GivesUpAfterTheWaitWith171WhileTheDialogStaysResponsive) {
  StartServer();
  StoreServerSettings(4, 0);
  auto silent = StartOtherServer(agentsim::Fault::Mode::kIdle);
  TempDir program;
  CMainDialog& window = OpenWindow(QString::fromStdString(program.Path()));
  auto before = StoredValues();
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    TypeInto(dialog, L::kIdPort, std::to_string(silent->Port()));
    QString result;
    AnswerNextMessageBox("Return", &result);
    ASSERT_TRUE(ClickControl(dialog, L::kIdCheck));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return silent->CountEvents("accepted") == 1; }));
    // Meanwhile the dialog answers: a channel count is chosen.
    ChooseItem(dialog, L::kIdChannelCount, 2);
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdDefaultChannel)->count(), 8);
    EXPECT_TRUE(dialog.IsChecking());
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !result.isEmpty(); }, kSilentCheckMs));
    EXPECT_EQ(result, Text(str::kLoginFailedOrNoAnswer));
    m_session->ProcessFor(50);  // that the dialog stays can only be waited for, briefly
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(Control<QPushButton>(dialog, L::kIdCheck)->isEnabled());
  });
  before[QStringLiteral("channel_count")] = QStringLiteral("0");
  EXPECT_EQ(StoredValues(), before);
  EXPECT_EQ(window.Session().StartsMade(), 0u);
  EXPECT_EQ(m_server->CountEvents("connection from"), 0);
}

INSTANTIATE_TEST_SUITE_P(OneScreen, SilentServerCheckTest, ::testing::Values(ScreenSize{240, 320, nullptr}),
                         ScreenSizeName);

// The narrow label column of the Chinese locales is every zh locale's, whichever language file it
// picks (zh_HK and zh_SG read English); any other locale has the wide one.
using LabelColumnTest = SettingsDialogTest;

TEST_P(LabelColumnTest, IsNarrowForEveryChineseLocaleAndWideForTheOthers) {
  OpenWindow();
  const int w = GetParam().width;
  const bool chinese = QString::fromLatin1(GetParam().locale).startsWith(QLatin1String("zh"));
  WithSettingsDialog([&](CSettingsDialog& dialog) {
    const L& layout = dialog.Layout();
    EXPECT_EQ(layout.m, chinese ? 7 * w / 20 : 4 * w / 10);
    for (int id = L::kIdLabelFirst; id <= L::kIdLabelLast; ++id) {
      EXPECT_EQ(Control<QLabel>(dialog, id)->geometry().right() + 1, layout.m - layout.d) << id;
    }
    EXPECT_EQ(Control<QComboBox>(dialog, L::kIdServer)->geometry().left(), layout.m + layout.d);
  });
}

INSTANTIATE_TEST_SUITE_P(Locales, LabelColumnTest,
                         ::testing::Values(ScreenSize{240, 320, "zh_HK"}, ScreenSize{480, 640, "zh_SG"},
                                           ScreenSize{240, 320, "zh_TW"}, ScreenSize{480, 640, "fr_FR"}),
                         ScreenSizeName);

}  // namespace
