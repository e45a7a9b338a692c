// The main window against a scripted broker: what Dorvel never does (messages cut anywhere or joined,
// parts lost, pings inside waits, silence), and the window's own handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "monitor/core/testing/fake_broker.h"
#include "monitor/windows/directory_dialog.h"
#include "monitor/windows/main_window.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/qt/testing/wait_for.h"
#include "platform/read_file.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using protocol::BrokerCommandCode;
using protocol::Bytes;
using testing::FakeBroker;
using qtui::WaitFor;

// Every wait is shortened so that silence and retries end within a test. The tests below read
// these as milliseconds; the ping test relies on a 300 ms wait for the list.
constexpr Timeouts kFast{.connect = 1000, .reply = 300, .list = 600, .answer = 300, .lockout = 300, .start = 10,
                         .short_pause = 10, .command_pause = 20};

// Builds n entries with IDs counting up from first_id and serials counting down from 4000000000.
// For example, Devices(3) gives (1000, 4000000000), (1001, 3999999999) and (1002, 3999999998), so
// entry 126 of Devices(127) carries 3999999874.
std::vector<protocol::DeviceListEntry> Devices(std::size_t n, std::uint32_t first_id = 1000) {
  std::vector<protocol::DeviceListEntry> d;
  // Serials count down, so that a sort by serial reverses the list.
  for (std::size_t i = 0; i < n; ++i)
    d.push_back({first_id + static_cast<std::uint32_t>(i), 4000000000u - static_cast<std::uint32_t>(i)});
  return d;
}

// Concatenates the parts into one byte stream, so the broker delivers them back to back and the
// window has to find their boundaries itself.
Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Builds a class-B transit frame for one device whose payload is the byte 0x02 followed by the
// statistics text. In the texts used below, the number after the version becomes the row's signal
// level, e.g. 1001 - 995 = 6.
Bytes StatsFrame(std::uint32_t id, const std::string& text) {
  protocol::TransitFrame f;
  f.frame_class = protocol::FrameClass::B;
  f.device_id = id;
  const std::string payload = "\x02" + text;
  f.payload.assign(payload.begin(), payload.end());
  return protocol::BuildTransitFrame(f);
}

// Reads the command code from byte 3 of a broker command; handlers below compare it with
// BrokerCommandCode values or with raw numbers.
std::uint8_t Code(const Bytes& command) { return command[3]; }

// The fixture holds a temporary directory for the window's files, a fake broker on a local port,
// scripted dialogs that record what was shown, and the window. w is declared last, so it is
// destroyed before the broker and dialogs it talks to.
class WindowTest : public ::testing::Test {
 protected:
  // Starts the window on the fake broker; list answers the start-up request (nothing: silence).
  void Start(std::optional<Bytes> list, QStringList args = {}, std::vector<std::size_t> cuts = {},
             Timeouts timeouts = kFast) {
    // Kept in members because the broker handler runs later, on each list request, after Start's
    // arguments are gone.
    start_list = std::move(list);
    start_cuts = std::move(cuts);
    broker.on_command = [this](const Bytes& c) {
      // Only list requests are answered, and only while a list is held, so a nullopt list makes
      // the start-up request meet silence.
      if (Code(c) == static_cast<std::uint8_t>(BrokerCommandCode::ListDevices) && start_list) {
        broker.Send(*start_list, start_cuts);
        // Without keep_answering the list answers a single request, and later list requests go
        // unanswered unless a test installs its own handler.
        if (!keep_answering) start_list.reset();
      }
    };
    // With no arguments given, the window gets just the fake broker's port.
    if (args.isEmpty()) args << QString::number(broker.port());
    // Counted first, so the wait below needs a command sent by this window rather than one left
    // from an earlier window of the same test.
    const std::size_t before = broker.commands().size();
    w = std::make_unique<TForm1>(args, dir.path(), timeouts);
    // The tool bar is disabled during a list wait, so waiting until it is enabled also waits out
    // the start-up request, whether it was answered or not.
    ASSERT_TRUE(WaitFor([&] { return broker.commands().size() > before && w->ToolBar1()->isEnabled(); }));
    // The result is not asserted: a silent start may still be pending when this gives up after
    // 1000 ms, and the tests of silence check the outcome themselves.
    WaitFor([this] { return !w->Receiver().ListPending; }, 1000);
  }

  // Returns device IDs in the table's current row order, with 0 for rows not yet filled.
  std::vector<std::uint32_t> Ids() const {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < w->Table().RowCount(); ++i) ids.push_back(w->Table().Row(i).DeviceId);
    return ids;
  }
  // Every row holds a pair of the list: the serial that goes with its ID.
  void ExpectPairsOf(const std::vector<protocol::DeviceListEntry>& devices) {
    // A row whose ID is not in the list fails here, so rows left at ID 0 by a lost or missing part
    // also fail; call this only once the list is whole.
    std::map<std::uint32_t, std::uint32_t> serial_of;
    for (const auto& d : devices) serial_of[d.device_id] = d.factory_serial;
    for (int i = 0; i < w->Table().RowCount(); ++i) {
      const DeviceRow& r = w->Table().Row(i);
      ASSERT_TRUE(serial_of.count(r.DeviceId)) << "row " << i << " id " << r.DeviceId;
      EXPECT_EQ(r.FactorySerial, serial_of[r.DeviceId]) << "row " << i;
    }
  }
  // Counts every command the broker has received since the fixture was built, start-up requests
  // included, whose byte 3 matches code.
  int CommandsOf(BrokerCommandCode code) const {
    int n = 0;
    for (const Bytes& c : broker.commands()) n += Code(c) == static_cast<std::uint8_t>(code);
    return n;
  }

  QTemporaryDir dir;
  FakeBroker broker;
  qtui::ScriptedDialogs dialogs;
  std::optional<Bytes> start_list;
  std::vector<std::size_t> start_cuts;
  // Set before Start, or after it together with start_list, so that every list request is answered
  // with the same bytes.
  bool keep_answering = false;
  std::unique_ptr<TForm1> w;
};

