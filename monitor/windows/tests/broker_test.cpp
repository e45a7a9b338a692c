// Quelm against the real Dorvel, with tarv-emu devices.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "monitor/core/testing/fake_broker.h"
#include "monitor/windows/main_window.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/qt/testing/wait_for.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "protocol/broker_command.h"
#include "protocol/local_time.h"

namespace tarv::quelm {
namespace {

using namespace std::chrono_literals;
using protocol::BrokerCommandCode;
using qtui::WaitFor;
using tarv::testing::BrokerOptions;
using tarv::testing::BrokerProcess;
using tarv::testing::EmulatorProcess;

constexpr Timeouts kTimeouts{.connect = 3000, .reply = 5000, .list = 10000, .lockout = 2000, .start = 10,
                             .short_pause = 100, .command_pause = 200};

// "Cmd From: " and the command's 8 bytes as Dorvel logs them at DebugLevel 3.
std::string CmdFrom(BrokerCommandCode code, std::uint32_t parameter) {
  // Builds the text the broker's debug output is searched for. Each byte adds a space and two
  // upper-case hex digits, so a byte 0x0A adds " 0A" and the line never ends in a space.
  std::string line = "Cmd From:";
  // Room for one space, two hex digits and the terminator. snprintf is given sizeof hex, so a
  // longer result would be cut off rather than overflow.
  char hex[4];
  for (std::uint8_t b : protocol::BuildBrokerCommand(code, parameter)) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    line += hex;
  }
  return line;
}

// Each test gets its own broker process and window, and its emulators live until the fixture is
// destroyed. Members are destroyed in reverse order, so the window goes first, then the emulators
// and the broker, and the temporary folder last.
class QuelmBrokerTest : public ::testing::Test {
 protected:
  // Starts with default broker options. A test that needs other options calls StartAll again,
  // which first destroys what this call built.
  void SetUp() override { StartAll({}); }
  // Clears the settings path that StartAll exported, so it does not carry over to later tests in
  // the same process.
  void TearDown() override { unsetenv("QOR_SETTINGS"); }

  void StartAll(BrokerOptions options) {
    // The old window is dropped before its broker, so the window never outlives the process it is
    // connected to.
    w.reset();
    broker.reset();
    // Forced to 3 for every start, because the CmdFrom lines that every wait here matches are only
    // logged at that level.
    options.debug_level = 3;
    broker = std::make_unique<BrokerProcess>(options);
    ASSERT_TRUE(broker->Start());
    // Exported before the window is constructed, so the new window is built with this broker's
    // settings path already in its environment.
    setenv("QOR_SETTINGS", (broker->dir() + "/settings.conf").c_str(), 1);
    // The broker's client port is the window's only argument, and the temporary folder is its home
    // folder.
    w = std::make_unique<TForm1>(QStringList{QString::number(broker->client_port())}, dir.path(), kTimeouts);
    // The broker logging a ListDevices command with parameter 0 shows that the new window
    // connected and asked for the list by itself.
    ASSERT_TRUE(WaitFor([this] { return broker->CountDebug(CmdFrom(BrokerCommandCode::ListDevices, 0)) > 0; }));
    // Waits for the toolbar to be enabled and no list to be pending, so each test begins idle.
    // This wait is not asserted.
    WaitFor([this] { return w->ToolBar1()->isEnabled() && !w->Receiver().ListPending; });
  }

  // Starts count devices, IDs from id, serials from serial, and waits until a list holds all of them.
  EmulatorProcess& Devices(int count, std::uint32_t id, std::uint32_t serial, std::vector<std::string> more = {}) {
    // Each emulator is held through a unique_ptr, so the returned reference stays valid when the
    // vector grows.
    auto& e = emulators.emplace_back(std::make_unique<EmulatorProcess>());
    // For example, Devices(127, 200000, 3000000000u) gives "--count 127 --id 200000 --serial
    // 3000000000".
    std::vector<std::string> args = {"--count", std::to_string(count), "--id", std::to_string(id), "--serial",
                                     std::to_string(serial)};
    args.insert(args.end(), more.begin(), more.end());
    // This is EXPECT, not ASSERT, because the function must return the reference. A failed start
    // is recorded and the test goes on.
    EXPECT_TRUE(e->StartDevice(broker->device_port(), args));
    return *e;
  }
  // Asks for the list again, each time the window has its turn, until it holds rows or a minute is gone.
  bool ListHolds(int rows) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
      // Waits up to 10 s for the window to be idle before each request. The result is not checked,
      // and the next step requests anyway.
      WaitFor([this] { return w->ToolBar1()->isEnabled() && !w->Receiver().ListPending; }, 10000);
      // Argument 0 requests the device list (ListDevices 0), 1 requests statistics of all devices
      // and 2 requests statistics of the selected one, as the tests below show.
      w->ReadStateTARVClick(0);
      WaitFor([this] { return !w->Receiver().ListPending; }, 10000);
      // Only the exact count ends the loop. A list shorter or longer than rows keeps the loop
      // asking.
      if (w->Table().RowCount() == rows) return true;
      // A predicate that is never true turns WaitFor into a 200 ms pause that still runs the event
      // loop.
      WaitFor([] { return false; }, 200);
    }
    return false;
  }

  QTemporaryDir dir;
  qtui::ScriptedDialogs dialogs;
  std::unique_ptr<BrokerProcess> broker;
  std::vector<std::unique_ptr<EmulatorProcess>> emulators;
  std::unique_ptr<TForm1> w;
};

