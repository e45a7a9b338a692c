// TForm3, the device console window: binds its controls to the ConsoleSession.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <memory>

#include "monitor/core/console_session.h"

namespace tarv::quelm {

class TForm1;

class TForm3 : public QDialog {
  Q_OBJECT

 public:
  // The log keeps its last lines up to this bound, so that a console left open for days stays small.
  static constexpr int kLogLines = 10000;

  // history_path: Quelm.hst in the program's folder.
  TForm3(TForm1& main, const QString& history_path, QWidget* parent = nullptr);
  ~TForm3() override;

  ConsoleSession& Session() { return *session_; }

  // ConsolMnuClick: the target device and caption, then the window, modally.
  void OpenFor(std::uint32_t device_id);

  void CmdListClick();
  void SaveLogMnuClick();

  QLineEdit* SendStrEdit() const { return send_str_edit_; }
  QGroupBox* GroupBox1() const { return group_box1_; }
  QPlainTextEdit* CmdList() const { return cmd_list_; }
  QWidget* Panel3() const { return panel3_; }
  QSpinBox* CurRptCounterEdt() const { return cur_rpt_; }
  QSpinBox* RptCounterEdt() const { return rpt_; }
  QSpinBox* GoodPackagesEdt() const { return good_; }
  QSpinBox* ErrorPackagesEdt() const { return errors_; }
  QPushButton* SendListOfCmd() const { return send_list_of_cmd_; }
  QToolButton* UpBtn() const { return up_btn_; }
  QToolButton* DownBtn() const { return down_btn_; }
  QGroupBox* rgMode() const { return rg_mode_; }
  QRadioButton* ModeButton(ConsoleMode mode) const;
  QPlainTextEdit* Memo1() const { return memo1_; }
  QAction* SaveLogMnu() const { return save_log_mnu_; }
  QGroupBox* ErrorGroupBox() const { return error_group_box_; }
  QPlainTextEdit* ErrorListMem() const { return error_list_mem_; }
  // Memo1's lines, as "Сохранить лог..." writes them.
  QStringList LogLines() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  void done(int result) override;

 private:
  void BuildWindow();
  void Bind();
  void rgModeClick(ConsoleMode mode);
  void AddLine(const QString& line);
  void ShowHistory();
  void ShowCounters();
  void ShowFileError(const QString& path, int error, bool writing);

  TForm1& main_;
  std::unique_ptr<ConsoleDeviceList> devices_;
  std::unique_ptr<ConsoleSession> session_;
  // Set while the window itself changes a memo or a number, so that only the user's edits count.
  bool updating_ = false;

  QLineEdit* send_str_edit_ = nullptr;
  QGroupBox* group_box1_ = nullptr;
  QPlainTextEdit* cmd_list_ = nullptr;
  QWidget* panel1_ = nullptr;
  QWidget* panel3_ = nullptr;
  QSpinBox* cur_rpt_ = nullptr;
  QSpinBox* rpt_ = nullptr;
  QSpinBox* good_ = nullptr;
  QSpinBox* errors_ = nullptr;
  QPushButton* send_list_of_cmd_ = nullptr;
  QToolButton* up_btn_ = nullptr;
  QToolButton* down_btn_ = nullptr;
  QGroupBox* rg_mode_ = nullptr;
  QButtonGroup* mode_group_ = nullptr;
  QSplitter* splitter1_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  QAction* save_log_mnu_ = nullptr;
  QGroupBox* error_group_box_ = nullptr;
  QPlainTextEdit* error_list_mem_ = nullptr;
};

}  // namespace tarv::quelm
