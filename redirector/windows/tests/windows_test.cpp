/*
 * Drives the main window end to end under GoogleTest and Qt Test. Each test builds a Redirector
 * with scripted dialogs over a temporary home folder, opens a TFormMain on it and works it through
 * menus, the tray, the tree and the inspector, checking widgets, dialog texts, written files and
 * raw bytes. The fixture's helpers fill the creation dialog from a zero-delay timer, select tree
 * nodes by their code, and edit inspector cells the way a user would, through clicks, typed text
 * and Enter. Each virtual port is reached as COM<n> in a second temporary folder named in
 * TARV_COM_DIR, which the tests open and configure with termios. The last test starts the built
 * program as its own process and ends it with SIGTERM.
 */
#include "platform/qt/testing/qt_print.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "platform/ini_file.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/read_file.h"
#include "platform/testing/process_usage.h"
#include "redirector/core/redirector.h"
#include "redirector/windows/main_form.h"

namespace tarv::telvo {
namespace {

// Returns raw bytes with no decoding, so a saved list can be compared with Utf8ToCp1251 of the
// expected text.
std::string ReadBytes(const QString& path) {
  std::string text;
  platform::ReadWholeFile(path.toStdString(), text);
  return text;
}

class TelvoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both temporary folders must exist. TARV_COM_DIR is set before Start creates any Redirector,
    // so the ports of every test are looked up under com_.
    ASSERT_TRUE(home_.isValid() && com_.isValid());
    qputenv("TARV_COM_DIR", com_.path().toUtf8());
  }
  // Some tests also call End themselves before starting again; resetting pointers that are already
  // empty does nothing.
  void TearDown() override { End(); }

  // May run several times in one test; each run reads the settings and lists that the previous End
  // left in the same home folder.
  void Start() {
    core_ = std::make_unique<Redirector>(dialogs_, home_.path());
    window_ = std::make_unique<TFormMain>(*core_);
    window_->show();
  }
  void End() {
    // The window goes first, then the core it was constructed on, the reverse of Start.
    window_.reset();
    core_.reset();
  }
  QString Home(const QString& name) const { return home_.path() + "/" + name; }
  QString ComLink(int com) const { return com_.path() + QString("/COM%1").arg(com); }

  // The add command with the creation dialog filled by fill and confirmed.
  bool AddPort(int com, const std::function<void(TFormCreatePort&)>& fill = {}) {
    TFormCreatePort& d = window_->FormCreatePort();
    // The lambda runs from the zero-delay timer once the menu command below has started the
    // dialog's event loop, so it fills a dialog that is already up. It sets the COM number first,
    // then runs the caller's fill, which may override any field, then confirms.
    QTimer::singleShot(0, &d, [&d, com, fill] {
      d.COMPort()->setValue(com);
      if (fill) fill(d);
      d.OkBtn()->click();
    });
    const int before = core_->Count();
    window_->MenuItem("Порт", "Создать порт")->trigger();
    // Success means exactly one more port in the core; a dialog that is refused or cancelled gives
    // false.
    return core_->Count() == before + 1;
  }

  void Select(int code) {
    PortTree* tree = window_->TreeView1();
    tree->setCurrentItem(tree->NodeOf(code));
    // Calls the tree's click handler directly after the current item changes, so the inspector and
    // the buttons follow the selection as on a mouse click.
    window_->TreeView1Click();
  }
  QString Cell(int col, int row) const {
    InspectorModel& m = window_->Inspector();
    // Reads the model's display role, so the check sees what the view would show rather than a
    // helper's result.
    return m.index(row, col).data().toString();
  }
  // A click on the value cell; the editor it opened, or nullptr.
  QWidget* ClickValue(int row) {
    InspectorView* view = window_->ExInspector1();
    const QModelIndex index = view->model()->index(row, 1);
    view->ClickCell(index);
    // If the click rule or the flags refused the edit, the view never enters EditingState and
    // nullptr is returned; otherwise indexWidget gives the open editor.
    return view->IsEditing() ? view->indexWidget(index) : nullptr;
  }
  // Types text into the value cell and confirms with Enter; false when no editor opened.
  bool EditValue(int row, const QString& text) {
    QWidget* editor = ClickValue(row);
    if (!editor) return false;
    if (auto* list = qobject_cast<QComboBox*>(editor)) list->setEditText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits through a queued call
    // The edit counts as done only when the view has left EditingState; an editor that is still
    // open means the Return was not taken.
    return !window_->ExInspector1()->IsEditing();
  }

  QTemporaryDir home_;
  QTemporaryDir com_;
  qtui::ScriptedDialogs dialogs_;
  std::unique_ptr<Redirector> core_;
  std::unique_ptr<TFormMain> window_;
};

TEST_F(TelvoWindows, LayoutCaptionsHintsAndMenus) {
  Start();
  EXPECT_EQ(window_->windowTitle(), "Qor Редиректор виртуальных портов - Telvo");
  const QStringList hints = {"Создать  новый список виртуальных портов", "Загрузить список виртуальных портов",
                             "Сохранить список виртуальных портов", "Запустить редиректор",
                             "Остановить редиректор", "Добавить новый виртуальный порт",
                             "Удалить текущий виртуальный порт", "О программе", "Выход"};
  QStringList names;
  auto* bar = window_->findChild<QToolBar*>("ToolBar1");
  ASSERT_NE(bar, nullptr);
  // Separators are skipped, so the remaining tool buttons' accessible names line up one for one
  // with the hints.
  for (QAction* a : bar->actions())
    if (!a->isSeparator()) names << bar->widgetForAction(a)->accessibleName();
  EXPECT_EQ(names, hints);
  // The tooltip is the first hint with a line break inside it, while the accessible name has none.
  EXPECT_EQ(window_->NewPortsListBtn()->toolTip(), "Создать  новый список \nвиртуальных портов");

  QStringList menus;
  for (QAction* m : window_->menuBar()->actions()) {
    QStringList items;
    // Each menu becomes one string with "-" for a separator, e.g. "Порт: Создать порт|Удалить
    // порт".
    for (QAction* a : m->menu()->actions()) items << (a->isSeparator() ? "-" : a->text());
    menus << m->text() + ": " + items.join("|");
  }
  EXPECT_EQ(menus, QStringList({"Файл: Новый|-|Загрузить|Сохранить|Сохранить как...|-|Выход",
                                "Порт: Создать порт|Удалить порт", "Справка: О программе"}));
  for (QCheckBox* box : {window_->CheckBox1(), window_->Protocol2Log(), window_->ScrollBox()})
    EXPECT_EQ(box->accessibleName(), box->text());
  EXPECT_TRUE(window_->CheckBox1()->isChecked());
  EXPECT_FALSE(window_->Protocol2Log()->isChecked());
  EXPECT_TRUE(window_->ScrollBox()->isChecked());
  EXPECT_TRUE(window_->Memo()->isReadOnly());
  EXPECT_EQ(window_->Label1()->text(), "Проводник");
  EXPECT_TRUE(window_->Label1()->font().bold());
  EXPECT_EQ(window_->Label2()->text(), "Qor Брокер");
  EXPECT_EQ(window_->ExInspector1()->columnWidth(0), 120);
}

