// The journal, state, signal and save page tools inside the main window, and the broker summary grids on
// its ports page; what they need of the window.
#pragma once

#include <QObject>

#include "configurator/core/tool_host.h"
#include "configurator/windows/journal_page.h"
#include "configurator/windows/save_page_tools.h"
#include "configurator/windows/signal_page.h"
#include "configurator/windows/state_page.h"

namespace tarv::balvik {

class MainWindow;

class ToolPages : public QObject, public ToolHost {
  Q_OBJECT

 public:
  // Builds the tools into pages 5 to 8 and the ports page; the window owns the result.
  explicit ToolPages(MainWindow& window);

  JournalPage& Journal() const { return *journal_; }
  StatePage& State() const { return *state_; }
  SignalPage& Signal() const { return *signal_; }
  SavePageTools& SaveTools() const { return *save_; }
  SummaryGridView& GridView2() const { return *grid2_; }
  SummaryGridView& GridView3() const { return *grid3_; }

  qtui::UserDialogs& Dialogs() override;
  ConsoleLink& Link() override;
  SessionGuard& Guard() override;
  Config& Values() override;
  std::uint16_t FirmwareVersion() override;
  std::optional<int> FirmwareGeneration() override;
  QString ProgramFolder() override;
  QString Password() override;
  bool ModemPassThrough() override;
  int FlashPage() override;
  void SetFlashPage(int page) override;
  void SetStatus(const QString& text) override;
  void ShowProgress(int maximum) override;
  void SetProgress(int position) override;
  void HideProgress() override;

 private:
  MainWindow& w_;
  JournalPage* journal_ = nullptr;
  StatePage* state_ = nullptr;
  SignalPage* signal_ = nullptr;
  SavePageTools* save_ = nullptr;
  SummaryGridView* grid2_ = nullptr;
  SummaryGridView* grid3_ = nullptr;
};

}  // namespace tarv::balvik
