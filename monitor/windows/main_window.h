// TForm1, Quelm's main window: the device page with its tool bar, table and debug pane, the white-list
// page, the status bar and the clock; the requests to the broker and their waits.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <optional>

#include "monitor/core/broker_link.h"
#include "monitor/core/device_directory.h"
#include "monitor/core/device_table.h"
#include "monitor/core/quelm_settings.h"
#include "monitor/core/reception.h"
#include "monitor/core/ui_texts.h"
#include "platform/qt/status_panels.h"

namespace tarv::quelm {

// Waits of the requests, in milliseconds; tests shorten them.
struct Timeouts {
  int connect = 10000;     // the connection to the broker
  int reply = 5000;        // the first data after a request
  int list = 10000;        // the whole list before an ExStat request
  int answer = 10000;      // each device's statistics answer after an ExStat request
  int lockout = 60000;     // ReadStateTARV after a request of all statistics
  int start = 100;         // the start-up request
  int short_pause = 100;   // after DisconnectDevice and SyncMeterTime of one device
  int command_pause = 200; // after the other one-shot commands
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // The debug pane keeps its last lines up to this bound, so that a monitor left running for days stays
  // small.
  static constexpr int kDebugPaneLines = 10000;

  // args: the command line without the program name; folder: the program's own folder.
  TForm1(const QStringList& args, const QString& folder, Timeouts timeouts = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // --- for the console and the white-list page ---
  const UiTexts& Texts() const { return texts_; }
  BrokerLink& Link() { return link_; }
  bool ConnectBroker();
  QString BrokerAddress() const;
  DeviceTable& Table() { return table_; }
  const DeviceRow* SelectedRow() const;
  int SelectedRowIndex() const;
  void SelectRow(int row);
  bool AdminMode() const { return admin_mode_; }
  QString LogPath() const { return log_path_; }
  bool LogPathFound() const { return !log_path_.isEmpty(); }
  void AddDebugLine(const QString& line);
  // A start-up note (a file the settings name is missing) at the right of the status bar, after the
  // ones before; the panels' texts change, the notes stay.
  void AddStartNote(const QString& note);
  QWidget* TabSheet2() const { return tab_sheet2_; }
  QAction* N51() const { return n51_; }
  std::function<void(std::uint32_t device_id)> open_console;
  std::function<void(std::optional<std::uint32_t> serial)> add_to_white_list;
  std::function<void()> ask_save_white_list;

  // --- state, for tests ---
  const QString& Folder() const { return folder_; }
  Reception& Receiver() { return reception_; }
  DeviceDirectory& Directory() { return directory_; }
  bool ExtendedDebug() const { return reception_.ExtendedDebug; }
  const std::string& SBal() const { return reception_.SBal; }
  QString StatusPanel(int i) const { return panels_.Text(i); }
  QString StartNotes() const { return start_notes_->text(); }
  QString DebugText() const { return memo1_->toPlainText(); }
  QStringList History() const;

  // --- controls, by their names ---
  QComboBox* IPBroker() const { return ip_broker_; }
  QToolBar* ToolBar1() const { return tool_bar1_; }
  QAction* ToolButton1() const { return tool_button1_; }
  QAction* ReadStateTARV() const { return read_state_tarv_; }
  QAction* ToolButton6() const { return tool_button6_; }
  QToolButton* DbgLevelBtn() const { return dbg_level_btn_; }
  QAction* DbgLevelBtnAction() const { return dbg_level_action_; }
  QAction* DbgLevel(int level) const { return dbg_levels_[level]; }
  QAction* ToolButton8() const { return tool_button8_; }
  QAction* ToolButton12() const { return tool_button12_; }
  QAction* ToolButton14() const { return tool_button14_; }
  QAction* ToolButton16() const { return tool_button16_; }
  QAction* ToolButton17() const { return tool_button17_; }
  QAction* ToolButton18() const { return tool_button18_; }
  QAction* ToolButton19() const { return tool_button19_; }
  QAction* ToolButton3() const { return tool_button3_; }
  QAction* ToolButton4() const { return tool_button4_; }
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  QLabel* RxClock1() const { return rx_clock1_; }
  QLineEdit* SpinEdit1() const { return spin_edit1_; }
  QCheckBox* CheckBox1() const { return check_box1_; }
  QSpinBox* KritUrSPEd() const { return krit_ur_; }
  QTableView* GridView1() const { return grid_view1_; }
  QPlainTextEdit* Memo1() const { return memo1_; }
  QTabWidget* PageControl1() const { return page_control1_; }
  QMenu* PopupMenu2() const { return popup_menu2_; }
  QAction* ConsolMnu() const { return consol_mnu_; }
  QAction* DisconnectTARVMnu() const { return disconnect_mnu_; }
  QAction* N551() const { return n551_; }
  QAction* CID1() const { return cid1_; }
  QAction* ID1() const { return id1_; }
  QAction* ExportItem(int tag) const;
  QAction* N6() const { return n6_; }

  // --- handlers ---
  void ReadStateTARVClick(int tag);
  void ToolButton14Click();
  void N04Click(int tag);
  void ToolButton8Click();
  void ToolButton17Click(int tag);
  void DisconnectTARVMnuClick(int tag);
  void RxClock1MouseDown(Qt::KeyboardModifiers modifiers);
  void Label2MouseDown(Qt::KeyboardModifiers modifiers);
  void Label2DblClick();
  void Label1DblClick();
  void IPBrokerDblClick();
  void ToolButton12Click();
  void ConsolMnuClick();
  void GridView1HeaderClick(int column);
  void GridView1DblClick();
  void N1Click(int tag);
  void N6Click();
  void ID1Click(int tag);
  void ToolButton4Click();
  void ApplyAdminMode();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildToolBar();
  void BuildTable();
  void BuildPopupMenu();
  void ApplyTexts();
  void FormCreate(const QStringList& args);
  void FormClose();
  void Timer1Timer();
  void Timer2Timer();
  void LogTimed(const QString& text);
  // The window has closed, or a stop signal has come: every wait ends and no request starts.
  bool Ending() const;
  // What starts a wait's time anew.
  enum class Restart { Never, OnData, OnAnswer };
  // Processes events until done() or timeout_ms pass. Returns done().
  bool Wait(const std::function<bool()>& done, int timeout_ms, Restart restart);
  void Pause(int ms);
  // One request at a time, so that two never share the queue of awaited replies: a request holds the
  // turn from its connection to the end of its wait or pause (ExStat: until the answers of the devices
  // asked are in); meanwhile the tool bar and the pop-up items that send requests are disabled and any
  // other request is refused.
  class RequestTurn;
  void SetRequesting(bool on);
  bool SendCommand(protocol::BrokerCommandCode code, std::uint32_t parameter, int pause_ms);
  // SendCommand for a handler that holds the turn already.
  bool SendInTurn(protocol::BrokerCommandCode code, std::uint32_t parameter, int pause_ms);
  void ShowDebugPane();
  QString ProgramFile(const QString& name) const;

  Timeouts timeouts_;
  QString folder_;
  UiTexts texts_;
  DeviceDirectory directory_;
  DeviceTable table_;
  BrokerLink link_;
  Reception reception_;
  QuelmSettings settings_;
  bool admin_mode_ = false;
  QString log_path_;
  bool closed_ = false;
  bool requesting_ = false;

  QTimer timer1_;
  bool timer1_is_lockout_ = false;
  QTimer clock_timer_;

  QTabWidget* page_control1_ = nullptr;
  QWidget* tab_sheet1_ = nullptr;
  QWidget* tab_sheet2_ = nullptr;
  QToolBar* tool_bar1_ = nullptr;
  QLabel* label2_ = nullptr;
  QComboBox* ip_broker_ = nullptr;
  QAction* tool_button1_ = nullptr;
  QAction* read_state_tarv_ = nullptr;
  QAction* tool_button6_ = nullptr;
  QToolButton* dbg_level_btn_ = nullptr;
  QAction* dbg_level_action_ = nullptr;
  QAction* dbg_levels_[4] = {};
  QAction* tool_button8_ = nullptr;
  QAction* tool_button12_ = nullptr;
  QAction* tool_button14_ = nullptr;
  QAction* tool_button16_ = nullptr;
  QAction* tool_button17_ = nullptr;
  QAction* tool_button18_ = nullptr;
  QAction* tool_button19_ = nullptr;
  QLabel* label1_ = nullptr;
  QLineEdit* spin_edit1_ = nullptr;
  QAction* tool_button4_ = nullptr;
  QCheckBox* check_box1_ = nullptr;
  QSpinBox* krit_ur_ = nullptr;
  QAction* tool_button3_ = nullptr;
  QLabel* rx_clock1_ = nullptr;
  QSplitter* splitter1_ = nullptr;
  QTableView* grid_view1_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  qtui::StatusPanels panels_;
  QLabel* start_notes_ = nullptr;
  QMenu* popup_menu2_ = nullptr;
  QAction* consol_mnu_ = nullptr;
  QAction* disconnect_mnu_ = nullptr;
  QAction* n551_ = nullptr;
  QAction* cid1_ = nullptr;
  QAction* id1_ = nullptr;
  QAction* n51_ = nullptr;
  QAction* n6_ = nullptr;
  QAction* export_items_[6] = {};
};

}  // namespace tarv::quelm