TEST_F(TelvoWindows, FirstStartWithoutFilesThenSettingsRestored) {
  Start();
  EXPECT_EQ(core_->Count(), 0);
  EXPECT_FALSE(core_->Running());
  for (QAction* on : {window_->StartBtn(), window_->AddBtn(), window_->NewPortsListBtn(), window_->LoadPortsListBtn(),
                      window_->SavePortsListBtn(), window_->ToolButton13(), window_->ToolButton15()})
    EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
  EXPECT_FALSE(window_->StopBtn()->isEnabled());
  // " " in the second panel marks an unchanged list; after a change it reads "*" (see the close
  // test below).
  EXPECT_EQ(window_->StatusPanel(1), " ");
  EXPECT_EQ(window_->TreeView1()->topLevelItemCount(), 2);
  EXPECT_EQ(window_->TreeView1()->topLevelItem(0)->text(0), "Qor Брокер");
  EXPECT_EQ(window_->TreeView1()->topLevelItem(1)->text(0), "Виртуальные порты");

  window_->ScrollBox()->setChecked(false);
  window_->CheckBox1()->setChecked(false);
  core_->SetOpenFileName("Other.VPL");
  // A single answer is enough: the list is unchanged, so only the exit question is asked.
  dialogs_.Answer({true});
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  End();

  EXPECT_TRUE(QFile::exists(Home("Telvo.VID")));
  EXPECT_TRUE(QFile::exists(Home("Telvo.VIP")));
  // With no known IDs or addresses, both files are still written, empty.
  EXPECT_EQ(ReadBytes(Home("Telvo.VID")), "");
  EXPECT_EQ(ReadBytes(Home("Telvo.VIP")), "");
  platform::IniFile ini;
  ASSERT_EQ(ini.Load(Home("Telvo.ini").toStdString()), 0);
  // The FormMain section holds these six keys in this order. Protocol2Log_Enabled is "False"
  // because clearing CheckBox1 above disables that box, as the work-log test shows.
  EXPECT_EQ(ini.Keys("FormMain"),
            (std::vector<std::string>{"OpenDialog1_FileName", "SaveDialog1_FileName", "Protocol2Log_Checked",
                                      "CheckBox1_Checked", "Protocol2Log_Enabled", "ScrollBox_Checked"}));
  EXPECT_EQ(ini.ReadString("FormMain", "OpenDialog1_FileName"), "Other.VPL");
  EXPECT_EQ(ini.ReadString("FormMain", "Protocol2Log_Enabled"), "False");

  Start();
  EXPECT_EQ(core_->OpenFileName(), "Other.VPL");
  EXPECT_FALSE(window_->ScrollBox()->isChecked());
  EXPECT_FALSE(window_->CheckBox1()->isChecked());
  EXPECT_FALSE(window_->Protocol2Log()->isChecked());
  EXPECT_FALSE(window_->Protocol2Log()->isEnabled());
}

TEST_F(TelvoWindows, CloseWithChangedListSavesWhenAnsweredYesTwice) {
  Start();
  ASSERT_TRUE(AddPort(7, [](TFormCreatePort& d) {
    d.hardware_id()->setValue(5);
    d.TARVPort()->setCurrentIndex(3);
    d.BautRate()->setCurrentIndex(6);
    d.CommentEdt()->setText("Счётчик");
  }));
  EXPECT_EQ(window_->StatusPanel(1), "*");
  // Two yes answers: one for the exit question, then one for the save question that a modified
  // list adds.
  dialogs_.Answer({true, true});
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(dialogs_.shown(), QStringList({"question: Вы действительно хотите завершить работу приложения?",
                                           "question: Были произведены изменения, Сохранить?"}));
  EXPECT_EQ(ReadBytes(Home("Telvo.VPL")),
            platform::Utf8ToCp1251("[Broker]\r\nVPCount=1\r\nIP=127.0.0.1\r\nPort=10002\r\n\r\n[VPort1]\r\n"
                                   "Name=COM7\r\nhardware_id=5\r\nTARVPort=3\r\nBaudRate=6\r\nIsBroker=1\r\n"
                                   "IP=192.168.0.102\r\nComment=Счётчик\r\nPort=10001\r\n"));
}

TEST_F(TelvoWindows, CloseStaysOpenWhenTheSaveFails) {
  Start();
  ASSERT_TRUE(AddPort(7));
  ASSERT_TRUE(QDir(home_.path()).mkdir("Telvo.VPL"));  // a folder in the file's place: the write fails
  dialogs_.Answer({true, true});
  window_->close();
  // A failed save keeps the window open and the list marked "*", and the error box is the last
  // dialog shown.
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->StatusPanel(1), "*");
  EXPECT_TRUE(dialogs_.shown().last().startsWith("error: ")) << dialogs_.shown().join('\n').toStdString();

  dialogs_.Clear();
  // This time the exit question is declined, so no save is attempted and only that one dialog
  // appears.
  dialogs_.Answer({false});
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(dialogs_.shown().size(), 1);
}

