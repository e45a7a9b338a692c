/*
 * Answers the ToolHost requests of the page tools, most of them by forwarding to the main window,
 * and builds those tools into the window. The constructor puts the save, journal, state and signal
 * tools on their pages, hands the save tool's port commands to the window and adds two summary
 * grids to the ports page. Two connections keep the tools in step: a firmware change updates grid
 * rows and the controls tied to generation features, and going back in the wizard stops the state
 * and signal cycles.
 */
#include "configurator/windows/tool_pages.h"

#include <QLineEdit>

#include "configurator/windows/broker_page.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/ports_page.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::balvik {

ToolPages::ToolPages(MainWindow& window) : QObject(&window), w_(window) {
  // Each tool gets stretch factor 1 in its page layout, so it takes the room the page leaves.
  const auto place = [&](MainWindow::Page p, QWidget* tool) {
    w_.PageLayout(p)->addWidget(tool, 1);
    return tool;
  };
  save_ = new SavePageTools(*this, w_.PageWidget(MainWindow::kSaveParamPage));
  place(MainWindow::kSaveParamPage, save_);
  journal_ = new JournalPage(*this, w_.PageWidget(MainWindow::kEventsJournalPage));
  place(MainWindow::kEventsJournalPage, journal_);
  state_ = new StatePage(*this, w_.PageWidget(MainWindow::kViewStateTARVPage));
  place(MainWindow::kViewStateTARVPage, state_);
  signal_ = new SignalPage(*this, w_.PageWidget(MainWindow::kViewCSQTARVPage));
  place(MainWindow::kViewCSQTARVPage, signal_);
  for (QWidget* command : save_->PortCommands()) w_.AddPortCommand(command);

  // Reads the broker page's check box and hour spin boxes each time it is called, so both grids
  // see the settings of that moment rather than those at construction.
  const auto work_time = [this] {
    const BrokerPage& b = w_.Broker();
    return WorkTime{b.rbForeferWorkTime->isChecked(), b.StartHour->value(), b.EndHour->value()};
  };
  grid2_ = new SummaryGridView(w_.Configuration(), work_time, "GridView2");
  w_.Ports().ModemBrokerInfo()->addWidget(grid2_);
  grid3_ = new SummaryGridView(w_.Configuration(), work_time, "GridView3");
  w_.Ports().EthernetBrokerInfo()->addWidget(grid3_);

  connect(&w_, &MainWindow::FirmwareChanged, this, [this](const FirmwareView& view) {
    // Grid rows change only when the firmware view carries them; the grid is refreshed in either
    // case.
    if (view.grid_rows) save_->SetGridRows(*view.grid_rows);
    state_->gbREGISTERS()->setVisible(view.generation_features);
    journal_->tbJournal()->setEnabled(view.generation_features);
    save_->RefreshGrid();
  });
  connect(&w_, &MainWindow::WizardBack, this, [this] {
    state_->StopCycle();
    signal_->StopCycle();
  });
}

qtui::UserDialogs& ToolPages::Dialogs() { return qtui::Dialogs(); }
ConsoleLink& ToolPages::Link() { return w_.Link(); }
SessionGuard& ToolPages::Guard() { return w_.Guard(); }
Config& ToolPages::Values() { return w_.Configuration(); }
std::uint16_t ToolPages::FirmwareVersion() { return w_.Firmware().FirmwareVersion; }
std::optional<int> ToolPages::FirmwareGeneration() { return w_.Firmware().generation; }
QString ToolPages::ProgramFolder() { return w_.ProgramFolder(); }

// Looked up by object name at each call; the text is empty when the window has no such line edit.
QString ToolPages::Password() {
  const auto* edit = w_.findChild<QLineEdit*>("PasswdEdit");
  return edit ? edit->text() : QString();
}

bool ToolPages::ModemPassThrough() { return w_.Wizard().ModemPassThrough; }
int ToolPages::FlashPage() { return w_.AboutBtnTag(); }
void ToolPages::SetFlashPage(int page) { w_.SetAboutBtnTag(page); }
void ToolPages::SetStatus(const QString& text) { w_.SetStatusText(1, text); }
void ToolPages::ShowProgress(int maximum) { w_.ShowProgress(maximum); }
void ToolPages::SetProgress(int position) { w_.SetProgress(position); }
void ToolPages::HideProgress() { w_.HideProgress(); }

}  // namespace tarv::balvik
