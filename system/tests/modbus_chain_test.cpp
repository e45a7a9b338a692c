// A real Modbus master through the chain: mbpoll on a Telvo port, a pymodbus RTU slave behind the device's
// RS485 port (through Dorvel and tarv-emu), or behind a serial-to-Ethernet adapter (Telvo's socket kind).
#include <QElapsedTimer>
#include <QProcess>

#include "system/tests/chain_fixture.h"

namespace tarv::system::testing {
namespace {

constexpr int kSlaveCom = 30;  // the device's RS485 peer
constexpr int kAppCom = 31;    // Telvo's port that mbpoll opens

struct ToolRun {
  int exit_code = -1;
  QString output;
};

// Runs a program to its end while the event loop goes on (Telvo's pump runs on it).
ToolRun RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  p.closeWriteChannel();
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
    p.kill();
    p.waitForFinished(2000);
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// mbpoll on the Telvo port: one poll of holding registers from reference 1 (values: a write).
ToolRun Mbpoll(const QString& link, int count, const QStringList& values = {}) {
  QStringList args = {"-m", "rtu", "-a", "1", "-r", "1", "-t", "4", "-b", "9600", "-P", "none", "-1", "-o", "2"};
  if (values.isEmpty()) args << "-c" << QString::number(count);
  return RunTool("mbpoll", args << link << values);
}

class ModbusChainTest : public ChainTest {
 protected:
  // The broker, a device whose RS485 peer is COM30, Telvo's COM31 for the device's RS485 at 9600.
  void SetUp() override {
    ChainTest::SetUp();
    StartBrokerAndDevice({"--rs485", "COM" + std::to_string(kSlaveCom)});
    ASSERT_GE(AddBrokerPort(kAppCom, kDeviceId, 0, 2), 0);
    core_->StartBtnClick();
  }

  void StartPeer(const char* script) {
    ASSERT_TRUE(peer_.Start(kPython, {script, LinkOf(kSlaveCom).toStdString()}, ""));
    ASSERT_TRUE(peer_.WaitForLine("serving", 10000ms));
  }