TEST_F(QuelmBrokerTest, TablesAfterListsOfNone127And300Devices) {
  EXPECT_EQ(w->Table().RowCount(), 0);
  // The list the window asked for at start-up was empty, so the scripted dialogs recorded this
  // information box.
  EXPECT_TRUE(dialogs.shown().contains("information: Нет GPRS приборов на связи"));
  Devices(127, 200000, 3000000000u);
  ASSERT_TRUE(ListHolds(127));
  EXPECT_EQ(w->StatusPanel(0), "OK");
  // These IDs run from 300000 to 300172, and the serials from 4294967000 to 4294967172, which is
  // still below the largest uint32 value, 4294967295.
  Devices(173, 300000, 4294967000u);
  // On failure, the row count, the status panel and the window's debug text are streamed into the
  // message.
  ASSERT_TRUE(ListHolds(300)) << w->Table().RowCount() << " " << w->StatusPanel(0).toStdString() << "\n"
                              << w->DebugText().toStdString();
  EXPECT_EQ(w->StatusPanel(0), "OK");
  // Row 0 is the first device of the first batch, and row 299 is the last of the second batch
  // (300000+172, 4294967000+172).
  EXPECT_EQ(w->Table().CellText(0, 0), "200000");
  EXPECT_EQ(w->Table().CellText(0, 1), "3000000000");
  EXPECT_EQ(w->Table().CellText(299, 0), "300172");
  EXPECT_EQ(w->Table().CellText(299, 1), "4294967172");
}

TEST_F(QuelmBrokerTest, StatisticsOfAllAndOfOne) {
  const std::string stats = dir.path().toStdString() + "/stats.txt";
  // The emulator is pointed at this file with --stats-file. Device IDs are 500, 501 and 502.
  std::ofstream(stats) << "SIM800 [0d 1h 2m 3s] [5] 12.5р start 8h stop 20h clk:26/12/15,19:40:00 V2.051 {A} 5 0101\n"
                          "M66 [1 2 3 ] [7] 99 1111\n";
  Devices(3, 500, 60, {"--stats-file", stats});
  ASSERT_TRUE(ListHolds(3));
  // Argument 1 asks for the statistics of every device, which the broker logs as ExStat with
  // parameter 0.
  w->ReadStateTARVClick(1);
  // Waits on row 2, the last row.
  ASSERT_TRUE(WaitFor([this] { return w->Table().Row(2).HasStats; }, 5000));
  EXPECT_EQ(w->Table().CellText(0, 3), "SIM800");
  // "12.5р" in the source line appears without its trailing letter.
  EXPECT_EQ(w->Table().CellText(0, 9), "12.5");
  // The source "clk:26/12/15,19:40:00" is shown with a space in place of the comma.
  EXPECT_EQ(w->Table().CellText(0, 11), "26/12/15 19:40:00");
  EXPECT_EQ(w->Table().CellText(1, 5), "01:02:03");
  EXPECT_EQ(w->Table().CellText(1, 7), "неопред.");
  EXPECT_EQ(w->Table().CellText(2, 2), "A");
  EXPECT_TRUE(broker->WaitForDebug(CmdFrom(BrokerCommandCode::ExStat, 0)));
  // Straight after the request the button is disabled, and it must come back within 3 s.
  EXPECT_FALSE(w->ReadStateTARV()->isEnabled());
  EXPECT_TRUE(WaitFor([this] { return w->ReadStateTARV()->isEnabled(); }, 3000));

  w->SelectRow(1);
  w->ReadStateTARVClick(2);
  // Argument 2 asks only for the selected row, so the parameter is 501, the ID of row 1.
  ASSERT_TRUE(broker->WaitForDebug(CmdFrom(BrokerCommandCode::ExStat, 501)));
  ASSERT_TRUE(WaitFor([this] { return w->Table().Row(1).HasStats; }, 5000));
  EXPECT_EQ(w->Table().CellText(1, 3), "M66");
  WaitFor([] { return false; }, 300);  // the request's copy comes back and is dropped
  // The row count is still 3, so the echoed request did not add a row.
  EXPECT_EQ(w->Table().RowCount(), 3);
  EXPECT_EQ(w->StatusPanel(0), "OK");
}