TEST_F(WindowTest, AListCutAnywhereOrJoinedGivesTheSameTable) {
  const auto devices = Devices(300);
  const Bytes all = Joined(protocol::BuildDeviceListParts(devices));
  // The 300-device list comes in three parts: rows 0-126, 127-253 and 254-299. The cut positions
  // sit near the start, around 1020 bytes (the size of a full 127-device part) and around 2048,
  // with one to three cuts per run.
  const std::vector<std::vector<std::size_t>> plans = {
      {}, {1}, {3}, {4}, {1020}, {1023}, {1024}, {1025, 2047}, {2048}, {2049, 2100}, {500, 1500, 2400}};
  for (const auto& cuts : plans) {
    // Each plan starts a fresh window, and the old one is destroyed before the new one is built.
    dialogs.Clear();
    w.reset();
    Start(all, {}, cuts);
    // The trace shows only the first cut of a plan, or 0 for the uncut stream.
    ASSERT_EQ(w->Table().RowCount(), 300) << "cuts " << (cuts.empty() ? 0 : cuts[0]);
    ExpectPairsOf(devices);
    // Rows keep the list's order: the first ID is 1000 and the last is 1000 + 299.
    EXPECT_EQ(w->Table().Row(0).DeviceId, 1000u);
    EXPECT_EQ(w->Table().Row(299).DeviceId, 1299u);
    EXPECT_EQ(w->StatusPanel(0), "OK");
    EXPECT_TRUE(w->ToolButton6()->isEnabled());
  }
}

TEST_F(WindowTest, ListsOfNoneAnd127Devices) {
  // A list with no devices still comes as one part. The window reports it in a dialog and on panel
  // 2, and disables ToolButton6.
  Start(protocol::BuildDeviceListParts({})[0]);
  EXPECT_EQ(w->Table().RowCount(), 0);
  EXPECT_TRUE(dialogs.shown().contains("information: Нет GPRS приборов на связи"));
  EXPECT_TRUE(w->StatusPanel(2).startsWith("TARV на брокере не зарегистрированы на "));
  EXPECT_FALSE(w->ToolButton6()->isEnabled());
  EXPECT_FALSE(w->Receiver().ListPending);

  // From here on, each list request gets one answer from this handler, with the code compared as a
  // raw number.
  broker.on_command = [this](const Bytes& c) {
    if (Code(c) == 1) broker.Send(protocol::BuildDeviceListParts(Devices(127))[0]);
  };
  w->ReadStateTARVClick(0);
  EXPECT_EQ(w->Table().RowCount(), 127);  // 1020 bytes: settled as a whole list
  EXPECT_EQ(w->StatusPanel(0), "OK");
  EXPECT_TRUE(w->StatusPanel(2).startsWith("TARV: 127 на "));
  // Column 1 holds the serial, here 4000000000 - 126 for the last of 127 rows.
  EXPECT_EQ(w->Table().CellText(126, 1), "3999999874");
  broker.on_command = [this](const Bytes& c) {
    if (Code(c) == 1) broker.Send(protocol::BuildDeviceListParts({})[0]);
  };
  w->ReadStateTARVClick(0);
  EXPECT_EQ(w->Table().RowCount(), 0);  // an empty list empties the table
}

TEST_F(WindowTest, LostPartsAreReportedAndNothingLandsOutsideTheRows) {
  const auto devices = Devices(300);
  const auto parts = protocol::BuildDeviceListParts(devices);
  // With parts 0 and 2 sent back to back, the table still has 300 rows.
  Start(Joined({parts[0], parts[2]}));  // the middle part lost
  ASSERT_EQ(w->Table().RowCount(), 300);
  EXPECT_EQ(w->StatusPanel(0), "Потери");
  EXPECT_EQ(w->Table().Row(126).DeviceId, 1126u);
  // Rows 127 to 253 belonged to the lost part and stay at ID 0, while part 2 still lands from row
  // 254 on.
  EXPECT_EQ(w->Table().Row(127).DeviceId, 0u);
  EXPECT_EQ(w->Table().Row(254).DeviceId, 1254u);

  // Part 0 lost: parts of a list that no part 0 began count for nothing.
  broker.on_command = [this, &parts](const Bytes& c) {
    if (Code(c) == 1) broker.Send(Joined({parts[1], parts[2]}));
  };
  // A 400-device list from ID 5000 is sent without its part 0. None of its parts is placed, so the
  // 300 rows of the first list stay and the status still reports losses.
  const auto other = protocol::BuildDeviceListParts(Devices(400, 5000));
  broker.on_command = [this, &other](const Bytes& c) {
    if (Code(c) == 1) broker.Send(Joined({other[1], other[2], other[3]}));
  };
  w->ReadStateTARVClick(0);
  EXPECT_EQ(w->StatusPanel(0), "Потери");
  EXPECT_EQ(w->Table().RowCount(), 300);
  EXPECT_EQ(w->Table().Row(0).DeviceId, 1000u);
}