TEST_F(TelvoWindows, ExitMenuAndTrayCloseAskFirst) {
  Start();
  // The menu item, the tool button and the tray's close item all ask the same question, and a "no"
  // keeps the window open.
  for (QAction* exit : {window_->MenuItem("Файл", "Выход"), window_->ToolButton15(), window_->Tray().mClose()}) {
    dialogs_.Clear();
    dialogs_.Answer({false});
    exit->trigger();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(dialogs_.shown(), QStringList{"question: Вы действительно хотите завершить работу приложения?"});
  }
  QSignalSpy closed(window_.get(), &TFormMain::Closed);
  dialogs_.Answer({true});
  window_->MenuItem("Файл", "Выход")->trigger();
  EXPECT_FALSE(window_->isVisible());
  // A confirmed exit hides the window and emits Closed exactly once.
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(TelvoWindows, TrayCloseEndsAHiddenWindow) {
  Start();
  // The window is hidden through the tray toggle. A close from the tray still asks and still emits
  // Closed, even though the window is not visible.
  window_->ToggleMainWindow();
  ASSERT_FALSE(window_->isVisible());
  QSignalSpy closed(window_.get(), &TFormMain::Closed);
  dialogs_.Answer({true});
  window_->Tray().mClose()->trigger();
  EXPECT_EQ(dialogs_.shown(), QStringList{"question: Вы действительно хотите завершить работу приложения?"});
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(TelvoWindows, ActivationKeepsTheWindowAndOnlyTheTrayToggles) {
  Start();
  QEvent activate(QEvent::WindowActivate);
  // Activation events must leave the window as it is; only the tray icon hides it.
  QApplication::sendEvent(window_.get(), &activate);
  window_->activateWindow();
  QApplication::processEvents();
  EXPECT_TRUE(window_->isVisible());

  QSystemTrayIcon& icon = window_->Tray().RxTrayIcon1();
  EXPECT_EQ(icon.toolTip(), "Редиректор виртуальных портов");
  ASSERT_NE(icon.contextMenu(), nullptr);
  ASSERT_EQ(icon.contextMenu()->actions().size(), 1);
  EXPECT_EQ(icon.contextMenu()->actions()[0]->text(), "Закрыть");
  // Emits activated directly. Trigger hides the visible window, and Context leaves the hidden
  // window hidden.
  emit icon.activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(window_->isVisible());
  emit icon.activated(QSystemTrayIcon::Context);
  EXPECT_FALSE(window_->isVisible());
  window_->ToggleMainWindow();
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(TelvoWindows, TrayAnimatesWhileRunning) {
  Start();
  ASSERT_TRUE(AddPort(7));
  EXPECT_FALSE(window_->Tray().Animated());
  window_->StartBtn()->trigger();
  ASSERT_TRUE(core_->Running());
  EXPECT_TRUE(window_->Tray().Animated());
  // NextImage moves the frame from 0 to 1; stopping the redirector ends the animation and puts the
  // frame back to 0.
  window_->Tray().NextImage();
  EXPECT_EQ(window_->Tray().ImageIndex(), 1);
  // While running, start, add, delete, new and load are disabled on the toolbar. The File and Port
  // menu items stay enabled, as the delete test checks.
  for (QAction* off : {window_->StartBtn(), window_->AddBtn(), window_->DelBtn(), window_->NewPortsListBtn(),
                       window_->LoadPortsListBtn()})
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  EXPECT_TRUE(window_->StopBtn()->isEnabled());
  dialogs_.Answer({true});
  // Stopping asks for a confirmation first, hence the yes answer above.
  window_->StopBtn()->trigger();
  EXPECT_FALSE(core_->Running());
  EXPECT_FALSE(window_->Tray().Animated());
  EXPECT_EQ(window_->Tray().ImageIndex(), 0);
}

TEST_F(TelvoWindows, WorkLogSwitchesAndStatusPanel) {
  Start();
  window_->Protocol2Log()->setChecked(true);
  EXPECT_TRUE(core_->ExchangeLog());
  // Clearing CheckBox1 clears and disables Protocol2Log and turns off the core's exchange log in
  // one step.
  window_->CheckBox1()->setChecked(false);
  EXPECT_FALSE(window_->Protocol2Log()->isChecked());
  EXPECT_FALSE(window_->Protocol2Log()->isEnabled());
  EXPECT_FALSE(core_->ExchangeLog());
  const int lines = window_->Memo()->blockCount();
  window_->AddLog("проверка");
  EXPECT_EQ(window_->StatusPanel(0), "проверка");
  // With CheckBox1 off, AddLog still updates status panel 0 but adds no line to the memo.
  EXPECT_EQ(window_->Memo()->blockCount(), lines);
  window_->CheckBox1()->setChecked(true);
  EXPECT_TRUE(window_->Protocol2Log()->isEnabled());
  EXPECT_FALSE(window_->Protocol2Log()->isChecked());
  window_->AddLog("снова");
  EXPECT_TRUE(window_->Memo()->document()->lastBlock().text().endsWith(" - снова"));
  // Each line reads "hh:mm:ss - text". Its length is compared with a fixed sample, so the actual
  // time of day does not matter.
  EXPECT_EQ(window_->Memo()->document()->lastBlock().text().size(), QString("00:00:00 - снова").size());
}

TEST_F(TelvoWindows, ScrollingOffKeepsTheView) {
  Start();
  for (int i = 0; i < 300; ++i) window_->AddLog(QString("строка %1").arg(i));
  QScrollBar* bar = window_->Memo()->verticalScrollBar();
  // 300 lines are enough to need a scroll bar. With ScrollBox on, every AddLog moves the bar to
  // the bottom; with it off, the position the user chose (10) is kept.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  window_->ScrollBox()->setChecked(false);
  bar->setValue(10);
  window_->AddLog("ещё");
  EXPECT_EQ(bar->value(), 10);
  window_->ScrollBox()->setChecked(true);
  window_->AddLog("последняя");
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TelvoWindows, MemoKeepsItsBoundNewestLast) {
  Start();
  // Writes 2500 lines beyond the bound. The memo keeps exactly kMaxLines and drops the oldest, so
  // the first line kept is n(total - kMaxLines), i.e. "n2500", and the last is n(total - 1).
  const int total = MemoLog::kMaxLines + 2500;
  for (int i = 0; i < total; ++i) window_->AddLog(QString("n%1").arg(i));
  QTextDocument* doc = window_->Memo()->document();
  EXPECT_EQ(doc->blockCount(), MemoLog::kMaxLines);
  EXPECT_TRUE(doc->lastBlock().text().endsWith(QString(" - n%1").arg(total - 1)));
  EXPECT_TRUE(doc->firstBlock().text().endsWith(QString(" - n%1").arg(total - MemoLog::kMaxLines)));
  EXPECT_EQ(window_->StatusPanel(0), QString("n%1").arg(total - 1));
}

TEST_F(TelvoWindows, InspectorRowsOfEachNode) {
  Start();
  ASSERT_TRUE(AddPort(7, [](TFormCreatePort& d) {
    d.hardware_id()->setValue(123456789);
    d.TARVPort()->setCurrentIndex(-1);
    d.BautRate()->setCurrentIndex(-1);
    d.CommentEdt()->setText("щит");
  }));
  ASSERT_TRUE(AddPort(8, [](TFormCreatePort& d) {
    // Page 1 makes a socket-kind port, whose rows show IP and Порт in place of the ID and the TARV
    // port.
    d.SetTypeVPIndex(1);
    d.hardware_id()->setValue(900000000);
    d.IPAddr()->setText("10.0.0.9");
    d.Port()->setValue(4001);
    d.BautRate()->setCurrentIndex(6);
    // An empty comment gives the bare node text "COM8"; a comment is appended after a space, e.g.
    // "COM7 щит".
    d.CommentEdt()->clear();
  }));
  PortTree* tree = window_->TreeView1();
  QTreeWidgetItem* ports = tree->topLevelItem(1);
  ASSERT_EQ(ports->childCount(), 2);
  EXPECT_EQ(ports->child(0)->text(0), "COM7 щит");
  EXPECT_EQ(ports->child(1)->text(0), "COM8");
  // The image index is taken by node code: 2 (the broker-kind port) gives 1, and 3 (the
  // socket-kind port) gives 2.
  EXPECT_EQ(PortTree::TreeView1GetImageIndex(2, core_->Items()), 1);
  EXPECT_EQ(PortTree::TreeView1GetImageIndex(3, core_->Items()), 2);

  const auto rows = [this] {
    QStringList r;
    for (int row = 0; row < window_->Inspector().rowCount(); ++row) r << Cell(0, row) + "=" + Cell(1, row);
    return r;
  };
  Select(kBrokerNode);
  EXPECT_EQ(window_->Label2()->text(), "Qor Брокер");
  // The broker node has 3 rows, the ports node 1 and each port 9, each read here as "name=value".
  EXPECT_EQ(rows(), QStringList({"IP=127.0.0.1", "Порт=10002", "Подключений=0"}));
  Select(kPortsNode);
  EXPECT_EQ(window_->Label2()->text(), "Порты");
  EXPECT_EQ(rows(), QStringList({"Количество портов=2"}));
  Select(2);
  EXPECT_EQ(window_->Label2()->text(), "Виртуальный порт");
  EXPECT_EQ(rows(), QStringList({"Виртуальный порт=COM7", "ID TARV5=123456789", "Порт TARV5=Неопределенный порт",
                                 "В сеть,байт=0", "Приложению,байт=0", "Скорость=!????",
                                 "Состояние=Закрыт  OV 0/0 ", "Брокер=Отключен", "Комментарий=щит"}));
  EXPECT_EQ(core_->Item(0).TARVPort, 255);
  EXPECT_EQ(core_->Item(0).BaudRate, 255);
  Select(3);
  EXPECT_EQ(rows(), QStringList({"Виртуальный порт=COM8", "IP=10.0.0.9", "Порт=4001", "В сеть,байт=0",
                                 "Приложению,байт=0", "Скорость= 115K", "Состояние=Закрыт  OV 0/0 ",
                                 "Брокер=Отключен", "Комментарий="}));
  // Delete is enabled only while a port node is selected.
  EXPECT_TRUE(window_->DelBtn()->isEnabled());
  EXPECT_TRUE(window_->MenuItem("Порт", "Удалить порт")->isEnabled());
  Select(kPortsNode);
  EXPECT_FALSE(window_->DelBtn()->isEnabled());
  EXPECT_FALSE(window_->MenuItem("Порт", "Удалить порт")->isEnabled());
}

TEST_F(TelvoWindows, InspectorEditsOfABrokerKindPort) {
  Start();
  ASSERT_TRUE(AddPort(7, [](TFormCreatePort& d) {
    d.hardware_id()->setValue(42);
    d.TARVPort()->setCurrentIndex(0);
    d.BautRate()->setCurrentIndex(2);
  }));
  core_->SetModified(false);
  Select(2);

  struct Case {
    int row;
    QString text;
    QString shown;  // the value cell afterwards
  };
  // Row 2 (TARV port) matches names without regard to case or surrounding spaces: " rs232 "
  // becomes RS232, and "RS-485" matches nothing, so RS232 stays. Row 1 (ID) passes over "abc"
  // silently, refuses "-1" and "1000000000" with an error, and takes "77". Row 5 shows " 9600"
  // after "14400" and takes "57600". Row 8 accepts an empty comment.
  const Case cases[] = {
      {2, "console", "CONSOLE"}, {2, " rs232 ", "RS232"}, {2, "RS-485", "RS232"},
      {1, "abc", "42"},          {1, "-1", "42"},         {1, "1000000000", "42"},
      {1, "77", "77"},           {5, "14400", " 9600"},   {5, "57600", "57600"},
      {8, "", ""},
  };
  dialogs_.Clear();
  for (const Case& c : cases) {
    // The flag is cleared before each case, so the "*" checked after it comes from that one edit;
    // every case, taken or not, ends with the list marked modified.
    core_->SetModified(false);
    ASSERT_TRUE(EditValue(c.row, c.text)) << c.text.toStdString();
    EXPECT_EQ(Cell(1, c.row), c.shown) << c.text.toStdString();
    EXPECT_EQ(window_->StatusPanel(1), "*") << c.text.toStdString();
  }
  // The creation dialog's range for an ID, refused as such; a text that is no number is passed over.
  EXPECT_EQ(dialogs_.shown(), QStringList({"error: '-1' не является допустимым идентификатором (0-999999999)",
                                           "error: '1000000000' не является допустимым идентификатором (0-999999999)"}));
  // Index 1 is RS232 in the device-port pick list, whose order is checked below.
  EXPECT_EQ(core_->Item(0).TARVPort, 1);
  EXPECT_EQ(core_->Item(0).hardware_id, 77u);
  EXPECT_EQ(core_->Item(0).BaudRate, 5);
  // The rate a program sets is the port's from then on, as the inspector shows.
  const int program = open(ComLink(7).toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(program, 0);
  termios t{};
  tcgetattr(program, &t);
  cfsetspeed(&t, B115200);
  tcsetattr(program, TCSANOW, &t);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(1, 5) == " 115K"; }, 2000));
  close(program);
  // Known IDs hold the created 42 and the edited 77, in that order; refused texts are not added,
  // and the settings window shows both.
  EXPECT_EQ(core_->Known().Ids(), QStringList({"42", "77"}));
  EXPECT_EQ(window_->SettingsForm().ID_ListBox()->count(), 2);
  // Clearing the comment leaves the node text "COM7 " with its space until the tree is rebuilt,
  // which removes it.
  EXPECT_EQ(window_->TreeView1()->NodeOf(2)->text(0), "COM7 ");
  window_->RebuildTree();
  EXPECT_EQ(window_->TreeView1()->NodeOf(2)->text(0), "COM7");

  // Pick lists: the known IDs for row 1, the device ports for row 2; no editor for the counters.
  auto* ids = qobject_cast<QComboBox*>(ClickValue(1));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->count(), 2);
  EXPECT_EQ(ids->itemText(1), "77");
  QTest::keyClick(ids, Qt::Key_Escape);
  auto* devices = qobject_cast<QComboBox*>(ClickValue(2));
  ASSERT_NE(devices, nullptr);
  QStringList items;
  for (int i = 0; i < devices->count(); ++i) items << devices->itemText(i);
  EXPECT_EQ(items, QStringList({"RS485", "RS232", "ETHERNET", "CONSOLE"}));
  QTest::keyClick(devices, Qt::Key_Escape);
  // The name, both byte counters, the state and the broker link open no editor.
  for (int row : {0, 3, 4, 6, 7}) EXPECT_EQ(ClickValue(row), nullptr) << row;
}

