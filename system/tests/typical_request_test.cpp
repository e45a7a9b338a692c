// The typical request: Balvik's read and write sessions on a Telvo port of the broker kind, through a real
// Dorvel, to the console of a tarv-emu device.
#include <QStringList>

#include "configurator/formats/param_table.h"
#include "emulator/console/console_model.h"
#include "emulator/console/console_pty.h"
#include "system/tests/chain_fixture.h"

namespace tarv::system::testing {
namespace {

constexpr int kCom = 5;

class TypicalRequestTest : public ChainTest {
 protected:
  void SetUp() override {
    ChainTest::SetUp();
    StartBrokerAndDevice({"--reply", "console"});
    ASSERT_GE(AddBrokerPort(kCom, kDeviceId, 3, 4), 0);  // CONSOLE, 38400
    core_->StartBtnClick();
    host_.serial.com_number = kCom;
    QObject::connect(&link_, &balvik::ConsoleLink::LogLine, [this](const QString& line) {
      if (line.startsWith("[<<] ")) sent_ << line.mid(QString("[<<] hh:mm:ss.zzz ").size());
    });
    ASSERT_TRUE(link_.OpenComPort(host_.serial));
  }

  // The commands the device heard, in order.
  QStringList Heard() {
    QStringList out;
    for (const std::string& line : DeviceLines("frame "))
      if (const auto at = line.find(" console="); at != std::string::npos)
        out << QString::fromStdString(line.substr(at + 9));
    return out;
  }

  // What the device holds for keyword, asked through the whole chain.
  std::string DeviceHolds(const std::string& keyword) {
    EXPECT_TRUE(link_.ExecCommand(QByteArray::fromStdString(keyword)));
    return QString::fromLatin1(link_.ReplyText()).trimmed().toStdString();
  }

  balvik::ConsoleLink link_;
  balvik::SessionGuard guard_{link_};
  balvik::testing::FakeHost host_{link_};
  balvik::Sessions sessions_{link_, guard_, host_};
  QStringList sent_;
};

TEST_F(TypicalRequestTest, AFullReadGivesTheDevicesValuesAndAWriteChangesItsStore) {
  ASSERT_TRUE(sessions_.ReadConfigFromDevice(true));
  EXPECT_EQ(host_.statuses.back(), "Чтение завершено");
  EXPECT_TRUE(host_.dialogs.shown().isEmpty()) << host_.dialogs.shown().join("|").toStdString();
  // The same read on a console of the same model on its own pty gives the same values.
  std::vector<std::string> direct;
  {
    emu::ConsolePty console(9, emu::ConsoleConfig{});
    console.Start();
    balvik::ConsoleLink link;
    balvik::testing::FakeHost host(link);
    host.serial.com_number = 9;
    ASSERT_TRUE(link.OpenComPort(host.serial));
    balvik::SessionGuard guard(link);
    balvik::Sessions sessions(link, guard, host);
    ASSERT_TRUE(sessions.ReadConfigFromDevice(true)) << host.statuses.join("|").toStdString() << " "
                                                     << ::testing::PrintToString(console.Commands());
    for (const balvik::TConfig& c : host.config) direct.push_back(c.DeviceValue);
  }
  const emu::ConsoleModel store{emu::ConsoleConfig{}};
  int from_store = 0;
  for (int i = 0; i < balvik::kParamCount; ++i) {
    SCOPED_TRACE(balvik::ParamNames(i));
    EXPECT_EQ(host_.config[i].DeviceValue, direct[i]);
    if (!direct[i].empty() && direct[i] == store.Value(balvik::ParamNames(i))) ++from_store;
  }
  EXPECT_GT(from_store, 80);
  EXPECT_EQ(host_.config[0].DeviceValue, "100234");  // HARDNUM
  EXPECT_EQ(Heard(), sent_);  // each command once: no repeat, nothing lost or doubled on the way

  host_.config[21].EditValue = "7010";           // BROKER_PORT
  host_.config[20].EditValue = "10.20.30.40";    // BROKER_IP
  const int before = static_cast<int>(sent_.size());
  sessions_.WriteConfigToDevice(false);
  EXPECT_EQ(host_.statuses.back(), "Запись завершена");
  EXPECT_TRUE(sent_.mid(before).contains("BROKER_PORT 7010"));
  EXPECT_EQ(DeviceHolds("BROKER_PORT"), "7010");
  EXPECT_EQ(DeviceHolds(balvik::ParamNames(20)), "10.20.30.40");
  EXPECT_EQ(Heard(), sent_);
}

TEST_F(TypicalRequestTest, ABrokerRestartIsReportedAndTheNextCommandReconnects) {
  ASSERT_TRUE(link_.ExecCommand("VER"));
  ASSERT_TRUE(WaitLog("Порт COM5 подключен к 127.0.0.1"));
  const int base = broker_.base_port();
  ASSERT_TRUE(broker_.Stop());
  EXPECT_TRUE(WaitLog("Порт COM5 отключен от брокера 127.0.0.1", 5000));
  EXPECT_EQ(core_->Broker().Connections, 0);
  ASSERT_TRUE(device_.Wait(5000ms));  // the device's link went with the broker
  ASSERT_TRUE(broker_.Launch(base));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tarv::testing::IsListening(broker_.device_port()); }, 10000));
  tarv::testing::EmulatorProcess again;
  ASSERT_TRUE(again.StartDevice(broker_.device_port(), {"--id", std::to_string(kDeviceId), "--reply", "console"}));
  ASSERT_TRUE(again.WaitForLine("time ", 5000ms));
  TakeLog();
  link_.SetAttempts(3);
  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  EXPECT_EQ(QString::fromLatin1(link_.ReplyText()).trimmed(),
            QString::fromStdString(emu::ConsoleModel{emu::ConsoleConfig{}}.Value("HARDNUM")));
  EXPECT_TRUE(WaitLog("Порт COM5 подключен к 127.0.0.1"));
}

// A peer missing on the way: the command ends without a reply after its attempts, and nothing hangs.
class MissingPeerTest : public ChainTest {
 protected:
  void ExpectNoReply(int broker_port, const QString& log) {
    core_->Broker().Port = broker_port;
    ASSERT_GE(AddBrokerPort(6, 424242, 3, 4), 0);
    core_->StartBtnClick();
    balvik::ConsoleLink link;
    ASSERT_TRUE(link.OpenComPort({.com_number = 6}));
    EXPECT_FALSE(link.ExecCommand("VER"));
    EXPECT_TRUE(link.ReplyText().isEmpty());
    EXPECT_TRUE(WaitLog(log));
  }
};

TEST_F(MissingPeerTest, NoBroker) { ExpectNoReply(telvo::testing::ClosedPort(), "Порт COM6 не подключен к 127.0.0.1"); }

TEST_F(MissingPeerTest, NoDeviceSessionGetsANotFoundFrame) {
  ASSERT_TRUE(broker_.Start());
  ExpectNoReply(broker_.client_port(), "Порт COM6 подключен к 127.0.0.1");
}

}  // namespace
}  // namespace tarv::system::testing