TEST_F(QuelmBrokerTest, EachControlSendsItsBytesAndHasItsEffect) {
  // Restarts the broker with a white list covering serials 60 to 70, which admits the serials 60
  // and 61 started below.
  StartAll({.white_list = std::string("60-70\r\n")});
  auto& devices = Devices(2, 700, 60);
  ASSERT_TRUE(ListHolds(2));
  // Waits for the broker to log the exact bytes of a command and its parameter.
  const auto sent = [this](BrokerCommandCode code, std::uint32_t parameter) {
    return broker->WaitForDebug(CmdFrom(code, parameter));
  };
  w->DbgLevel(2)->trigger();
  // Level 2 goes out as 0x02000000, with the level in the highest byte of the parameter.
  EXPECT_TRUE(sent(BrokerCommandCode::SetDebugLevel, 0x02000000));
  w->DbgLevel(3)->trigger();
  w->ToolButton16()->trigger();
  // Only the 0x05000000 command is awaited. The command from DbgLevel(3) is not checked.
  EXPECT_TRUE(sent(BrokerCommandCode::SetDebugLevel, 0x05000000));
  EXPECT_TRUE(broker->WaitForDebug("Sbros Busy"));
  // ToolButton8 toggles. The first press sends 0x01000000 and the broker logs True; the second
  // press logs False.
  w->ToolButton8()->trigger();
  EXPECT_TRUE(sent(BrokerCommandCode::SetCheckHW, 0x01000000));
  EXPECT_TRUE(broker->WaitForDebug("CheckHW=True"));
  w->ToolButton8()->trigger();
  EXPECT_TRUE(broker->WaitForDebug("CheckHW=False"));
  w->ToolButton17()->trigger();
  EXPECT_TRUE(sent(BrokerCommandCode::ExportDevices, 0));
  // Passes once any file with a .csv extension appears in the broker's log folder.
  EXPECT_TRUE(WaitFor([this] {
    for (const auto& f : std::filesystem::directory_iterator(broker->log_path()))
      if (f.path().extension() == ".csv") return true;
    return false;
  }));
  w->ToolButton19()->trigger();
  EXPECT_TRUE(sent(BrokerCommandCode::SyncMeterTime, 0));
  w->RxClock1MouseDown(Qt::ControlModifier);  // the input box is cancelled: 40
  EXPECT_TRUE(sent(BrokerCommandCode::SetLimitExcepts, 40));
  EXPECT_TRUE(broker->WaitForDebug("Set LimitExc 40"));

  // The row is looked up by ID rather than by position.
  w->SelectRow(w->Table().IndexOf(701));
  w->N551()->trigger();
  // The per-device menu sends the device ID as parameter, where the toolbar button sent 0.
  EXPECT_TRUE(sent(BrokerCommandCode::SyncMeterTime, 701));
  w->DisconnectTARVMnu()->trigger();
  EXPECT_TRUE(sent(BrokerCommandCode::DisconnectDevice, 701));
  EXPECT_TRUE(devices.WaitForLine("701 closed", 3000ms).has_value());
  // After 701 is disconnected, only device 700 remains in the list.
  EXPECT_TRUE(WaitFor([this] { return w->Table().RowCount() == 1; }, 3000));  // the list came again

}