TEST_F(TelvoWindows, InspectorEditsOfASocketKindPortAndRefusedPorts) {
  Start();
  ASSERT_TRUE(AddPort(8, [](TFormCreatePort& d) { d.SetTypeVPIndex(1); }));
  Select(2);
  // On a socket-kind port, row 1 (IP) uses a pick list and row 2 (port) a line edit; each is
  // closed with Escape before the real edit.
  EXPECT_TRUE(qobject_cast<QComboBox*>(ClickValue(1)) != nullptr);
  QTest::keyClick(window_->ExInspector1()->indexWidget(window_->Inspector().index(1, 1)), Qt::Key_Escape);
  ASSERT_TRUE(EditValue(1, "10.1.2.3"));
  EXPECT_EQ(core_->Item(0).Target.IP, "10.1.2.3");
  EXPECT_TRUE(qobject_cast<QLineEdit*>(ClickValue(2)) != nullptr);
  QTest::keyClick(window_->ExInspector1()->indexWidget(window_->Inspector().index(2, 1)), Qt::Key_Escape);
  ASSERT_TRUE(EditValue(2, "4002"));
  EXPECT_EQ(Cell(1, 2), "4002");
  dialogs_.Clear();
  // 70000 is outside 1-65535 and is refused with an error, so the cell keeps 4002.
  ASSERT_TRUE(EditValue(2, "70000"));
  EXPECT_EQ(Cell(1, 2), "4002");
  EXPECT_EQ(dialogs_.shown(), QStringList{"error: '70000' не является допустимым портом (1-65535)"});
  // A text that is no number is not reported, and the cell then shows 10001, the creation dialog's
  // default port.
  ASSERT_TRUE(EditValue(2, "port"));
  EXPECT_EQ(Cell(1, 2), "10001");

  Select(kBrokerNode);
  dialogs_.Clear();
  // On the broker node, a text that is no number and both out-of-range ports are each reported,
  // and the broker port stays 10002.
  for (const char* bad : {"abc", "0", "65536"}) {
    ASSERT_TRUE(EditValue(1, bad));
    EXPECT_EQ(core_->Broker().Port, 10002);
  }
  EXPECT_EQ(dialogs_.shown(), QStringList({"error: 'abc' не является целым числом",
                                           "error: '0' не является допустимым портом (1-65535)",
                                           "error: '65536' не является допустимым портом (1-65535)"}));
  ASSERT_TRUE(EditValue(0, "localhost"));
  EXPECT_EQ(core_->Broker().IP, "localhost");
  EXPECT_EQ(ClickValue(2) != nullptr, true);  // "Подключений" takes an edit and changes nothing
  QTest::keyClick(window_->ExInspector1()->indexWidget(window_->Inspector().index(2, 1)), Qt::Key_Escape);
  Select(kPortsNode);
  // The single row of the ports node takes no edit.
  EXPECT_EQ(ClickValue(0), nullptr);
}

