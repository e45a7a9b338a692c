// Telvo's ports against real programs: pyserial, socat, mbpoll, the shell, and a real Dorvel with tarv-emu
// behind it.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "platform/testing/test_socket.h"
#include "protocol/broker_command.h"
#include "redirector/core/testing/core_fixture.h"

namespace tarv::telvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";

struct ToolRun {
  int exit_code = -1;
  QString output;
};

// Runs a program while the event loop goes on, as the program's peer needs.
ToolRun RunTool(const QString& program, const QStringList& args, const QByteArray& input = {}, int timeout_ms = 15000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  QByteArray out;
  QObject::connect(&p, &QProcess::readyRead, [&] { out += p.readAll(); });
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeout_ms)) {
    p.kill();
    p.waitForFinished(2000);
  }
  out += p.readAll();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out)};
}

ToolRun Python(const QString& script, const QStringList& args, int timeout_ms = 15000) {
  return RunTool(kPython, QStringList{"-c", script} + args, {}, timeout_ms);
}

// The shell's way to talk to a serial device, 20 rounds, unprivileged: a reader in the background,
// then a writer. What the readers got, each round's followed by "|".
QString ShellPairRounds(const QString& link) {
  const QString slave = QFileInfo(link).symLinkTarget();
  QFile::setPermissions(slave, QFile::Permissions(0x6666));
  return RunTool("setpriv",
                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                  "for i in $(seq 20); do timeout 1 cat $0 & printf 'AT01\\r' > $0; wait; printf '|'; done", slave},
                 {}, 60000)
      .output;
}

const QString kTwentyAnswers = QString("AT01\r|").repeated(20);

// The next line of a child's output that begins with prefix, while the event loop goes on.
std::optional<std::string> WaitChildLine(tarv::testing::ChildProcess& child, const std::string& prefix,
                                         int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeout_ms) {
    if (auto line = child.ReadLine(10ms)) {
      if (line->rfind(prefix, 0) == 0) return line;
      continue;
    }
    QTest::qWait(5);
  }
  return std::nullopt;
}

// pyserial: opens at a rate, writes, reads the answer, closes.
constexpr const char* kSerialExchange =
    "import serial,sys\n"
    "s=serial.Serial(sys.argv[1],int(sys.argv[2]),timeout=3)\n"
    "s.write(sys.argv[3].encode())\n"
    "print(s.read(len(sys.argv[3])).decode(),end='')\n"
    "s.close()\n";

using SerialToolTest = CoreTest;

TEST_F(SerialToolTest, PyserialAt115200SendsBaudIndexSixAnd14400IsLogged) {
  FakeBroker broker;
  broker.EchoFrames(true);
  core_->Broker().Port = broker.port();
  ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
  core_->StartBtnClick();
  const ToolRun fast = Python(kSerialExchange, {LinkOf(5), "115200", "hello"});
  EXPECT_EQ(fast.output, "hello");
  ASSERT_EQ(broker.frames_seen(), 1);
  EXPECT_EQ(core_->Items()[0].BaudRate, 6);
  const ToolRun odd = Python(kSerialExchange, {LinkOf(5), "14400", "x"});
  EXPECT_EQ(odd.output, "x");
  EXPECT_TRUE(log_.contains("Приложение подключенное к COM5 запросило не поддерживаемую скорость 14400"));
  EXPECT_EQ(core_->Items()[0].BaudRate, 6);
}

TEST_F(SerialToolTest, ARetryAfterAnUnansweredRequestGoesAtOnce) {
  FakeBroker broker;
  broker.EchoFrames(true, 1);  // the first request stays unanswered
  core_->Broker().Port = broker.port();
  ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
  core_->StartBtnClick();
  // A master that retries after its time-out of a second, and waits as long for the retry's answer.
  const ToolRun master = Python(
      "import serial,sys\n"
      "s=serial.Serial(sys.argv[1],9600,timeout=1)\n"
      "s.write(b'first')\nprint(s.read(5).decode(),end='|')\n"
      "s.write(b'again')\nprint(s.read(5).decode(),end='')\n",
      {LinkOf(5)});
  EXPECT_EQ(master.output, "|again");
  ASSERT_EQ(broker.frames_seen(), 2);
  EXPECT_EQ(broker.frames()[1].mid(10, 5), "again");
}