TEST_F(WindowTest, APingInsideTheWaitRestartsItAndTheListStillCounts) {
  // Starts with silence, then clears the error dialog left by the failed start-up.
  Start(std::nullopt);
  dialogs.Clear();
  const Bytes list = protocol::BuildDeviceListParts(Devices(3))[0];
  const int before = CommandsOf(BrokerCommandCode::ListDevices);
  broker.on_command = [this, &list](const Bytes& c) {
    if (Code(c) != 1) return;
    // Each single 'p' byte arrives inside the wait and restarts it: the ping at 200 ms moves the
    // end to 500 ms, the one at 400 ms moves it to 700 ms, so the list at 600 ms is taken.
    broker.SendLater(200, {'p'});
    broker.SendLater(400, {'p'});
    broker.SendLater(600, list);  // beyond 300 ms from the request, within 300 ms of the last ping
  };
  w->ReadStateTARVClick(0);
  // A single new request shows that no retry was made while the pings kept the wait alive.
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ListDevices), before + 1);
  EXPECT_EQ(w->Table().RowCount(), 3);
  EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(WindowTest, FourSilentAttemptsEndTheHandler) {
  Start(std::nullopt);  // the start-up request already went through four attempts
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ListDevices), 4);
  // Each attempt opens its own connection, four in all.
  EXPECT_EQ(broker.connections(), 4);
  EXPECT_EQ(dialogs.shown().count("error: Брокер не ответил на запрос"), 1);
  EXPECT_EQ(w->StatusPanel(0), "Таймаут");

  dialogs.Clear();
  w->ReadStateTARVClick(1);  // list and statistics of all: nothing after the four attempts
  // The four new attempts bring the list requests to eight, and statistics are never asked for,
  // since no list came.
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ListDevices), 8);
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ExStat), 0);
  EXPECT_EQ(dialogs.shown(), QStringList{"error: Брокер не ответил на запрос"});
  // After the failure the wait flag is cleared and the controls are enabled again, so the next
  // click works.
  EXPECT_FALSE(w->Receiver().ListPending);
  EXPECT_TRUE(w->ReadStateTARV()->isEnabled());
  EXPECT_TRUE(w->ToolBar1()->isEnabled());
}

TEST_F(WindowTest, ASortAndAnOpenDirectoryDialogBetweenPartsLeaveEveryPairWhole) {
  const auto devices = Devices(300);
  const auto parts = protocol::BuildDeviceListParts(devices);
  // Only part 0 arrives, so 127 rows are filled and the other 173 hold ID 0.
  Start(parts[0]);
  ASSERT_EQ(w->Table().RowCount(), 300);
  w->GridView1()->horizontalHeader()->sectionClicked(1);  // by serial: the list order reversed
  EXPECT_EQ(w->Table().Row(0).DeviceId, 0u);               // rows not yet filled come first
  // The row is selected by ID rather than by index, since the sort moved it.
  w->SelectRow(w->Table().IndexOf(1005));
  ASSERT_EQ(w->SelectedRow()->DeviceId, 1005u);

  // While the dialog is open, the rest arrives and then a whole new list replaces the rows.
  QTimer::singleShot(20, [&] {
    // This runs inside the modal loop of the directory dialog that the double-click opens, so the
    // parts and the new list reach the window while it waits on the dialog.
    broker.Send(Joined({parts[1], parts[2]}));
    // This nested wait keeps events flowing inside the timer callback. The rest of the list must
    // complete every pair even though the rows were sorted.
    WaitFor([&] { return !w->Receiver().ListPending; }, 2000);
    ExpectPairsOf(devices);
    // A new two-device list replaces all 300 rows while the dialog is open, and in it 1005 comes
    // with serial 77.
    broker.Send(protocol::BuildDeviceListParts({{1005, 77}, {1006, 78}})[0]);
    WaitFor([&] { return w->Table().RowCount() == 2; }, 2000);
    // The dialog is found as the active modal widget and must be a TForm2.
    auto* dialog = qobject_cast<TForm2*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->AddrEdit()->setText("ул. Мира, 1");
    dialog->Button1()->click();
  });
  // Returns once the dialog's Button1 has closed it.
  w->GridView1DblClick();
  ASSERT_EQ(w->Table().RowCount(), 2);
  // The entry is stored for 1005 even though its row was replaced while the dialog was open.
  ASSERT_EQ(w->Directory().Count(), 1u);
  EXPECT_EQ(w->Directory().Entry(0).DeviceId, 1005u);
  EXPECT_EQ(w->Table().CellText(w->Table().IndexOf(1005), 2), "ул. Мира, 1");
  std::string file;
  ASSERT_EQ(platform::ReadWholeFile((dir.path() + "/tarv.db").toStdString(), file), 0);
  // The line is ID, serial and address joined by '|' and ended by CR LF. The serial is 3999999995
  // from the first list, not the 77 of the list that replaced it.
  EXPECT_EQ(file, "1005|3999999995|\xF3\xEB. \xCC\xE8\xF0\xE0, 1\r\n");
}

TEST_F(WindowTest, StatisticsOfAllAndOfOneFillTheirRows) {
  // Set before Start so that the start-up list also answers the list request of the statistics
  // click.
  keep_answering = true;
  Start(protocol::BuildDeviceListParts(Devices(3))[0]);
  broker.on_command = [this](const Bytes& c) {
    if (Code(c) == 1) broker.Send(protocol::BuildDeviceListParts(Devices(3))[0]);
    // These requests carry the device ID in bytes 4 to 7, with 0 meaning all devices.
    if (Code(c) != 3) return;
    const std::uint32_t id = protocol::GetU32(&c[4]);
    if (id != 0) broker.Send(c);  // the copy of the request, which is dropped
    for (std::uint32_t d : {1000u, 1001u, 1002u})
      if (id == 0 || id == d)
        broker.Send(StatsFrame(d, "SIM" + std::to_string(d) + " [0d 1h 2m 3s] [5] start 8h stop 20h V2.05 " +
                                      std::to_string(d - 995) + " 0101"));
  };
  // Statistics of all sends a list request and then one statistics request for ID 0.
  w->ReadStateTARVClick(1);
  ASSERT_TRUE(WaitFor([&] { return w->Table().Row(2).HasStats; }));
  EXPECT_EQ(w->Table().CellText(0, 3), "SIM1000");
  // Column 7 shows that number for row 2: 1002 - 995 = 7.
  EXPECT_EQ(w->Table().CellText(2, 7), "7");
  EXPECT_FALSE(w->ReadStateTARV()->isEnabled());  // the lock-out
  // The lock-out must lift within 2000 ms; the fast lock-out is 300.
  EXPECT_TRUE(WaitFor([&] { return w->ReadStateTARV()->isEnabled(); }, 2000));
  EXPECT_TRUE(w->DebugText().contains("TARV-5 1001: SIM1001 [0d 1h 2m 3s]"));

  w->SelectRow(1);
  // Cleared by hand, so the wait below sees the new answer and not the earlier one.
  w->Table().Row(1).HasStats = false;
  w->Table().Row(1).SignalLevel = 0;
  // Statistics of the selected row only, sent as one request with ID 1001; the echoed request must
  // not count as its answer.
  w->ReadStateTARVClick(2);
  ASSERT_TRUE(WaitFor([&] { return w->Table().Row(1).HasStats; }));
  EXPECT_EQ(w->Table().Row(1).SignalLevel, 6);
  // One request for all devices plus one for the single row.
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ExStat), 2);
  EXPECT_EQ(broker.commands().back(), protocol::BuildBrokerCommand(BrokerCommandCode::ExStat, 1001));
}