TEST_F(TelvoWindows, TextsOutsideWindows1251AreRefusedWhereEnteredAndNothingIsWritten) {
  const auto refusal = [](const QString& text) {
    // The expected error quotes the whole rejected text and names the offending character with its
    // code point.
    return "error: Текст \"" + text + "\" не принят: символы \"ä\" (U+00E4) нельзя записать в кодировке Windows-1251";
  };
  Start();
  // The creation dialog's comment, typed.
  ASSERT_TRUE(AddPort(9, [](TFormCreatePort& d) {
    d.CommentEdt()->insert("Zähler");
    QCoreApplication::processEvents();  // the refusal shows once the typing has been handled
    d.CommentEdt()->insert("насос");
  }));
  // The refused "Zähler" leaves nothing behind, so the stored comment is just the text inserted
  // afterwards.
  EXPECT_EQ(core_->Item(0).Comment, "насос");
  EXPECT_EQ(dialogs_.shown(), QStringList{refusal("Zähler")});
  // The inspector's comment, typed.
  Select(2);
  dialogs_.Clear();
  auto* edit = qobject_cast<QLineEdit*>(ClickValue(8));
  ASSERT_NE(edit, nullptr);
  // The cursor goes to the end and "ä" is typed as a key event, so the refusal quotes the whole
  // text "насосä" and the comment stays as it was.
  edit->end(false);
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString("ä"), Qt::NoModifier);
  QTest::keyClick(edit, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(core_->Item(0).Comment, "насос");
  EXPECT_EQ(dialogs_.shown(), QStringList{refusal("насосä")});
  // A list file's name, which the settings file keeps: neither saved under it nor loaded from it.
  const QString name = Home("Zähler.VPL");
  const QString saved_as = core_->SaveFileName(), opened = core_->OpenFileName();
  dialogs_.Clear();
  dialogs_.ChooseFiles({name});
  window_->MenuItem("Файл", "Сохранить как...")->trigger();
  EXPECT_FALSE(QFile::exists(name));
  EXPECT_TRUE(core_->Modified());
  // A readable list is put under that name by hand, so the load below is refused only because of
  // the name, and the port count stays 1.
  QFile other(name);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("[Broker]\r\nVPCount=0\r\n");
  other.close();
  // This answer is for the question about replacing the existing ports, which comes before the
  // file choice.
  dialogs_.Answer({true});
  dialogs_.ChooseFiles({name});
  window_->MenuItem("Файл", "Загрузить")->trigger();
  EXPECT_EQ(core_->Count(), 1);
  EXPECT_EQ(dialogs_.shown(), QStringList({"save: Сохранение списка виртуальных портов", refusal(name),
                                           "question: Загрузка списка портов удалит существующие виртуальные порты, "
                                           "вы согласны?",
                                           "open: Загрузка списка виртуальных портов", refusal(name)}));
  // Both remembered file names are unchanged after the two refusals.
  EXPECT_EQ(core_->SaveFileName(), saved_as);
  EXPECT_EQ(core_->OpenFileName(), opened);
}