  tarv::testing::ChildProcess peer_;
};

TEST_F(ModbusChainTest, MbpollReadsAndWritesTheSlavesHoldingRegistersThroughTheBroker) {
  StartPeer(TARV_MODBUS_SLAVE);
  const ToolRun read = Mbpoll(LinkOf(kAppCom), 2);
  EXPECT_TRUE(read.output.contains("[1]: \t42")) << read.output.toStdString();
  EXPECT_TRUE(read.output.contains("[2]: \t7")) << read.output.toStdString();
  const ToolRun write = Mbpoll(LinkOf(kAppCom), 0, {"1234", "5678", "9"});
  EXPECT_EQ(write.exit_code, 0) << write.output.toStdString();
  const ToolRun again = Mbpoll(LinkOf(kAppCom), 3);
  for (const char* value : {"[1]: \t1234", "[2]: \t5678", "[3]: \t9"})
    EXPECT_TRUE(again.output.contains(value)) << again.output.toStdString();
  // Each request went to the RS485 port at BaudIndex 2, and each answer came from the slave.
  EXPECT_EQ(DeviceLines("peer RS485 answered").size(), 3u) << ::testing::PrintToString(seen_);
  EXPECT_EQ(core_->Items()[0].BaudRate, 2);
}

TEST_F(ModbusChainTest, NoSlaveBehindTheRs485PortIsATimeOutAndTheNextPollGoesThrough) {
  const ToolRun lonely = Mbpoll(LinkOf(kAppCom), 2);
  EXPECT_NE(lonely.exit_code, 0);
  EXPECT_TRUE(lonely.output.contains("Connection timed out")) << lonely.output.toStdString();
  EXPECT_FALSE(DeviceLines("peer RS485 silent: no answer").empty());
  // The device's empty answer freed the broker's busy mark: with the slave there, the poll works at once.
  StartPeer(TARV_MODBUS_SLAVE);
  const ToolRun read = Mbpoll(LinkOf(kAppCom), 2);
  EXPECT_TRUE(read.output.contains("[1]: \t42")) << read.output.toStdString();
}

TEST_F(ModbusChainTest, AMastersRetryAfterASilentRequestIsAnswered) {
  // A slave that lets the first request go unanswered and echoes every later one.
  ASSERT_TRUE(peer_.Start(kPython, {"-c",
                                    "import serial,sys\n"
                                    "s=serial.Serial(sys.argv[1],9600,timeout=0.05)\n"
                                    "print('serving',flush=True)\n"
                                    "first=True\n"
                                    "while True:\n"
                                    " b=s.read(64)\n"
                                    " if b and not first: s.write(b)\n"
                                    " if b: first=False\n",
                                    LinkOf(kSlaveCom).toStdString()},
                          ""));
  ASSERT_TRUE(peer_.WaitForLine("serving", 10000ms));
  QProcess master;
  master.start(kPython, {"-c",
                         "import serial,sys\n"
                         "s=serial.Serial(sys.argv[1],9600,timeout=2)\n"
                         "s.write(b'first')\nprint(s.read(5).decode(),end='|')\n"
                         "s.write(b'again')\nprint(s.read(5).decode(),end='')\n",
                         LinkOf(kAppCom)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return master.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(master.readAll(), "|again");
  EXPECT_EQ(DeviceLines("peer RS485 silent").size(), 1u) << ::testing::PrintToString(seen_);
  EXPECT_EQ(DeviceLines("peer RS485 answered len=5").size(), 1u) << ::testing::PrintToString(seen_);
}

TEST_F(ModbusChainTest, AnAnswerLongerThanOneFrameComesWhole) {
  StartPeer(TARV_LONG_ANSWER_PEER);
  telvo::testing::AppPort app(LinkOf(kAppCom));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(app.Write("?"));
  QByteArray expected(3000, 0);
  for (int i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i % 251);
  EXPECT_EQ(app.Read(expected.size(), 10000), expected);
  // Two frames of the device (2047 and 953 bytes) in one write, taken apart on the way.
  EXPECT_EQ(DeviceLines("peer RS485 answered len=3000").size(), 1u);
}

TEST(SocketKindChain, MbpollReadsASlaveBehindTheAdapter) {
  // tarv-emu adapter bridges TCP to a pty where the slave answers; Telvo's socket-kind port connects to it.
  QTemporaryDir home, com;
  qputenv("TARV_COM_DIR", com.path().toLocal8Bit());
  tarv::testing::ChildProcess adapter, slave;
  ASSERT_TRUE(adapter.Start(TARV_EMU_PATH, {"adapter", "--pty", "COM40"}, ""));
  const auto listening = adapter.WaitForLine("listening ", 5000ms);
  ASSERT_TRUE(listening);
  ASSERT_TRUE(slave.Start(kPython, {TARV_MODBUS_SLAVE, com.filePath("COM40").toStdString()}, ""));
  ASSERT_TRUE(slave.WaitForLine("serving", 10000ms));
  qtui::ScriptedDialogs dialogs;
  telvo::Redirector core(dialogs, home.path());
  telvo::PortParams p;
  p.Name = "COM41";
  p.IsBroker = false;
  p.IP = "127.0.0.1";
  p.Port = static_cast<std::uint16_t>(std::stoi(listening->substr(10)));
  ASSERT_TRUE(core.CreateVirtualPort(p));
  core.StartBtnClick();
  const ToolRun write = Mbpoll(com.filePath("COM41"), 0, {"31", "32"});
  EXPECT_EQ(write.exit_code, 0) << write.output.toStdString();
  const ToolRun read = Mbpoll(com.filePath("COM41"), 2);
  EXPECT_TRUE(read.output.contains("[1]: \t31")) << read.output.toStdString();
  EXPECT_TRUE(read.output.contains("[2]: \t32")) << read.output.toStdString();
  qunsetenv("TARV_COM_DIR");
}

}  // namespace
}  // namespace tarv::system::testing