TEST_F(WindowTest, MoreThan200DevicesAskFirst) {
  // 201 devices, one over the 200 that need confirmation.
  Start(Joined(protocol::BuildDeviceListParts(Devices(201))));
  // Start dropped start_list after its first answer, so it is set again here, and kept, for the
  // click's list request.
  keep_answering = true;
  start_list = Joined(protocol::BuildDeviceListParts(Devices(201)));
  // The scripted question is answered no, so no statistics request is sent and the button stays
  // enabled.
  dialogs.Answer({false});
  w->ReadStateTARVClick(1);
  EXPECT_EQ(CommandsOf(BrokerCommandCode::ExStat), 0);
  EXPECT_TRUE(w->ReadStateTARV()->isEnabled());
  ASSERT_FALSE(dialogs.shown().isEmpty());
  EXPECT_TRUE(dialogs.shown().back().startsWith("question: Кол-во TARV на брокере превышает 200."));
}

TEST_F(WindowTest, OneShotCommandsSendTheirBytes) {
  Start(protocol::BuildDeviceListParts(Devices(2))[0]);
  // Row 1 holds 1001, which the commands that take the selected device use.
  w->SelectRow(1);
  const auto last = [this] { return broker.commands().back(); };
  const auto cmd = [](BrokerCommandCode c, std::uint32_t p) { return protocol::BuildBrokerCommand(c, p); };
  // The debug level goes in the top byte of the parameter, so 3 gives 0x03000000.
  w->N04Click(3);
  EXPECT_EQ(last(), cmd(BrokerCommandCode::SetDebugLevel, 0x03000000));
  w->ToolButton16()->trigger();
  EXPECT_EQ(last(), cmd(BrokerCommandCode::SetDebugLevel, 0x05000000));
  w->ToolButton8()->trigger();  // pressed down
  EXPECT_EQ(last(), cmd(BrokerCommandCode::SetCheckHW, protocol::kCheckHWOn));
  w->ToolButton8()->trigger();
  EXPECT_EQ(last(), cmd(BrokerCommandCode::SetCheckHW, 0));
  // These three actions send codes 6, 9 and 11 with parameter 0.
  for (auto [action, code] : {std::pair{w->ToolButton17(), 6}, {w->ToolButton18(), 9}, {w->ToolButton19(), 11}}) {
    action->trigger();
    EXPECT_EQ(last(), cmd(static_cast<BrokerCommandCode>(code), 0));
  }
  w->N551()->trigger();
  EXPECT_EQ(last(), cmd(BrokerCommandCode::SyncMeterTime, 1001));
  // Alt and Ctrl together on the clock ask for the counters.
  w->RxClock1MouseDown(Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(last(), cmd(BrokerCommandCode::GetCounters, 0));
  // The three prompts get a cancel, "77" and "x". A cancel or a non-number sends 40, and a number
  // sends itself.
  dialogs.EnterTexts({std::nullopt, QString("77"), QString("x")});
  for (std::uint32_t expected : {40u, 77u, 40u}) {
    w->RxClock1MouseDown(Qt::ControlModifier);
    EXPECT_EQ(last(), cmd(BrokerCommandCode::SetLimitExcepts, expected));
  }
  // The debug pane is shown at this point, and a click on the clock without modifiers sends
  // nothing.
  EXPECT_FALSE(w->Memo1()->isHidden());
  const std::size_t before = broker.commands().size();
  w->RxClock1MouseDown(Qt::NoModifier);
  EXPECT_EQ(broker.commands().size(), before);
  // Disconnecting the selected device is followed at once by a new list request.
  w->DisconnectTARVMnu()->trigger();
  ASSERT_GE(broker.commands().size(), before + 2);
  EXPECT_EQ(broker.commands()[before], cmd(BrokerCommandCode::DisconnectDevice, 1001));
  EXPECT_EQ(broker.commands()[before + 1], cmd(BrokerCommandCode::ListDevices, 0));
}

TEST_F(WindowTest, BrokerStatisticsAndCountersAreShown) {
  Start(protocol::BuildDeviceListParts({})[0]);
  protocol::BrokerStatsReply stats;
  stats.devices = 3;
  stats.max_devices = 3000000000u;
  stats.max_clients = 4;
  stats.clients = 2;
  stats.start_time = protocol::LocalUnixTime({2026, 12, 16, 1, 2, 3});
  stats.max_devices_time = protocol::LocalUnixTime({2026, 12, 15, 23, 59, 59});
  stats.max_clients_time = 0;
  broker.on_command = [&](const Bytes& c) {
    // The statistics reply is cut at bytes 4 and 20, and the window must join it back together.
    if (Code(c) == 5) broker.Send(protocol::BuildStatsReply(stats), {4, 20});
    if (Code(c) == 7) {
      protocol::BrokerCountersReply r{1, 2, 3, 4, protocol::LocalUnixTime({2026, 1, 2, 3, 4, 5}), 6, 7, 40};
      broker.Send(protocol::BuildCountersReply(r));
    }
  };
  w->ToolButton14Click();
  EXPECT_EQ(w->StatusPanel(1), "Версия: 1.20.10.05 ");
  EXPECT_EQ(w->StatusPanel(0), "OK");
  // 3000000000 is shown in full, beyond the signed 32-bit range, and a zero time shows as
  // 01.01.1970 00:00:00.
  EXPECT_EQ(w->StatusPanel(2), "TARV: 3  Старт: 16.12.2026 01:02:03  maxTARV: 3000000000 /15.12.2026 23:59:59"
                               "  maxКл: 4 /01.01.1970 00:00:00  кл: 2");
  // Alt on the clock asks for the counters. Their text goes to the debug pane and is read here
  // once "CntRst" appears.
  w->RxClock1MouseDown(Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return w->DebugText().contains("CntRst"); }));
  EXPECT_TRUE(w->DebugText().contains("OPC.ClCnt=1  GPRSSrv.ClCnt=2  GPRSL.Cnt=3 GlExcepCnt=4\n"
                                      "02.01.2026 03:04:05 Unknown  CntRst=6  LimitExc=40"))
      << w->DebugText().toStdString();
  // With no handler, the next statistics request meets silence.
  broker.on_command = nullptr;
  w->ToolButton14Click();  // no answer
  EXPECT_EQ(w->StatusPanel(0), "Таймаут");
}