TEST_F(TelvoWindows, DeleteFollowsTheToolButtonAndMenusWorkWhileRunning) {
  Start();
  ASSERT_TRUE(AddPort(7));
  ASSERT_TRUE(AddPort(8));
  Select(3);
  QAction* del = window_->MenuItem("Порт", "Удалить порт");
  ASSERT_TRUE(del->isEnabled());
  dialogs_.Answer({true});
  del->trigger();
  // The confirmation names the port that is about to be deleted.
  EXPECT_EQ(dialogs_.shown().last(), "question: Вы действительно хотите удалить виртуальный порт COM8?");
  ASSERT_EQ(core_->Count(), 1);
  // After a deletion the selection is cleared to kNoNode, the inspector has no rows and both
  // delete controls are disabled.
  EXPECT_EQ(window_->Selection(), kNoNode);
  EXPECT_EQ(window_->Inspector().rowCount(), 0);
  EXPECT_FALSE(del->isEnabled());
  EXPECT_FALSE(window_->DelBtn()->isEnabled());
  EXPECT_EQ(window_->TreeView1()->topLevelItem(1)->childCount(), 1);

  window_->StartBtn()->trigger();
  ASSERT_TRUE(core_->Running());
  // While running, the toolbar's New is disabled, but File > New stays enabled and still removes
  // every port after its confirmation.
  EXPECT_FALSE(window_->NewPortsListBtn()->isEnabled());
  for (const char* item : {"Новый", "Загрузить", "Сохранить", "Сохранить как..."})
    EXPECT_TRUE(window_->MenuItem("Файл", item)->isEnabled()) << item;
  EXPECT_TRUE(window_->MenuItem("Порт", "Создать порт")->isEnabled());
  dialogs_.Answer({true});
  window_->MenuItem("Файл", "Новый")->trigger();
  EXPECT_EQ(dialogs_.shown().last(), "question: Вы точно хотите удалить все порты?");
  EXPECT_EQ(core_->Count(), 0);
  EXPECT_EQ(window_->TreeView1()->topLevelItem(1)->childCount(), 0);
}

TEST_F(TelvoWindows, NoEditorWhileRunning) {
  Start();
  ASSERT_TRUE(AddPort(7));
  window_->StartBtn()->trigger();
  ASSERT_TRUE(core_->Running());
  Select(2);
  // While running, the rows are still shown, but neither a port nor the broker opens an editor;
  // after Stop, editors return.
  EXPECT_EQ(window_->Inspector().rowCount(), 9);
  EXPECT_EQ(ClickValue(1), nullptr);
  Select(kBrokerNode);
  EXPECT_EQ(ClickValue(0), nullptr);
  dialogs_.Answer({true});
  window_->StopBtn()->trigger();
  Select(2);
  EXPECT_NE(ClickValue(1), nullptr);
}

