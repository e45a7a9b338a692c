// The tools inside the real main window: their pages, the wizard's "Назад", the version adaptation, the port
// state, and the signal monitor reached through the wizard.
#include "configurator/windows/tool_pages.h"

#include <QApplication>

#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

// Takes the first ToolPages child of the window and dereferences it unchecked, so it may be called
// only after Open has built w_.
class ToolPagesTest : public testing::WindowFixture {
 protected:
  ToolPages& Tools() { return *w_->findChild<ToolPages*>(); }
};

TEST_F(ToolPagesTest, PagesFollowTheWindow) {
  Open();
  ToolPages& tools = Tools();
  EXPECT_TRUE(w_->PageWidget(MainWindow::kEventsJournalPage)->isAncestorOf(&tools.Journal()));
  EXPECT_TRUE(w_->PageWidget(MainWindow::kViewStateTARVPage)->isAncestorOf(&tools.State()));
  EXPECT_TRUE(w_->PageWidget(MainWindow::kViewCSQTARVPage)->isAncestorOf(&tools.Signal()));
  EXPECT_TRUE(w_->PageWidget(MainWindow::kSaveParamPage)->isAncestorOf(&tools.SaveTools()));
  EXPECT_TRUE(w_->Ports().isAncestorOf(&tools.GridView2()));
  EXPECT_TRUE(w_->Ports().isAncestorOf(&tools.GridView3()));

  // The port-dependent tools wait for the open port.
  EXPECT_FALSE(tools.SaveTools().ConfigurationSMSBtn()->isEnabled());
  // The port-dependent save tools switch on only after this open succeeds on the fixture's
  // console.
  ASSERT_TRUE(w_->OpenComPort());
  EXPECT_TRUE(tools.SaveTools().ConfigurationSMSBtn()->isEnabled());
  EXPECT_TRUE(tools.SaveTools().ReadSelectedPageBtn()->isEnabled());

  // Generation "<=1.83": 37 grid rows, no registers, no journal tool bar.
  w_->Start().rgVerTARV->SetItemIndex(0);
  // Version item 0, once applied, shrinks the tools. Item 3 then brings back 108 grid rows and the
  // register group, so the adaptation works in both directions.
  w_->ApplyFirmwareVersion();
  EXPECT_EQ(tools.SaveTools().GridModel()->rowCount(), 37);
  EXPECT_TRUE(tools.State().gbREGISTERS()->isHidden());
  EXPECT_FALSE(tools.Journal().tbJournal()->isEnabled());
  w_->Start().rgVerTARV->SetItemIndex(3);
  w_->ApplyFirmwareVersion();
  EXPECT_EQ(tools.SaveTools().GridModel()->rowCount(), 108);
  EXPECT_FALSE(tools.State().gbREGISTERS()->isHidden());
}

TEST_F(ToolPagesTest, BackFromTheMonitorsStopsBothTimers) {
  Open();
  ToolPages& tools = Tools();
  w_->Start().rbViewStateTARV->setChecked(true);
  Next();
  ASSERT_EQ(Page(), MainWindow::kViewStateTARVPage);
  tools.State().CycleRefreshBtn()->setChecked(true);
  tools.Signal().CycleCSQBtn()->setChecked(true);
  ASSERT_TRUE(tools.State().RefreshTmr()->isActive() && tools.Signal().CSQTmr()->isActive());
  // A single Pred from the state page must stop both the state and the signal timers and uncheck
  // both cycle buttons, although only the state page was shown.
  Pred();
  EXPECT_FALSE(tools.State().RefreshTmr()->isActive());
  EXPECT_FALSE(tools.State().CycleRefreshBtn()->isChecked());
  EXPECT_FALSE(tools.Signal().CSQTmr()->isActive());
  EXPECT_FALSE(tools.Signal().CycleCSQBtn()->isChecked());
}

TEST_F(ToolPagesTest, SignalMonitorThroughTheWizardPollsTheModemItself) {
  // The console reports signal level 23, so one refresh should give one point with y equal to 23.
  StartConsole({.csq_levels = {23}});
  Open();
  ToolPages& tools = Tools();
  ASSERT_TRUE(w_->OpenComPort());
  w_->Start().rbCSQView->setChecked(true);
  Next();
  ASSERT_EQ(Page(), MainWindow::kViewCSQTARVPage);
  // The wizard step has to leave pass-through on before the refresh; with it on, the last command
  // the console got is the modem's own signal query.
  ASSERT_TRUE(w_->Wizard().ModemPassThrough);
  // A 20 ms poll pause keeps the refresh click from holding the test up.
  tools.Signal().SetPollPauseMs(20);
  tools.Signal().RefreshCSQBtn()->click();
  EXPECT_EQ(Commands().back(), "AT+CSQ\r\n");
  ASSERT_EQ(tools.Signal().Points().size(), 1);
  EXPECT_EQ(tools.Signal().Points()[0].y(), 23);
}

}  // namespace
}  // namespace tarv::balvik