TEST_F(WindowTest, AdminModeSwitchesItsControls) {
  Start(protocol::BuildDeviceListParts({})[0]);
  EXPECT_TRUE(w->windowTitle().endsWith("v.26.02.2016"));
  EXPECT_EQ(w->ToolBar1()->widgetForAction(w->ToolButton1())->accessibleName(),
            "Показать список TARV-5, которые находятся на связи");
  EXPECT_FALSE(w->ToolButton17()->isVisible());
  w->Label1DblClick();  // a double-click in normal mode is not attached: nothing calls it
  // Alt on Label2 toggles admin mode; it is switched on here and off again below.
  w->Label2MouseDown(Qt::AltModifier);
  EXPECT_TRUE(w->AdminMode());
  EXPECT_TRUE(w->windowTitle().endsWith(". Административный режим"));
  EXPECT_TRUE(w->ToolButton17()->isVisible());
  EXPECT_TRUE(w->DbgLevelBtnAction()->isVisible());
  // The tab bar may be visible only when a log path was found.
  EXPECT_FALSE(w->PageControl1()->tabBar()->isVisible() && !w->LogPathFound());
  w->Label2MouseDown(Qt::AltModifier);
  EXPECT_FALSE(w->AdminMode());
  EXPECT_FALSE(w->ToolButton19()->isVisible());
}

TEST_F(WindowTest, ExportsAndTheCloseWriteTheirFiles) {
  Start(protocol::BuildDeviceListParts(Devices(2))[0]);
  // This item writes statist.csv into the window's directory without asking for a file name.
  w->N1Click(1);
  std::string csv;
  ASSERT_EQ(platform::ReadWholeFile((dir.path() + "/statist.csv").toStdString(), csv), 0);
  EXPECT_TRUE(csv.rfind("\xB9 TARV-5\t", 0) == 0);
  // A blank line follows the header. Devices without statistics get their ID, their serial and ten
  // empty fields.
  EXPECT_TRUE(csv.find("\r\n\r\n1000\t4000000000\t\t\t\t\t\t\t\t\t\t\r\n1001\t3999999999\t") != std::string::npos);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  const QString chosen = dir.path() + "/chosen.csv";
  // The first file dialog returns chosen.csv, and the second returns an empty name, which counts
  // as a cancel.
  dialogs.ChooseFiles({chosen, QString()});
  w->N1Click(10);
  // The save dialog suggests statist.csv as the name.
  EXPECT_EQ(dialogs.last_file_dialog().file_name, "statist.csv");
  EXPECT_TRUE(QFile::exists(chosen));
  QFile::remove(chosen);
  w->N1Click(2);  // cancelled
  EXPECT_FALSE(QFile::exists(chosen));
  w->N1Click(0);
  // Copying the table leaves no CR LF after the last row, unlike the file.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("1001\t3999999999\t\t\t\t\t\t\t\t\t\t"));
  w->ID1Click(1);
  // When all IDs are copied, each ends with CR LF; a single ID below is copied bare.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1000\r\n1001\r\n");
  w->SpinEdit1()->setText("1001");
  // Finding 1001 selects row 1.
  w->ToolButton4Click();
  EXPECT_EQ(w->SelectedRowIndex(), 1);
  w->ID1Click(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1001");

  bool asked = false;
  // The hook stands in for the white-list save question, so the test only records that the close
  // reached it.
  w->ask_save_white_list = [&] { asked = true; };
  w->IPBroker()->setEditText("127.0.0.1");
  // Two double-clicks on the same address store it once, so the ini gets Cnt=1 and a single IP0.
  w->IPBrokerDblClick();
  w->IPBrokerDblClick();
  w->KritUrSPEd()->setValue(7);
  w->close();
  EXPECT_TRUE(asked);
  std::string ini;
  ASSERT_EQ(platform::ReadWholeFile((dir.path() + "/Quelm.ini").toStdString(), ini), 0);
  // The close writes the address, the address list, the balance signature, KritUr 7 and
  // ColorSelect, each line ended by CR LF.
  EXPECT_EQ(ini, "[QorBroker]\r\nIP=127.0.0.1\r\nCnt=1\r\nIP0=127.0.0.1\r\nSBal=\xF0\r\nKritUr=7\r\nColorSelect=1\r\n");
}

}  // namespace
}  // namespace tarv::quelm

