// The save page's expert part: GridView1 with its two check buttons, the configuration SMS texts and the
// flash page tool. Also the broker summary grids that the ports page shows.
#pragma once

#include <QCheckBox>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "configurator/core/expert_grid_model.h"
#include "configurator/core/tool_host.h"
#include "configurator/windows/sms_window.h"

namespace tarv::balvik {

class SavePageTools : public QWidget {
  Q_OBJECT

 public:
  SavePageTools(ToolHost& host, QWidget* parent = nullptr);

  void ExpertConfigurationSMSBtnClick();
  void ReadSelectedPageBtnClick();
  void WriteFlashToUnitBtnClick();

  // The grid redraws; the read session calls it after each parameter.
  void RefreshGrid() { model_->Redraw(); }
  bool RawValuesShown() const { return raw_->isChecked(); }
  // The version adaptation's row count.
  void SetGridRows(int rows) { model_->SetRowCount(rows); }

  // The tool buttons that need the open port; the window adds them to its port-dependent commands.
  QList<QWidget*> PortCommands() const { return {sms_, read_page_, write_page_}; }

  QWidget* ToolBar() const { return tool_bar_; }
  QTableView* GridView1() const { return grid_; }
  ExpertGridModel* GridModel() const { return model_; }
  QToolButton* ExpertShowCmdChk() const { return show_cmd_; }
  QToolButton* ShowModifyRawValuesChk() const { return raw_; }
  QToolButton* ConfigurationSMSBtn() const { return sms_; }
  QCheckBox* chkFlashWork() const { return flash_work_; }
  QToolButton* ReadSelectedPageBtn() const { return read_page_; }
  QToolButton* WriteFlashToUnitBtn() const { return write_page_; }
  SmsWindow* FormSms() const { return sms_window_; }

 private:
  // The page the user types, or nothing (cancelled, or refused with a message).
  std::optional<int> AskPage(const QString& title);
  bool Busy();

  ToolHost& host_;
  ExpertGridModel* model_ = nullptr;
  QWidget* tool_bar_ = nullptr;
  QTableView* grid_ = nullptr;
  QToolButton* show_cmd_ = nullptr;
  QToolButton* raw_ = nullptr;
  QToolButton* sms_ = nullptr;
  QCheckBox* flash_work_ = nullptr;
  QToolButton* read_page_ = nullptr;
  QToolButton* write_page_ = nullptr;
  SmsWindow* sms_window_ = nullptr;
};

// GridView2 or GridView3: a read-only table over the summary that asks again each time it is shown.
class SummaryGridView : public QTableView {
 public:
  SummaryGridView(const Config& config, std::function<WorkTime()> work_time, const char* name, QWidget* parent = nullptr);
  SummaryGridModel* Model() const { return model_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  SummaryGridModel* model_;
};

}  // namespace tarv::balvik
