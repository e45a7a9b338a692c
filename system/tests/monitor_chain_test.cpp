// Quelm on the same broker as Telvo and Balvik: it lists the device, shows its statistics and sends it "VER"
// from its console, while the device's console is also reached through a Telvo port.
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include "configurator/core/console_link.h"
#include "monitor/windows/console_window.h"
#include "monitor/windows/console_wiring.h"
#include "monitor/windows/main_window.h"
#include "system/tests/chain_fixture.h"

namespace tarv::system::testing {
namespace {

TEST_F(ChainTest, QuelmListsTheDeviceShowsItsStatisticsAndSendsItVer) {
  StartBrokerAndDevice({"--serial", "555", "--reply", "console"});
  ASSERT_GE(AddBrokerPort(5, kDeviceId, 3, 4), 0);
  core_->StartBtnClick();
  balvik::ConsoleLink balvik;
  ASSERT_TRUE(balvik.OpenComPort({.com_number = 5}));
  ASSERT_TRUE(balvik.ExecCommand("VER"));
  const QByteArray version = balvik.ReplyText().trimmed();
  EXPECT_EQ(version, "TARV-5 GSM V3.07");

  QTemporaryDir folder;
  qputenv("QOR_SETTINGS", folder.filePath("no-broker.conf").toUtf8());
  quelm::TForm1 window(QStringList{QString::number(broker_.client_port())}, folder.path());
  quelm::TForm3* console = quelm::WireConsoleAndWhiteList(window).console;
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Table().RowCount() == 1; }, 10000));
  EXPECT_EQ(window.Table().Row(0).DeviceId, kDeviceId);
  EXPECT_EQ(window.Table().Row(0).FactorySerial, 555u);

  window.SelectRow(0);
  window.ReadStateTARVClick(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Table().Row(0).HasStats; }, 10000));
  EXPECT_EQ(window.Table().CellText(0, 3), "SIM800");  // the device's statistics text
  EXPECT_EQ(window.Table().Row(0).SignalLevel, 17);

  console->Session().SetTarget(kDeviceId);
  console->show();
  console->SendStrEdit()->setText("VER");
  console->SendListOfCmd()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->LogLines().contains(">> " + QString(version)); }, 5000))
      << console->LogLines().join("|").toStdString();
  // Both clients' console commands reached the device, each once.
  EXPECT_EQ(DeviceLines("frame slot=").size(), 3u) << ::testing::PrintToString(seen_);  // Balvik's VER, the statistics request, Quelm's VER
  console->close();
  window.close();
  qunsetenv("QOR_SETTINGS");
}

}  // namespace
}  // namespace tarv::system::testing