namespace tarv::quelm {
namespace {

TEST_F(WindowTest, TheFindFieldTakesEveryIdTheTableShows) {
  // IDs 1000, 3000000001 (above the signed 32-bit range) and 4294967295 (the unsigned 32-bit
  // maximum).
  Start(protocol::BuildDeviceListParts({{1000, 1}, {3000000001u, 2}, {4294967295u, 3}})[0]);
  struct Case {
    const char* typed;
    QString kept;
    int row;  // found, or -1
  };
  // The field keeps digits only while the value fits 32 bits: typing 4294967296 loses its last
  // digit, and a letter is refused.
  for (const Case& c : {Case{"4294967295", "4294967295", 2}, Case{"3000000001", "3000000001", 1},
                        Case{"4294967296", "429496729", -1}, Case{"12x", "12", -1}}) {
    SCOPED_TRACE(c.typed);
    // Row 0 is selected before each search, so a failed search leaves the selection there.
    w->SelectRow(0);
    w->SpinEdit1()->clear();
    QTest::keyClicks(w->SpinEdit1(), c.typed);
    EXPECT_EQ(w->SpinEdit1()->text(), c.kept);
    w->ToolButton4()->trigger();
    EXPECT_EQ(w->SelectedRowIndex(), c.row < 0 ? 0 : c.row);
  }
}

TEST_F(WindowTest, TheDebugPaneKeepsItsLastLines) {
  Start(protocol::BuildDeviceListParts({})[0]);
  const int bound = TForm1::kDebugPaneLines;
  for (int round = 0; round < 2; ++round) {  // also after the clear of a list request
    w->Memo1()->clear();
    for (int i = 1; i <= bound + 50; ++i) w->AddDebugLine(QString("line %1").arg(i));
    QTextDocument* doc = w->Memo1()->document();
    EXPECT_EQ(doc->blockCount(), bound);
    EXPECT_EQ(doc->firstBlock().text(), "line 51");
    EXPECT_EQ(doc->lastBlock().text(), QString("line %1").arg(bound + 50));
  }
}

TEST_F(WindowTest, MenuCommandsDuringAListWaitWaitTheirTurn) {
  Start(protocol::BuildDeviceListParts(Devices(2))[0]);
  w->SelectRow(1);
  // With no handler, all four list attempts go unanswered, holding the window in its list wait.
  broker.on_command = nullptr;  // the next list request goes unanswered
  bool held = true;
  // Runs 100 ms into the list wait, inside the wait's own event processing, while the first
  // attempt is still going.
  QTimer::singleShot(100, w.get(), [&] {
    // Records whether the tool bar and both pop-up items are disabled during the wait.
    held = !w->ToolBar1()->isEnabled() && !w->DisconnectTARVMnu()->isEnabled() && !w->N551()->isEnabled();
    w->DbgLevel(3)->trigger();           // the debug-level menu of the tool bar
    w->N551()->trigger();                // the table's pop-up items
    w->DisconnectTARVMnuClick(10);       // ... even when reached past their disabled state
    w->RxClock1MouseDown(Qt::AltModifier);  // the clock's counters request
    w->ToolButton14Click();
  });
  const std::size_t before = broker.commands().size();
  w->ToolButton1()->trigger();
  EXPECT_TRUE(held);
  // Only the four list attempts reach the broker; none of the five commands asked for during the
  // wait is among them.
  const auto sent = std::vector<Bytes>(broker.commands().begin() + static_cast<long>(before), broker.commands().end());
  EXPECT_EQ(sent, std::vector<Bytes>(4, protocol::BuildBrokerCommand(BrokerCommandCode::ListDevices, 0)));
  // Its turn over, a menu command goes out.
  EXPECT_TRUE(w->DisconnectTARVMnu()->isEnabled());
  w->DbgLevel(3)->trigger();
  EXPECT_EQ(broker.commands().back(), protocol::BuildBrokerCommand(BrokerCommandCode::SetDebugLevel, 0x03000000));
}

TEST_F(WindowTest, ExStatHoldsTheTurnUntilItsAnswersAreInOrItsWaitEnds) {
  const Bytes list = protocol::BuildDeviceListParts(Devices(3))[0];
  Start(list);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> answering;  // one answer every 100 ms, in this order
  };
  for (const Case& c : {Case{"every device answers", {1002, 1000, 1001}}, Case{"one is silent", {1000, 1002}}}) {
    SCOPED_TRACE(c.name);
    // answers_sent counts answers already sent, and answers_before_next takes its value whenever
    // any other command arrives.
    std::size_t answers_sent = 0, answers_before_next = 0;
    broker.on_command = [&](const Bytes& command) {
      if (Code(command) == 1) {
        broker.Send(list);
      } else if (Code(command) == 3) {
        int at = 0;
        for (std::uint32_t d : c.answering)
          QTimer::singleShot(at += 100, &broker, [&, d] {
            broker.Send(StatsFrame(d, "SIM [0d 1h 2m 3s] [5] start 8h stop 20h V2.05 7 0101"));
            ++answers_sent;
          });
      } else {
        answers_before_next = answers_sent;
      }
    };
    // Other requests, asked while the answers come in.
    QTimer::singleShot(150, w.get(), [&] {
      w->ToolButton14Click();
      w->N04Click(3);
    });
    const std::size_t before = broker.commands().size();
    // The click returns once every device has answered or the answer wait has ended.
    w->ReadStateTARVClick(1);
    for (int r = 0; r < 3; ++r) {
      const DeviceRow& row = w->Table().Row(r);
      // A row has statistics exactly when its device was among those answering.
      const bool answered = std::count(c.answering.begin(), c.answering.end(), row.DeviceId) > 0;
      EXPECT_EQ(row.HasStats, answered) << row.DeviceId;
    }
    w->N04Click(2);  // the turn is free: this one goes out, behind every answer
    const std::vector<Bytes> sent(broker.commands().begin() + static_cast<long>(before), broker.commands().end());
    // Only three commands went out, so the two asked for at 150 ms never reached the broker.
    EXPECT_EQ(sent, (std::vector<Bytes>{protocol::BuildBrokerCommand(BrokerCommandCode::ListDevices, 0),
                                        protocol::BuildBrokerCommand(BrokerCommandCode::ExStat, 0),
                                        protocol::BuildBrokerCommand(BrokerCommandCode::SetDebugLevel, 0x02000000)}));
    // The debug level arrived after every scheduled answer had been sent.
    EXPECT_EQ(answers_before_next, c.answering.size());
  }
  broker.on_command = nullptr;
}

TEST_F(WindowTest, TheWaitForTheStatisticsOfAllSaysHowManyHaveAnsweredAndHowLongTheRestMayTake) {
  const Bytes list = protocol::BuildDeviceListParts(Devices(3))[0];
  Start(list);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> answering;  // in this order, each once the one before is in its row
    std::vector<std::string> panels;       // panel 2 before each answer, then once the wait is over
  };
  for (const Case& c : {Case{"every device answers",
                             {1002, 1000, 1001},
                             {"Статистика TARV: ответили 0 из 3, ждем еще около 16 с",
                              "Статистика TARV: ответили 1 из 3, ждем еще около 6 с",
                              "Статистика TARV: ответили 2 из 3, ждем еще около 6 с",
                              "Статистика TARV: ответили 3 из 3"}},
                        Case{"one is silent",
                             {1001, 1000},
                             {"Статистика TARV: ответили 0 из 3, ждем еще около 16 с",
                              "Статистика TARV: ответили 1 из 3, ждем еще около 6 с",
                              "Статистика TARV: ответили 2 из 3"}}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> panels;
    std::size_t sent = 0;
    // The feeder polls every 5 ms.
    QTimer feeder;
    feeder.setInterval(5);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      // Waits until the previous answer sits in its row, so each panel reading follows a settled
      // answer.
      if (sent > 0 && !w->Table().Row(w->Table().IndexOf(c.answering[sent - 1])).HasStats) return;
      if (sent == c.answering.size()) return feeder.stop();
      // Panel 2 is recorded just before each answer goes out.
      panels.push_back(w->StatusPanel(2).toStdString());
      broker.Send(StatsFrame(c.answering[sent++], "SIM [0d 1h 2m 3s] [5] start 8h stop 20h V2.05 7 0101"));
    });
    broker.on_command = [&](const Bytes& command) {
      if (Code(command) == 1) broker.Send(list);
      // The feeder starts with the statistics request, which comes after the list.
      if (Code(command) == 3) feeder.start();
    };
    w->ReadStateTARVClick(1);
    // The last reading, after the click returns, is the final panel with no time left: 3 of 3, or
    // 2 of 3 when one device is silent.
    panels.push_back(w->StatusPanel(2).toStdString());
    EXPECT_EQ(panels, c.panels);
  }
  broker.on_command = nullptr;
}