// A restart this soon after the start would halt Dorvel: its times run 1000 times faster here.
TEST_F(QuelmBrokerTest, AfterARestartOfTheServersTheNextRequestConnectsAgain) {
  StartAll({.extra = {{"TimeScale", "1000"}}});
  const auto started = std::chrono::steady_clock::now();
  Devices(1, 900, 1, {"--keepalive-ms", "100"});  // a device keeps the supervision from restarting
  // The predicate turns true only after 4.5 s of real time since the devices started, bounded by a
  // 6 s limit.
  WaitFor([&] { return std::chrono::steady_clock::now() - started > 4500ms; }, 6000);
  // A baseline taken now, so only restarts logged after the button press are counted.
  const int restarts = broker->CountDebug("try active servers");
  w->ToolButton18()->trigger();
  EXPECT_TRUE(broker->WaitForDebug(CmdFrom(BrokerCommandCode::RestartServers, 0)));
  EXPECT_TRUE(WaitFor([this] { return !w->Link().IsActive(); }, 5000));
  ASSERT_TRUE(WaitFor([&] { return broker->CountDebug("try active servers") > restarts; }, 10000))
      << broker->DebugOutput();
  // The next request is made only once the client port accepts connections again.
  ASSERT_TRUE(WaitFor([this] { return tarv::testing::IsListening(broker->client_port()); }, 5000))
      << broker->DebugOutput();
  w->ReadStateTARVClick(0);
  EXPECT_TRUE(w->Link().IsActive());
  EXPECT_TRUE(w->DebugText().contains(": Порт открыт"));
  // Exactly 2: the request from StartAll and the one just made. This test never calls ListHolds.
  EXPECT_EQ(broker->CountDebug(CmdFrom(BrokerCommandCode::ListDevices, 0)), 2);
}

class QuelmBrokerZoneTest : public QuelmBrokerTest {
 protected:
  void SetUp() override {
    // An empty old_tz stands for TZ being unset, and TearDown restores it that way.
    const char* tz = std::getenv("TZ");
    old_tz = tz ? tz : "";
    setenv("TZ", "Asia/Yekaterinburg", 1);  // UTC+5, no summer time
    // tzset makes the C library take up the new zone before the base SetUp builds the broker and
    // the window.
    tzset();
    QuelmBrokerTest::SetUp();
  }
  void TearDown() override {
    // The base teardown runs first, and the zone is restored last.
    QuelmBrokerTest::TearDown();
    if (old_tz.empty()) unsetenv("TZ");
    else setenv("TZ", old_tz.c_str(), 1);
    tzset();
  }
  std::string old_tz;
};

// Seconds between a shown "dd.mm.yyyy hh:nn:ss" and now, on this machine's local clock.
long long SecondsFromNow(const QString& shown) {
  std::tm t{};
  // Anything that does not give all six fields returns 1 << 30, so every check against 120 s
  // fails.
  if (std::sscanf(shown.toLatin1().constData(), "%d.%d.%d %d:%d:%d", &t.tm_mday, &t.tm_mon, &t.tm_year, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return 1 << 30;
  t.tm_mon -= 1;
  t.tm_year -= 1900;
  // A value of -1 lets mktime decide whether summer time applies.
  t.tm_isdst = -1;
  // mktime reads the fields as local time in the test's zone. A display shifted by the zone's 5
  // hours would be 18000 s off and fail the 120 s bound.
  return std::llabs(static_cast<long long>(std::mktime(&t)) - static_cast<long long>(std::time(nullptr)));
}

TEST_F(QuelmBrokerZoneTest, StatsAndCountersShowLocalTimesWithoutAShift) {
  // Sends GetStats with parameter 0, which the next line waits for.
  w->ToolButton14Click();
  ASSERT_TRUE(broker->WaitForDebug(CmdFrom(BrokerCommandCode::GetStats, 0)));
  const QString panel = w->StatusPanel(2);
  ASSERT_TRUE(panel.startsWith("TARV: 0  Старт: ")) << panel.toStdString();
  // Takes the 19 characters after the prefix, which is the length of "dd.mm.yyyy hh:nn:ss".
  EXPECT_LT(SecondsFromNow(panel.mid(QString("TARV: 0  Старт: ").size(), 19)), 120) << panel.toStdString();
  EXPECT_EQ(w->StatusPanel(1), "Версия: 1.20.10.05 ");
  w->RxClock1MouseDown(Qt::AltModifier);
  ASSERT_TRUE(WaitFor([this] { return w->DebugText().contains("CntRst="); }));
  const QString text = w->DebugText();
  const qsizetype at = text.indexOf("CntRst=");
  // Takes the text from the start of the line holding "CntRst=" up to, but not including, that
  // word. With no earlier newline, lastIndexOf gives -1 and the line starts at 0.
  const QString line = text.mid(text.lastIndexOf('\n', at) + 1, at - text.lastIndexOf('\n', at) - 1);
  EXPECT_TRUE(line.contains("StartBr")) << line.toStdString();
  // The line begins with its timestamp, which is its first 19 characters.
  EXPECT_LT(SecondsFromNow(line.left(19)), 120) << line.toStdString();
}

}  // namespace
}  // namespace tarv::quelm