TEST_F(SerialToolTest, ProgramsOneRightAfterAnotherAreNeverRefusedAndLoseNoByte) {
  FakeBroker peer;
  ASSERT_GE(AddSocketPort(6, "127.0.0.1", peer.port()), 0);
  core_->StartBtnClick();
  const QString slave = QFileInfo(LinkOf(6)).symLinkTarget();
  QFile::setPermissions(slave, QFile::Permissions(0x6666));
  // Unprivileged, as root passes any refusal: 50 rounds of two programs, each opening the port as
  // the one before closes it.
  const ToolRun rounds = RunTool("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-ec",
                                             "for i in $(seq 50); do /usr/bin/printf a$i, > $0; /usr/bin/printf b$i, > $0; "
                                             "done",
                                             slave},
                                 {}, 30000);
  EXPECT_EQ(rounds.exit_code, 0) << rounds.output.toStdString();
  QByteArray expected;
  for (int i = 1; i <= 50; ++i) expected += QString("a%1,b%1,").arg(i).toLatin1();
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.AllReceived().size() >= expected.size(); }, 5000));
  EXPECT_EQ(peer.AllReceived(), expected);
  // A port removed hangs up a program that holds it.
  AppPort holder(LinkOf(6));
  ASSERT_TRUE(holder.ok());
  core_->NewPortsListBtnClick(false);
  char byte;
  EXPECT_LE(read(holder.fd(), &byte, 1), 0);
  EXPECT_FALSE(QFile::exists(LinkOf(6)));
}

TEST_F(SerialToolTest, TheShellsReaderAndWriterGetEveryAnswerFromAnAdapter) {
  FakeBroker adapter;
  adapter.EchoBytes(true);
  ASSERT_GE(AddSocketPort(6, "127.0.0.1", adapter.port()), 0);
  core_->StartBtnClick();
  EXPECT_EQ(ShellPairRounds(LinkOf(6)), kTwentyAnswers);
}

TEST_F(SerialToolTest, SocatAt19200ThenOtherProgramsAtOnceNeverTakeItsRestore) {
  FakeBroker broker;
  broker.EchoFrames(true);
  core_->Broker().Port = broker.port();
  ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
  core_->StartBtnClick();
  // socat restores the settings it found on its close; pyserial opens at once at the same rate, and
  // then a shell's printf, which sets none.
  const ToolRun all = RunTool(
      "sh", {"-ec", "echo -n s | socat -t 1 - $0,raw,echo=0,b19200; /usr/bin/python3 -c \"$1\" $0; printf q > $0",
             LinkOf(5),
             "import serial,sys\ns=serial.Serial(sys.argv[1],19200,timeout=3)\ns.write(b'p')\nprint(s.read(1).decode())"});
  EXPECT_EQ(all.output, "sp\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return broker.frames_seen() == 3; }, 3000));
  for (const QByteArray& frame : broker.frames()) EXPECT_EQ(static_cast<int>(frame[9]), 3) << frame.toHex().data();
  EXPECT_EQ(core_->Items()[0].BaudRate, 3);
}

TEST_F(SerialToolTest, ARequestWhileDorvelIsDownIsDroppedAndTheOneAfterItIsBackGoesAlone) {
  tarv::testing::BrokerProcess broker;
  ASSERT_TRUE(broker.Start());
  const int base = broker.base_port();
  ASSERT_TRUE(broker.Stop());
  core_->Broker().Port = broker.client_port();
  ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
  core_->StartBtnClick();
  AppPort app(LinkOf(5));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(app.Write("AT\r"));
  ASSERT_TRUE(WaitLog("Порт COM5: не отправлено 3 байт"));
  // Dorvel back on its ports, a device of the test's own on it.
  ASSERT_TRUE(broker.Launch(base));
  tarv::testing::TestSocket probe;
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Connect(broker.client_port(), 100ms); }, 10000));
  tarv::testing::EmulatorProcess device;
  ASSERT_TRUE(device.StartDevice(broker.device_port(), {"--id", "1"}));
  ASSERT_TRUE(device.WaitForLine("time ", 5000ms));
  ASSERT_TRUE(app.Write("VER\r"));
  const auto frame = WaitChildLine(device, "frame ");
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->find("class=A port=3 len=4"), std::string::npos) << *frame;
  EXPECT_FALSE(WaitChildLine(device, "frame ", 500));
}

// Programs that hold one port in several ways, run unprivileged on the slave, against an adapter
// with a loopback plug.
class HolderTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_.EchoBytes(true);
    ASSERT_GE(AddSocketPort(6, "127.0.0.1", adapter_.port()), 0);
    core_->StartBtnClick();
    slave_ = QFileInfo(LinkOf(6)).symLinkTarget();
    QFile::setPermissions(slave_, QFile::Permissions(0x6666));
  }
  // A Python script as nobody, the slave's path its argument, unbuffered (a forked child leaves with
  // os._exit); get(fd, n) reads n bytes or what came within a second.
  ToolRun AsNobody(const QString& script) {
    return RunTool("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kPython, "-u", "-c",
                               "import os,sys,time,select\n"
                               "p=sys.argv[1]\n"
                               "def get(fd,n):\n"
                               " b=b''\n"
                               " while len(b)<n and select.select([fd],[],[],1)[0]: b+=os.read(fd,n-len(b))\n"
                               " return b.decode()\n" +
                                   script,
                               slave_});
  }
  std::uint32_t Delivered() const { return core_->Items()[0].FromApp->Delivered; }
  FakeBroker adapter_;
  QString slave_;
};