// Answers slower than the broker's pause: the time said for the rest is theirs, not the pause's.
TEST_F(WindowTest, TheWaitForTheStatisticsOfAllGoesAtThePaceTheAnswersCome) {
  const Bytes list = protocol::BuildDeviceListParts(Devices(3))[0];
  Timeouts slow_answers = kFast;
  // The answer wait is long enough that it never runs out before three answers spaced 600 ms
  // apart.
  slow_answers.answer = 5000;
  Start(list, {}, {}, slow_answers);
  constexpr int kGapMs = 600;  // four times the pause
  std::string after_first;
  std::size_t sent = 0;
  const std::uint32_t ids[] = {1000, 1001, 1002};
  std::function<void()> next = [&] {
    // Read when the second answer is about to go out, 600 ms after the first was taken.
    if (sent == 1) after_first = w->StatusPanel(2).toStdString();
    if (sent < 3) broker.Send(StatsFrame(ids[sent++], "SIM [0d 1h 2m 3s] [5] start 8h stop 20h V2.05 7 0101"));
  };
  // Each answer the window takes schedules the next one 600 ms later, so the pace follows the
  // window's own taking of answers.
  QObject::connect(&w->Receiver(), &Reception::AnswerTaken, w.get(), [&] { QTimer::singleShot(kGapMs, w.get(), next); });
  broker.on_command = [&](const Bytes& command) {
    if (Code(command) == 1) broker.Send(list);
    // The first answer comes 600 ms after the statistics request.
    if (Code(command) == 3) QTimer::singleShot(kGapMs, w.get(), next);
  };
  w->ReadStateTARVClick(1);
  // Two more at 600 ms or more each: at least 1.2 s, said in whole seconds rounded up.
  const std::string head = "Статистика TARV: ответили 1 из 3, ждем еще около ";
  ASSERT_EQ(after_first.rfind(head, 0), 0u) << after_first;
  // Two answers are left at 600 ms or more each, so 1.2 s rounded up to whole seconds gives at
  // least 2.
  EXPECT_GE(std::stoi(after_first.substr(head.size())), 2) << after_first;
  EXPECT_EQ(w->StatusPanel(2).toStdString(), "Статистика TARV: ответили 3 из 3");
  broker.on_command = nullptr;
}

// Answers that stop: the time said counts down until the wait ends.
TEST_F(WindowTest, TheWaitForTheStatisticsOfAllCountsDownOnceTheAnswersStop) {
  const Bytes list = protocol::BuildDeviceListParts(Devices(3))[0];
  Timeouts window = kFast;
  window.answer = 2500;
  Start(list, {}, {}, window);
  std::vector<std::string> seen;  // panel 2, each new text
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const std::string text = w->StatusPanel(2).toStdString();
    if (seen.empty() || seen.back() != text) seen.push_back(text);
  });
  // Watching starts at the first answer taken and samples panel 2 every 20 ms, keeping each new
  // text.
  QObject::connect(&w->Receiver(), &Reception::AnswerTaken, &watch, [&] { watch.start(20); });
  broker.on_command = [&](const Bytes& command) {
    if (Code(command) == 1) broker.Send(list);
    // Device 1000 answers at once, and the other two devices stay silent.
    if (Code(command) == 3) broker.Send(StatsFrame(1000, "SIM [0d 1h 2m 3s] [5] start 8h stop 20h V2.05 7 0101"));
  };
  w->ReadStateTARVClick(1);
  // The final text, read after the wait has ended.
  seen.push_back(w->StatusPanel(2).toStdString());
  const std::string head = "Статистика TARV: ответили 1 из 3, ждем еще около ";
  // With a 2500 ms answer wait, the estimate drops second by second from 8 to 6, then the time
  // part disappears when the wait ends.
  EXPECT_EQ(seen,
            (std::vector<std::string>{head + "8 с", head + "7 с", head + "6 с", "Статистика TARV: ответили 1 из 3"}));
  broker.on_command = nullptr;
}