TEST_F(TelvoWindows, RepaintEveryThreeSecondsOnlyWhileRunningAndVisible) {
  Start();
  ASSERT_TRUE(AddPort(7));
  Select(2);
  // Calls the idle handler directly instead of waiting for the 3000 ms timer. A repaint (one
  // dataChanged) happens only while the redirector runs and the window is visible: 0 before Start,
  // 1 after it, and still 1 once the window is hidden.
  EXPECT_EQ(window_->RefreshTimer().interval(), 3000);
  EXPECT_TRUE(window_->RefreshTimer().isActive());
  QSignalSpy repaints(&window_->Inspector(), &QAbstractItemModel::dataChanged);
  window_->ApplicationEvents1Idle();
  EXPECT_EQ(repaints.size(), 0);
  window_->StartBtn()->trigger();
  window_->ApplicationEvents1Idle();
  EXPECT_EQ(repaints.size(), 1);
  window_->ToggleMainWindow();
  window_->ApplicationEvents1Idle();
  EXPECT_EQ(repaints.size(), 1);
}

TEST_F(TelvoWindows, BrokerNodeEditReachesTheNextConnect) {
  QTcpServer first;
  QTcpServer second;
  ASSERT_TRUE(first.listen(QHostAddress::LocalHost));
  ASSERT_TRUE(second.listen(QHostAddress::LocalHost));
  Start();
  Select(kBrokerNode);
  // The broker port is first set to the first server before any port exists, and then to the
  // second after a port is added. Only the second server may get the connection.
  ASSERT_TRUE(EditValue(1, QString::number(first.serverPort())));
  ASSERT_TRUE(AddPort(7, [](TFormCreatePort& d) {
    d.hardware_id()->setValue(1);
    d.TARVPort()->setCurrentIndex(3);
    d.BautRate()->setCurrentIndex(2);
  }));
  Select(kBrokerNode);
  ASSERT_TRUE(EditValue(1, QString::number(second.serverPort())));

  const int fd = ::open(ComLink(7).toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Opening COM7 is followed by a connection to the second server, either at once or within 3 s.
  ASSERT_TRUE(second.waitForNewConnection(0) || QTest::qWaitFor([&] { return second.hasPendingConnections(); }, 3000));
  QTcpSocket* peer = second.nextPendingConnection();
  EXPECT_FALSE(first.hasPendingConnections());
  // Reading goes on until 14 bytes have arrived or 3 s have passed; then the whole frame is
  // compared byte for byte.
  ASSERT_EQ(::write(fd, "AT", 2), 2);
  QByteArray frame;
  (void)QTest::qWaitFor([&] {
    if (peer->bytesAvailable() || peer->waitForReadyRead(10)) frame += peer->readAll();
    return frame.size() >= 14;
  }, 3000);
  EXPECT_EQ(frame.toHex(' '), QByteArray("01 41 01 00 00 00 02 00 03 02 41 54 08 f0"));
  ::close(fd);
}

TEST_F(TelvoWindows, CreationDialogPagesRangesAndKeptValues) {
  Start();
  TFormCreatePort& d = window_->FormCreatePort();
  EXPECT_EQ(d.windowTitle(), "Создание порта");
  // Defaults and ranges: COM 1-255 starting at 2, ID up to 999999999 starting at 1, port 1-65535
  // starting at 10001.
  EXPECT_EQ(d.COMPort()->value(), 2);
  EXPECT_EQ(d.COMPort()->minimum(), 1);
  EXPECT_EQ(d.COMPort()->maximum(), 255);
  EXPECT_EQ(d.hardware_id()->value(), 1);
  EXPECT_EQ(d.hardware_id()->maximum(), 999999999);
  EXPECT_EQ(d.Port()->value(), 10001);
  EXPECT_EQ(d.Port()->minimum(), 1);  // the inspector's rule: port 0 is refused there too
  EXPECT_EQ(d.Port()->maximum(), 65535);
  EXPECT_EQ(d.IPAddr()->text(), "192.168.0.102");
  EXPECT_EQ(d.TypeVPIndex(), 0);
  // ItemIndexByte gives 255 for a combo with no selection, both for the TARV port and for the
  // rate.
  EXPECT_EQ(TFormCreatePort::ItemIndexByte(d.TARVPort()), 255);
  EXPECT_EQ(TFormCreatePort::ItemIndexByte(d.BautRate()), 255);
  EXPECT_FALSE(d.hardware_id()->toolTip().isEmpty());
  EXPECT_EQ(d.Pages()->currentIndex(), 0);
  // The visible page follows TypeVPIndex.
  d.SetTypeVPIndex(1);
  EXPECT_EQ(d.Pages()->currentIndex(), 1);
  for (QWidget* w : std::initializer_list<QWidget*>{d.COMPort(), d.hardware_id(), d.TARVPort(), d.BautRate(),
                                                    d.IPAddr(), d.Port(), d.CommentEdt(), d.OkBtn(), d.CancelBtn()})
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();

  ASSERT_TRUE(AddPort(9, [](TFormCreatePort& f) { f.CommentEdt()->setText("насос"); }));
  // Page 1 gives IsBroker 0. The dialog keeps the last confirmed values for the next creation:
  // page 1, COM 9 and the comment.
  EXPECT_EQ(core_->Item(0).IsBroker, 0);
  EXPECT_EQ(d.TypeVPIndex(), 1);
  EXPECT_EQ(d.Pages()->currentIndex(), 1);
  EXPECT_EQ(d.COMPort()->value(), 9);
  EXPECT_EQ(d.CommentEdt()->text(), "насос");

  // Cancel adds no port.
  QTimer::singleShot(0, &d, [&d] { d.CancelBtn()->click(); });
  window_->AddBtn()->trigger();
  EXPECT_EQ(core_->Count(), 1);
}

TEST_F(TelvoWindows, ProgressWindowShowsAndHidesByItsTimer) {
  Start();
  TPForm& p = window_->PForm();
  EXPECT_EQ(p.MLabel()->text(), "Пожалуйста подождите...");
  EXPECT_TRUE(p.isHidden());
  p.ShowProgress("Загрузка и создание виртуальных портов...");
  EXPECT_FALSE(p.isHidden());
  EXPECT_EQ(p.MLabel()->text(), "Загрузка и создание виртуальных портов...");
  EXPECT_EQ(p.pb()->value(), 0);
  EXPECT_EQ(p.Timer1().interval(), 3000);
  p.SetProgressMax(4);
  p.SetProgressPos(2);
  EXPECT_EQ(p.pb()->value(), 2);
  EXPECT_FALSE(p.Timer1().isActive());
  // When the position reaches the maximum, Timer1 starts at 500 ms instead of 3000, and its tick
  // hides the window and stops the timer.
  p.SetProgressPos(4);
  EXPECT_TRUE(p.Timer1().isActive());
  EXPECT_EQ(p.Timer1().interval(), 500);
  p.Timer1Timer();
  EXPECT_TRUE(p.isHidden());
  EXPECT_FALSE(p.Timer1().isActive());
  // Nothing queued runs inside the progress calls: a load or save goes in one go.
  bool ran = false;
  QMetaObject::invokeMethod(&p, [&ran] { ran = true; }, Qt::QueuedConnection);
  p.ShowProgress("Сохранение списка виртуальных портов...");
  p.SetProgressMax(3);
  p.SetProgressPos(1);
  EXPECT_FALSE(ran);
  // CloseProgress hides the window later through the event loop, within 2 s.
  p.CloseProgress();
  EXPECT_TRUE(QTest::qWaitFor([&] { return p.isHidden(); }, 2000));
}

TEST_F(TelvoWindows, KnownListsWindowAndAbout) {
  {
    QFile vid(Home("Telvo.VID"));
    ASSERT_TRUE(vid.open(QIODevice::WriteOnly));
    // Two CRLF lines give two known IDs. With no VIP file, the address list is empty.
    vid.write("5\r\n12\r\n");
  }
  Start();
  EXPECT_TRUE(window_->SettingsForm().isHidden());
  // A click on the "Проводник" label opens the settings window.
  QTest::mouseClick(window_->Label1(), Qt::LeftButton);
  EXPECT_FALSE(window_->SettingsForm().isHidden());
  EXPECT_EQ(window_->SettingsForm().windowTitle(), "Настройки");
  EXPECT_EQ(window_->SettingsForm().ID_ListBox()->count(), 2);
  EXPECT_EQ(window_->SettingsForm().IP_ListBox()->count(), 0);

  window_->ToolButton13()->trigger();
  window_->MenuItem("Справка", "О программе")->trigger();
  // ToolButton13 and the Help item each show an about box, so two dialogs appear. The first starts
  // with "information: Telvo" and spans three lines.
  ASSERT_EQ(dialogs_.shown().size(), 2);
  EXPECT_TRUE(dialogs_.shown()[0].startsWith("information: Telvo"));
  EXPECT_EQ(dialogs_.shown()[0].count('\n'), 2);
}

// SIGTERM ends Telvo as a close without its questions, also while the error box of its start-up is up
// before its event loop runs: the box goes, the settings and known lists are written.
TEST_F(TelvoWindows, SigtermEndsTheProgramInOrder) {
  struct Case {
    const char* name;
    std::function<bool(const QString& path)> make_list;
    bool box;  // the list cannot be read: its error box is up when the signal comes
  };
  const Case cases[] = {
      {"a list that a disk damaged: its count says far more ports than there are, or can be",
       [](const QString& path) {
         QFile list(path);
         return list.open(QIODevice::WriteOnly) &&
                list.write("[Broker]\r\nVPCount=2147483647\r\n[VPort1]\r\nName=COM70\r\nhardware_id=5\r\n") > 0;
       },
       false},
      {"a folder in place of the list", [](const QString& path) { return QDir().mkdir(path); }, true},
      {"a FIFO in place of the list", [](const QString& path) { return ::mkfifo(path.toLocal8Bit().constData(), 0644) == 0; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left behind, including a folder or FIFO in the list's place.
    for (const char* file : {"Telvo.VPL", "Telvo.ini", "Telvo.VID", "Telvo.VIP"}) {
      QDir(Home(file)).removeRecursively();
      QFile::remove(Home(file));
    }
    ASSERT_TRUE(c.make_list(Home("Telvo.VPL")));
    QProcess telvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVO_HOME", home_.path());
    // TELVO_HOME points the program at the temporary home folder, and the offscreen platform lets
    // it run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    telvo.setProcessEnvironment(env);
    telvo.start(TELVO_PATH, {});
    ASSERT_TRUE(telvo.waitForStarted());
    // Once the stop signals are blocked, a SIGTERM waits for the event loop, or the box's.
    const auto pid = static_cast<pid_t>(telvo.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // For the cases with a box, waits until the main thread polls inside that box's loop.
          // For the damaged list, waits until COM70, its first port, has been created.
          return testing::SignalBlocked(pid, SIGTERM) && (c.box ? testing::MainThreadPolls(pid) : QFile::exists(ComLink(70)));
        },
        5000));
    ::kill(static_cast<pid_t>(telvo.processId()), SIGTERM);
    ASSERT_TRUE(telvo.waitForFinished(5000));
    // The signal gives a normal exit with code 0. The created port is removed, the known lists are
    // written, and the settings hold all six FormMain keys.
    EXPECT_EQ(telvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(telvo.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(ComLink(70)));
    EXPECT_TRUE(QFile::exists(Home("Telvo.VID")));
    EXPECT_TRUE(QFile::exists(Home("Telvo.VIP")));
    platform::IniFile ini;
    ASSERT_EQ(ini.Load(Home("Telvo.ini").toStdString()), 0);
    EXPECT_EQ(ini.Keys("FormMain").size(), 6u);
  }
}

}  // namespace
}  // namespace tarv::telvo