TEST_F(HolderTest, TwoDescriptorsOfOneProgramAndAForkThatOutlivesItsParentGetTheirAnswers) {
  const ToolRun run = AsNobody(
      "r=os.open(p,os.O_RDONLY|os.O_NOCTTY)\nw=os.open(p,os.O_WRONLY|os.O_NOCTTY)\n"
      "os.write(w,b'two;')\nos.close(w)\nprint(get(r,4),end='|')\nos.close(r)\n"
      "fd=os.open(p,os.O_RDWR|os.O_NOCTTY)\n"
      "if os.fork()==0:\n time.sleep(0.2)\n print(get(fd,5),end='')\n os._exit(0)\n"
      "os.write(fd,b'fork;')\nos.close(fd)\nos.wait()\n");
  EXPECT_EQ(run.output, "two;|fork;");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !core_->Items()[0].Control->IsOpen(); }, 2000));
  EXPECT_EQ(Delivered(), 9u);
}

TEST_F(HolderTest, AProgramThatOpensTwiceAndExitsLeavesNothingForTheNextOnes) {
  // It never reads its answer.
  const ToolRun twice = AsNobody(
      "a=os.open(p,os.O_RDWR|os.O_NOCTTY)\nb=os.open(p,os.O_RDWR|os.O_NOCTTY)\n"
      "os.write(b,b'OLD-SESSION')\ntime.sleep(0.3)\n");
  EXPECT_EQ(twice.exit_code, 0) << twice.output.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Items()[0].Control->IsOpen(); }, 2000));
  EXPECT_EQ(adapter_.AllReceived(), "OLD-SESSION");
  EXPECT_EQ(Delivered(), 0u);
  for (int i = 0; i < 5; ++i) {
    const ToolRun single = AsNobody("fd=os.open(p,os.O_RDWR|os.O_NOCTTY)\nprint(get(fd,1),end='')\n");
    EXPECT_EQ(single.output, "") << i;
  }
  EXPECT_EQ(AsNobody("fd=os.open(p,os.O_RDWR|os.O_NOCTTY)\nos.write(fd,b'new;')\nprint(get(fd,4),end='')\n").output,
            "new;");
  EXPECT_EQ(Delivered(), 4u);
}

// A peer that takes the connection and never reads: once the system's buffers are full, the link stalls.
class DeafPeer {
 public:
  DeafPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~DeafPeer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(HolderTest, APeerThatStopsReadingHoldsABoundedLinkAndTheOtherPortsStillAnswer) {
  DeafPeer deaf;
  ASSERT_GE(AddSocketPort(7, "127.0.0.1", deaf.port()), 0);
  QProcess writer;
  writer.start("sh", {"-c", "head -c 1048576 /dev/zero > $0", LinkOf(7)});
  ASSERT_TRUE(writer.waitForStarted(5000));
  AppPort other(LinkOf(6));
  ASSERT_TRUE(other.ok());
  qint64 most_held = 0;
  int answers = 0;
  while (writer.state() != QProcess::NotRunning) {
    if (other.Write("ping") && other.Read(4) == "ping") ++answers;
    most_held = std::max(most_held, core_->Items()[IndexOfName("COM7")].Socket->bytesToWrite());
  }
  EXPECT_EQ(writer.exitCode(), 0);
  EXPECT_GT(answers, 0);
  EXPECT_LE(most_held, static_cast<qint64>(kLinkHold));
  ASSERT_TRUE(WaitLog("Порт COM7: сеть не принимает данные, отброшено ", 5000));
  QTest::qWait(100);
  EXPECT_EQ(log_.filter("сеть не принимает").size(), 1) << log_.join('\n').toStdString();
}

class RealBrokerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(broker_.Start());
    ASSERT_TRUE(device_.StartDevice(broker_.device_port(), {"--id", "1"}));
    ASSERT_TRUE(device_.WaitForLine("time ", 5000ms));
    core_->Broker().Port = broker_.client_port();
    ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
    core_->StartBtnClick();
  }
  tarv::testing::BrokerProcess broker_;
  tarv::testing::EmulatorProcess device_;
};

