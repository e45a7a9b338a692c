// Telvo's main window: tool bar, menus, the inspector and the tree, the work log, the status
// panels, the tray icon, and the three secondary windows. Thin over the core (Redirector).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "platform/qt/form_storage.h"
#include "platform/qt/status_panels.h"
#include "redirector/windows/create_port_form.h"
#include "redirector/windows/memo_log.h"
#include "redirector/windows/port_tree.h"
#include "redirector/windows/progress_form.h"
#include "redirector/windows/property_table_model.h"
#include "redirector/windows/property_table_view.h"
#include "redirector/windows/settings_form.h"
#include "redirector/windows/tray_icon.h"

namespace tarv::telvo {

class Redirector;

inline constexpr const char* kMainCaption = "Qor Редиректор виртуальных портов - Telvo";

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  // Builds every widget and connects it to the core; the core must outlive the window, whose
  // destructor calls the core's Shutdown.
  explicit TFormMain(Redirector& core, QWidget* parent = nullptr);
  ~TFormMain() override;  // FormDestroy

  Redirector& Core() const { return core_; }
  QString SettingsPath() const;

  void AddLog(const QString& text);
  void CheckBox1Click();
  void ToggleMainWindow();
  void RebuildTree();
  void TreeView1Click();
  void AddBtnClick();
  void ToolButton13Click();
  void Label1Click();
  void ApplicationEvents1Idle();
  // The end by a signal: as a close, without its questions.
  void EndWithoutQuestions();

  // The selection is the inspector model's code: kNoNode, the broker node, the ports node, or
  // kFirstPortCode plus a port's list index.
  int Selection() const { return inspector_model_.Code(); }

  QAction* NewPortsListBtn() const { return new_btn_; }
  QAction* LoadPortsListBtn() const { return load_btn_; }
  QAction* SavePortsListBtn() const { return save_btn_; }
  QAction* StartBtn() const { return start_btn_; }
  QAction* StopBtn() const { return stop_btn_; }
  QAction* AddBtn() const { return add_btn_; }
  QAction* DelBtn() const { return del_btn_; }
  QAction* ToolButton13() const { return about_btn_; }
  QAction* ToolButton15() const { return exit_btn_; }
  QAction* MenuItem(const QString& menu, const QString& item) const;
  QCheckBox* CheckBox1() const { return work_log_; }
  QCheckBox* Protocol2Log() const { return exchange_log_; }
  QCheckBox* ScrollBox() const { return scroll_; }
  MemoLog* Memo() const { return memo_; }
  // Panel 0 holds the last log text; panel 1 holds "*" or a blank for the modified state.
  QString StatusPanel(int i) const { return panels_.Text(i); }
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  PortTree* TreeView1() const { return tree_; }
  InspectorView* ExInspector1() const { return inspector_; }
  InspectorModel& Inspector() { return inspector_model_; }
  TrayIcon& Tray() { return tray_; }
  // These three windows exist from construction until the destructor resets them.
  TFormCreatePort& FormCreatePort() const { return *create_port_; }
  TPForm& PForm() const { return *progress_; }
  TSettingsForm& SettingsForm() const { return *settings_; }
  QTimer& RefreshTimer() { return refresh_; }

 signals:
  // The window closed for good: the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;   // FormShow at the first show
  void closeEvent(QCloseEvent* event) override; // FormCloseQuery
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  QWidget* BuildWorkArea();
  QWidget* BuildLogArea();
  void BuildStatusBar();
  void BuildStorage();
  void ConnectCore();
  void UpdateButtons();
  void FormShow();

  // Not owned: the core is shared with whoever created the window.
  Redirector& core_;
  // Holds the selection code and the inspector's row count, both read by the tree handler, the
  // inspector and the buttons.
  InspectorModel inspector_model_;
  // Saves and restores the file names and the log check boxes under the name FormMain.
  qtui::FormStorage storage_{"FormMain"};
  TrayIcon tray_;
  // Fires every 3 seconds to repaint the inspector while the redirector runs.
  QTimer refresh_;
  // Set at the first show so that FormShow runs only once.
  bool shown_ = false;
  // Set by EndWithoutQuestions; any later close is accepted without questions.
  bool closed_ = false;
  // True while the tree is rebuilt, so TreeView1Click ignores the signals from clear().
  bool rebuilding_ = false;

  QAction* new_btn_ = nullptr;
  QAction* load_btn_ = nullptr;
  QAction* save_btn_ = nullptr;
  QAction* start_btn_ = nullptr;
  QAction* stop_btn_ = nullptr;
  QAction* add_btn_ = nullptr;
  QAction* del_btn_ = nullptr;
  QAction* about_btn_ = nullptr;
  QAction* exit_btn_ = nullptr;
  // Enabled exactly when the delete button is.
  QAction* del_mnu_ = nullptr;
  QCheckBox* work_log_ = nullptr;
  QCheckBox* exchange_log_ = nullptr;
  QCheckBox* scroll_ = nullptr;
  MemoLog* memo_ = nullptr;
  qtui::StatusPanels panels_;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  PortTree* tree_ = nullptr;
  InspectorView* inspector_ = nullptr;

  // Created after the main widgets and reset in the destructor in reverse order.
  std::unique_ptr<TFormCreatePort> create_port_;
  std::unique_ptr<TPForm> progress_;
  std::unique_ptr<TSettingsForm> settings_;
};

}  // namespace tarv::telvo