TEST_F(WindowTest, TheClockWhileAnotherRequestHoldsTheTurnSaysSoAndAsksNothing) {
  Start(protocol::BuildDeviceListParts(Devices(2))[0]);
  const QString busy = "warning: Брокер еще не ответил на предыдущий запрос. Повторите позже";
  struct Case {
    Qt::KeyboardModifiers modifiers;
    QStringList asked;  // once the turn is free
    Bytes sent;
  };
  for (const Case& c : {Case{Qt::ControlModifier, {"input: Введите новое значение LimitException:"},
                             protocol::BuildBrokerCommand(BrokerCommandCode::SetLimitExcepts, 77)},
                        Case{Qt::AltModifier, {}, protocol::BuildBrokerCommand(BrokerCommandCode::GetCounters, 0)}}) {
    SCOPED_TRACE(c.sent[3]);
    // With no handler, the broker statistics request goes unanswered and holds the turn.
    broker.on_command = nullptr;  // the broker statistics request below goes unanswered
    dialogs.Clear();
    // The scripted "77" is meant for the second click only, since the busy click must ask nothing.
    if (!c.asked.isEmpty()) dialogs.EnterTexts({QString("77")});
    // The clock is clicked 100 ms into the unanswered statistics wait.
    QTimer::singleShot(100, w.get(), [&] { w->RxClock1MouseDown(c.modifiers); });
    const std::size_t before = broker.commands().size();
    w->ToolButton14Click();
    // While the turn is held, the clock gets only the busy warning and no input prompt.
    EXPECT_EQ(dialogs.shown(), QStringList{busy});
    EXPECT_EQ(broker.commands().size(), before + 1);  // GetStats alone
    dialogs.Clear();
    // Once the wait is over, the same click asks for input and sends 77 (Ctrl), or sends the
    // counters request (Alt).
    w->RxClock1MouseDown(c.modifiers);
    EXPECT_EQ(dialogs.shown(), c.asked);
    EXPECT_EQ(broker.commands().back(), c.sent);
  }
  // No dialog appeared without a script.
  EXPECT_EQ(dialogs.unscripted(), 0);
}

TEST_F(WindowTest, ShowOnlyKeepsTheListedDevicesOnceTheListIsComplete) {
  const QString old = QDir::currentPath();
  // so.txt is looked for in the current directory, so that directory is set to the temporary one
  // for the start-up and restored after it.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  {
    QFile so("so.txt");
    ASSERT_TRUE(so.open(QIODevice::WriteOnly));
    so.write("1005\r\n\r\nnone\r\n1290\r\n");
    QFile ini("Quelm.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // SO=1 switches on the show-only list.
    ini.write("[QorBroker]\r\nSO=1\r\n");
  }
  Start(Joined(protocol::BuildDeviceListParts(Devices(300))));
  QDir::setCurrent(old);
  // Once all three parts are in, only the listed IDs remain.
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1005, 1290}));
  EXPECT_EQ(w->Receiver().DeviceCount(), 2u);
  EXPECT_TRUE(dialogs.shown().contains("warning: Файл so.txt: пропущены строки 2, 3 (не номера TARV)"));
}

TEST_F(WindowTest, TextsOutsideWindows1251AreRefusedWhereEnteredAndAMissingListIsNamed) {
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));  // where so.txt is looked for, and is missing
  {
    QFile ini("Quelm.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[QorBroker]\r\nSO=1\r\n");
  }
  Start(protocol::BuildDeviceListParts(Devices(1))[0]);
  QDir::setCurrent(old);
  // The missing file is noted, and all devices stay shown.
  EXPECT_TRUE(w->StartNotes().startsWith("Не удается открыть файл \"so.txt\".")) << w->StartNotes().toStdString();
  EXPECT_TRUE(w->StartNotes().endsWith(" Показаны все TARV")) << w->StartNotes().toStdString();
  dialogs.Clear();
  const QString refusal = "error: Текст \"%1\" не принят: символы \"ä\" (U+00E4) нельзя записать в кодировке Windows-1251";
  // The broker address, typed; the balance signature, entered in its dialog.
  w->IPBroker()->lineEdit()->insert("ä");
  QCoreApplication::processEvents();  // the refusal shows once the typing has been handled
  // The refused character is removed, and the field keeps its previous text.
  EXPECT_EQ(w->IPBroker()->currentText(), "127.0.0.1");
  // The balance signature entered in the dialog contains the same character.
  dialogs.EnterTexts({QString("бал ä")});
  w->ToolButton12Click();
  // The signature keeps its earlier value.
  EXPECT_EQ(w->SBal(), "\xF0");
  // Three dialogs in order: the refusal of the typed address, the input prompt, and the refusal of
  // the entered signature.
  EXPECT_EQ(dialogs.shown(), QStringList({refusal.arg("127.0.0.1ä"), "input: Введите сигнатуру определения баланса:",
                                          refusal.arg("бал ä")}));
  // Closing writes the ini, with the address and the signature unchanged.
  w->close();
  std::string ini;
  ASSERT_EQ(platform::ReadWholeFile((dir.path() + "/Quelm.ini").toStdString(), ini), 0);
  EXPECT_NE(ini.find("IP=127.0.0.1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SBal=\xF0\r\n"), std::string::npos) << ini;
}

}  // namespace
}  // namespace tarv::quelm