TEST_F(RealBrokerTest, SocatEchoesThroughTheBrokerAndItsRestoreOnCloseIsNotTaken) {
  const ToolRun socat = RunTool("socat", {"-t", "5", "-", LinkOf(5) + ",raw,echo=0,b115200"}, "hello socat");
  EXPECT_EQ(socat.output, "hello socat");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !core_->Items()[0].Control->IsOpen(); }, 2000));
  QTest::qWait(50);
  EXPECT_EQ(core_->Items()[0].BaudRate, 6);  // socat's b115200 holds, its restore to 9600 does not count
}

TEST_F(RealBrokerTest, TheShellsReaderAndWriterGetEveryAnswer) {
  EXPECT_EQ(ShellPairRounds(LinkOf(5)), kTwentyAnswers);
}

TEST_F(RealBrokerTest, AShellsPrintfReachesTheDevice) {
  const ToolRun shell = RunTool("sh", {"-c", "printf AT > " + LinkOf(5)});
  EXPECT_EQ(shell.exit_code, 0);
  const auto line = WaitChildLine(device_, "frame ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("class=A port=3 len=2"), std::string::npos) << *line;
}

TEST_F(RealBrokerTest, LongWritesComeBackWhole) {
  AppPort app(LinkOf(5));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(WaitLog("Порт COM5 подключен к 127.0.0.1"));
  for (int size : {2100, 3000, 20000}) {
    SCOPED_TRACE(size);
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(app.Write(data));
    EXPECT_EQ(app.Read(size, 20000), data);
  }
}

TEST_F(RealBrokerTest, ARestartCommandClosingTheLinkIsSeenAsAPeerClose) {
  AppPort app(LinkOf(5));
  ASSERT_TRUE(WaitLog("Порт COM5 подключен к 127.0.0.1"));
  EXPECT_EQ(core_->Broker().Connections, 1);
  // So soon after its start the restart halts the broker: every client link closes all the same.
  tarv::testing::TestSocket admin;
  ASSERT_TRUE(admin.Connect(broker_.client_port()));
  ASSERT_TRUE(admin.Send(protocol::BuildBrokerCommand(protocol::BrokerCommandCode::RestartServers)));
  ASSERT_TRUE(WaitLog("Порт COM5 отключен от брокера 127.0.0.1", 10000));
  EXPECT_EQ(core_->Items()[0].Connected, 0);
  EXPECT_EQ(core_->Broker().Connections, 0);
  // The next write tries the link again.
  TakeLog();
  ASSERT_TRUE(app.Write("AT"));
  EXPECT_TRUE(WaitLog("Порт COM5 не подключен к 127.0.0.1"));
  EXPECT_EQ(core_->Broker().Connections, 0);
}

TEST(SocketKindPort, MbpollReadsAModbusSlaveThroughTheAdapter) {
  // The adapter bridges TCP to a pty where a pymodbus RTU slave answers; Telvo's socket-kind port
  // connects to the adapter; mbpoll polls the slave through Telvo's port.
  QTemporaryDir home, com;
  qputenv("TARV_COM_DIR", com.path().toLocal8Bit());
  tarv::testing::ChildProcess adapter;
  ASSERT_TRUE(adapter.Start(TARV_EMU_PATH, {"adapter", "--pty", "COM40"}, ""));
  const auto listening = adapter.WaitForLine("listening ", 5000ms);
  ASSERT_TRUE(listening);
  const int port = std::stoi(listening->substr(10));
  tarv::testing::ChildProcess slave;
  ASSERT_TRUE(slave.Start(kPython, {TARV_MODBUS_SLAVE, com.filePath("COM40").toStdString()}, ""));
  ASSERT_TRUE(slave.WaitForLine("serving", 10000ms));
  qtui::ScriptedDialogs dialogs;
  Redirector core(dialogs, home.path());
  PortParams p;
  p.Name = "COM41";
  p.hardware_id = 1;
  p.IsBroker = false;
  p.IP = "127.0.0.1";
  p.Port = static_cast<std::uint16_t>(port);
  ASSERT_TRUE(core.CreateVirtualPort(p));
  core.StartBtnClick();
  const ToolRun poll = RunTool("mbpoll", {"-m", "rtu", "-a", "1", "-r", "1", "-c", "2", "-t", "4", "-b", "9600", "-P",
                                      "none", "-1", "-o", "2", com.filePath("COM41")});
  EXPECT_TRUE(poll.output.contains("[1]: \t42")) << poll.output.toStdString();
  EXPECT_TRUE(poll.output.contains("[2]: \t7")) << poll.output.toStdString();
  qunsetenv("TARV_COM_DIR");
}

}  // namespace
}  // namespace tarv::telvo::testing
