// Telvo's ports against real programs: pyserial, socat, mbpoll, the shell, and a real Dorvel with tarv-emu
// behind it.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "platform/testing/test_socket.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"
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
  // The loop serves the ports at once, as Telvo's own does, not between the sleeps of a wait.
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  if (p.state() != QProcess::NotRunning) loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(2000);
  }
  out += p.readAll();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out)};
}

ToolRun Python(const QString& script, const QStringList& args, int timeout_ms = 15000) {
  return RunTool(kPython, QStringList{"-c", script} + args, {}, timeout_ms);
}

// The shell's way to talk to a serial device, 20 rounds, unprivileged: a reader in the background, given
// the moment it needs to open the port (here: until Telvo sees the port held), then a writer. What the
// readers got, each round's followed by "|".
QString ShellPairRounds(const VSPortAx& port, const QString& link) {
  const QString slave = QFileInfo(link).symLinkTarget();
  QFile::setPermissions(slave, QFile::Permissions(0x6666));
  const QStringList nobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  QString got;
  for (int round = 0; round < 20; ++round) {
    QProcess reader;
    reader.start("setpriv", nobody + QStringList{"timeout", "3", "head", "-c", "5", slave});
    if (!reader.waitForStarted(5000) || !QTest::qWaitFor([&] { return port.IsOpen(); }, 5000)) break;
    RunTool("setpriv", nobody + QStringList{"sh", "-c", "printf 'AT01\\r' > $0", slave});
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000));
    got += QString::fromLatin1(reader.readAll()) + "|";
    // The next reader's open is told apart from this one's.
    if (!QTest::qWaitFor([&] { return !port.IsOpen(); }, 5000)) break;
  }
  return got;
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
  EXPECT_EQ(static_cast<int>(broker.frames()[0][9]), 6);
  // A rate outside the table is logged; the port keeps the last rate of the table set on it.
  const ToolRun odd = Python(kSerialExchange, {LinkOf(5), "14400", "x"});
  EXPECT_EQ(odd.output, "x");
  EXPECT_TRUE(log_.contains("Приложение подключенное к COM5 запросило не поддерживаемую скорость 14400"));
  ASSERT_EQ(broker.frames_seen(), 2);
  EXPECT_EQ(static_cast<int>(broker.frames()[1][9]), 6);
  EXPECT_EQ(core_->Items()[0].BaudRate, 6);
}

// The broker would drop a retry inside the busy window of the request before: it goes once that is over.
TEST_F(SerialToolTest, ARetryAfterAnUnansweredRequestGoesOnceTheBrokerTakesIt) {
  FakeBroker broker;
  broker.EchoFrames(true, 1);  // the first request stays unanswered
  core_->Broker().Port = broker.port();
  ASSERT_GE(AddBrokerPort(5, 1, 3, 2), 0);
  core_->StartBtnClick();
  // A master that retries after its time-out of a second, and waits for the retry's answer.
  const ToolRun master = Python(
      "import serial,sys\n"
      "s=serial.Serial(sys.argv[1],9600,timeout=1)\n"
      "s.write(b'first')\nprint(s.read(5).decode(),end='|')\n"
      "s.timeout=10\ns.write(b'again')\nprint(s.read(5).decode(),end='')\n",
      {LinkOf(5)});
  EXPECT_EQ(master.output, "|again");
  ASSERT_EQ(broker.frames_seen(), 2);
  EXPECT_EQ(broker.frames_in_busy_window(), 0);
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
  EXPECT_EQ(ShellPairRounds(*core_->Items()[0].Control, LinkOf(6)), kTwentyAnswers);
}

// Programs one after another on one port, each opening GAP ms after the one before closed. A step is
// HOW:TAG:GAP: pyserial at rate HOW writes TAG and reads its echo; HOW 0 sets nothing (a bare open);
// HOWr sets the rate and restores the settings it found before its close; sttyRATE sets the rate and
// writes nothing; socatRATE writes TAG at the rate with socat, which restores the settings at its close.
// The echoes, joined by ",".
constexpr const char* kRateSteps =
    "import os,select,subprocess,sys,termios,time,serial\n"
    "p=sys.argv[1]\n"
    "def get(fd,n):\n"
    " b=b''\n"
    " while len(b)<n and select.select([fd],[],[],3)[0]: b+=os.read(fd,n-len(b))\n"
    " return b.decode()\n"
    "out=[]\n"
    "for step in sys.argv[2:]:\n"
    " how,tag,gap=step.split(':')\n"
    " if int(gap): time.sleep(int(gap)/1000)\n"
    " if how.startswith('stty'):\n"
    "  subprocess.run(['stty','-F',p,how[4:]],check=True)\n"
    " elif how.startswith('socat'):\n"
    "  r=subprocess.run(['socat','-t','1','-',p+',raw,echo=0,b'+how[5:]],input=tag.encode(),capture_output=True)\n"
    "  out.append(r.stdout.decode())\n"
    " elif how=='0' or how.endswith('r'):\n"
    "  fd=os.open(p,os.O_RDWR|os.O_NOCTTY)\n"
    "  if how!='0':\n"
    "   old=termios.tcgetattr(fd);new=list(old);new[4]=new[5]=getattr(termios,'B'+how[:-1])\n"
    "   termios.tcsetattr(fd,termios.TCSANOW,new)\n"
    "  os.write(fd,tag.encode());out.append(get(fd,len(tag)))\n"
    "  if how!='0': termios.tcsetattr(fd,termios.TCSANOW,old)\n"
    "  os.close(fd)\n"
    " else:\n"
    "  s=serial.Serial(p,int(how),timeout=3);s.write(tag.encode());out.append(s.read(len(tag)).decode());s.close()\n"
    "print(','.join(out),end='')\n";

// A port keeps its rate as a serial line does: the index each frame carries is the last one set on the
// port before its bytes were written, by the list, the inspector or a program (its restore at close
// included), and a program that sets nothing goes at it. A program that opens in the instant another
// closes is never framed at anything else. Programs in one run open one right after another; a run
// starts once Telvo has seen the port free.
TEST_F(SerialToolTest, EachFrameCarriesTheRateInForceWhenItsBytesWereWritten) {
  struct Step {
    const char* how;
    int index;           // in its frame; -1: the step writes nothing
    int gap_ms = 0;      // after the close of the step before
    bool apart = false;  // starts a run of its own
  };
  struct Case {
    const char* name;
    std::uint8_t list_index;  // as the port was created
    int inspector_index;      // -1: no edit; else set in the inspector before the programs run
    std::vector<Step> steps;
  };
  const std::vector<Step> reopening(100, Step{"38400", 4});
  std::vector<Step> turns;
  for (int gap : {0, 1, 3})
    for (int i = 0; i < 3; ++i) {
      turns.push_back({"19200", 3, gap});
      turns.push_back({"9600", 2, gap});
    }
  const Case cases[] = {
      {"one program reopening at once at 38400", 2, -1, reopening},
      {"19200 and 9600 taking turns 0, 1 and 3 ms apart", 2, -1, turns},
      {"stty, then programs that set nothing", 2, -1, {{"stty19200", -1}, {"0", 3}, {"0", 3, 0, true}}},
      {"an inspector edit, then programs that set nothing", 2, 6,
       {{"0", 6}, {"0", 6}, {"19200", 3}, {"0", 3, 0, true}}},
      {"socat's rate and its restore at close", 2, -1,
       {{"stty19200", -1}, {"socat115200", 6}, {"0", 3}, {"socat115200", 6}, {"38400", 4}, {"0", 4, 0, true}}},
      {"a program that sets a rate and restores it at close", 3, -1,
       {{"0", 3}, {"115200r", 6}, {"0", 3, 0, true}, {"9600r", 2}, {"0", 3, 0, true}}},
  };
  int com = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBroker broker;
    broker.EchoFrames(true);
    core_->Broker().Port = broker.port();
    const int index = AddBrokerPort(++com, 1, 3, c.list_index);
    ASSERT_GE(index, 0);
    core_->StartBtnClick();
    if (c.inspector_index >= 0) core_->SetBaudRate(index, static_cast<std::uint8_t>(c.inspector_index));
    QStringList tags;
    std::vector<int> indexes;
    for (std::size_t i = 0; i < c.steps.size();) {
      QStringList args{LinkOf(com)}, run_tags;
      do {
        const Step& step = c.steps[i];
        const QString tag = step.index < 0 ? QString("-") : QString("t%1").arg(i);
        if (step.index >= 0) {
          run_tags << tag;
          indexes.push_back(step.index);
        }
        args << QString("%1:%2:%3").arg(step.how, tag).arg(step.gap_ms);
      } while (++i < c.steps.size() && !c.steps[i].apart);
      EXPECT_EQ(Python(kRateSteps, args, 60000).output, run_tags.join(','));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !core_->Items()[index].Control->IsOpen(); }, 3000));
      tags << run_tags;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.frames_seen() == static_cast<int>(indexes.size()); }, 3000))
        << broker.frames_seen();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      const QByteArray& frame = broker.frames()[i];
      EXPECT_EQ(frame.mid(10, frame.size() - 12), tags[static_cast<int>(i)].toLatin1());
      EXPECT_EQ(static_cast<int>(frame[9]), indexes[i]) << "frame " << i;
    }
    // The inspector shows the index of the next frame.
    EXPECT_EQ(core_->Items()[index].BaudRate, indexes.back());
  }
}

// A program on a port, the parts before it its second argument; a step is KIND:ARGS and writes one part
// at each rate it sets, part k the bytes (i + 37k) % 251: blocks:N:SIZE:GAP N blocks GAP ms apart, setting nothing;
// cat:SIZE the shell's cat of a file; socat:RATE:SIZE socat raw at RATE in one write, restoring the
// line at its close; serial:RATE:SIZE[:RATE:SIZE] pyserial, the port held throughout, each part's echo read before
// the next rate (after the late answers to the program before); sane stty's sane; zero:RATE:SIZE
// settings built from zero, never restored; kill:RATE:SIZE socat rawer at RATE, killed once its echo came;
// raw:SIZE raw mode only, the rate kept; wait:MS a pause before the program's next step; switch:RATE:SIZE:RATE:SIZE
// pyserial writes at the first rate, sets the second at once and writes again, then reads both echoes.
constexpr const char* kLongWrites = R"(
import os,select,subprocess,sys,tempfile,termios,time,tty,serial
p=sys.argv[1]
k=int(sys.argv[2])
def part(n):
 global k
 k+=1
 return bytes((i+37*k)%251 for i in range(n))
def put(fd,b):
 while b: b=b[os.write(fd,b):]
for step in sys.argv[3:]:
 how,*a=step.split(':')
 if how=='blocks':
  n,size,gap=map(int,a);b=part(n*size);fd=os.open(p,os.O_WRONLY|os.O_NOCTTY)
  for i in range(n):
   if i: time.sleep(gap/1000)
   put(fd,b[i*size:(i+1)*size])
  os.close(fd)
 elif how=='cat':
  with tempfile.NamedTemporaryFile() as f:
   f.write(part(int(a[0])));f.flush();subprocess.run(['sh','-c','cat "$0" > "$1"',f.name,p],check=True)
 elif how=='socat':
  subprocess.run(['socat','-u','-b','65536','-',p+',raw,echo=0,b'+a[0]],input=part(int(a[1])),check=True)
 elif how=='serial':
  s=serial.Serial(p,int(a[0]),timeout=10)
  for i in range(0,len(a),2):
   s.baudrate=int(a[i]);b=part(int(a[i+1]));s.write(b);got=b''
   while not got.endswith(b):
    c=s.read(len(b))
    if not c: sys.exit('no echo')
    got+=c
  s.close()
 elif how=='sane':
  subprocess.run(['stty','-F',p,'sane'],check=True)
 elif how=='zero':
  fd=os.open(p,os.O_RDWR|os.O_NOCTTY);r=getattr(termios,'B'+a[0])
  termios.tcsetattr(fd,termios.TCSANOW,[0,0,termios.CS8|termios.CREAD|termios.CLOCAL,0,r,r,[0]*32])
  put(fd,part(int(a[1])));os.close(fd)
 elif how=='kill':
  s=subprocess.Popen(['socat','-',p+',rawer,b'+a[0]],stdin=subprocess.PIPE,stdout=subprocess.PIPE)
  b=part(int(a[1]));s.stdin.write(b);s.stdin.flush();got=b''
  while len(got)<len(b) and select.select([s.stdout],[],[],5)[0]: got+=os.read(s.stdout.fileno(),len(b))
  s.kill();s.wait()
 elif how=='raw':
  fd=os.open(p,os.O_RDWR|os.O_NOCTTY);tty.setraw(fd);put(fd,part(int(a[0])));os.close(fd)
 elif how=='wait':
  time.sleep(int(a[0])/1000)
 elif how=='switch':
  s=serial.Serial(p,int(a[0]),timeout=10);b=part(int(a[1]));s.write(b);s.baudrate=int(a[2]);c=part(int(a[3]));s.write(c)
  got=b''
  while len(got)<len(b)+len(c):
   d=s.read(len(b)+len(c)-len(got))
   if not d: sys.exit('no echo')
   got+=d
  s.close()
)";

// What the programs of a table row wrote, byte by byte: each byte, the rate index it was written at and
// its packet (bytes that one program wrote without a pause longer than the port's quiet window).
struct Record {
  QByteArray bytes;
  std::vector<int> rate;
  std::vector<int> packet;
};

// The parts that a step of kLongWrites writes: each one's size and the packets it makes.
std::vector<std::pair<int, int>> PartsOf(const QString& step) {
  const QStringList a = step.split(':');
  if (a[0] == "blocks") return {{a[1].toInt() * a[2].toInt(), a[3].toInt() > kQuietTicks * kPumpPeriodMs ? a[1].toInt() : 1}};
  if (a[0] == "cat" || a[0] == "raw") return {{a[1].toInt(), 1}};
  if (a[0] == "socat" || a[0] == "zero" || a[0] == "kill") return {{a[2].toInt(), 1}};
  if (a[0] == "switch") return {{a[2].toInt(), 1}, {a[4].toInt(), 1}};
  std::vector<std::pair<int, int>> parts;
  for (int i = 2; a[0] == "serial" && i < a.size(); i += 2) parts.push_back({a[i].toInt(), 1});
  return parts;
}

// The record of kLongWrites' programs, each a string of steps apart by blanks; indexes: each part's rate.
Record Written(const QStringList& programs, const std::vector<int>& indexes) {
  Record r;
  int part = 0, packet = 0;
  for (const QString& program : programs)
    for (const QString& step : program.split(' '))
      for (const auto& [size, pieces] : PartsOf(step)) {
        ++part;
        for (int i = 0; i < size; ++i) {
          r.bytes += static_cast<char>((i + 37 * part) % 251);
          r.rate.push_back(indexes.at(static_cast<std::size_t>(part - 1)));
          r.packet.push_back(packet + static_cast<int>(static_cast<qint64>(i) * pieces / size));
        }
        packet += pieces;
      }
  EXPECT_EQ(part, static_cast<int>(indexes.size()));
  return r;
}

// As many payload bytes came as the programs wrote.
bool AllCame(const FakeBroker& broker, const Record& r) {
  int n = 0;
  for (const int size : broker.payload_sizes()) n += size;
  return n >= r.bytes.size();
}

// Runs a row's programs one after another on the port, each to its end, while the event loop goes on.
void RunPrograms(const QString& link, const QStringList& programs) {
  int part = 0;
  for (const QString& program : programs) {
    const ToolRun run = Python(kLongWrites, QStringList{link, QString::number(part)} + program.split(' '), 60000);
    EXPECT_EQ(run.exit_code, 0) << program.toStdString() << ": " << run.output.toStdString();
    for (const QString& step : program.split(' ')) part += static_cast<int>(PartsOf(step).size());
  }
}

// The frames' payloads and rate indexes (-1: not known) as they reached the peer.
struct Arrived {
  QByteArray payload;
  int rate;
};

// Every byte of the record arrived once, in order, each in a frame at the rate it was written at, and no
// frame holds bytes of two packets.
void ExpectAsWritten(const std::vector<Arrived>& frames, const Record& r) {
  QByteArray all;
  for (const Arrived& f : frames) all += f.payload;
  EXPECT_TRUE(all == r.bytes) << all.size() << " of " << r.bytes.size();
  std::size_t at = 0;
  for (std::size_t k = 0; k < frames.size() && at < r.rate.size(); ++k) {
    const std::size_t end = std::min(at + static_cast<std::size_t>(frames[k].payload.size()), r.rate.size());
    for (std::size_t i = at; i < end; ++i) {
      if (frames[k].rate >= 0 && r.rate[i] != frames[k].rate) {
        ADD_FAILURE() << "byte " << i << " at index " << frames[k].rate << ", written at " << r.rate[i];
        break;
      }
      if (r.packet[i] != r.packet[at]) {
        ADD_FAILURE() << "frame " << k << " joins bytes " << at << " to " << end - 1 << " of packets "
                      << r.packet[at] << " and " << r.packet[i];
        break;
      }
    }
    at = end;
  }
}

std::vector<Arrived> FramesOf(const FakeBroker& broker) {
  std::vector<Arrived> out;
  for (const QByteArray& frame : broker.frames()) out.push_back({frame.mid(10, frame.size() - 12), frame[9]});
  return out;
}


// Against a device that answers each frame 200 ms later, as over GPRS: while its link lives, a port drops
// no byte of a program, whatever the program before it did to the line; every byte arrives in order,
// each in a frame at the rate in force when it was written, and a continuing stream goes in full frames.
TEST_F(SerialToolTest, LongWritesToADeviceThatAnswersLateArriveWholeEachAtItsRate) {
  struct Case {
    const char* name;
    QStringList steps;
    std::vector<int> indexes;          // each part's, in order
    int inspector_index = -1;          // set in the inspector before the programs run
    std::vector<int> frame_sizes = {}; // the frames' payloads, when given
  };
  const std::vector<int> full = {2036, 2036, 2036, 2036, 2036, 2036, 2036, 2036, 2036, 1676};
  const Case cases[] = {
      {"one write of 20,000 bytes", {"blocks:1:20000:0"}, {2}, -1, full},
      {"the shell's cat of 20,000 bytes", {"cat:20000"}, {2}, -1, full},
      {"20,000 bytes in 4,000-byte blocks 100 ms apart", {"blocks:5:4000:100"}, {2}},
      {"20,000 bytes in 4,000-byte blocks 300 ms apart", {"blocks:5:4000:300"}, {2}},
      {"socat at 19200 restoring the line at its close, then a program that sets nothing",
       {"socat:19200:12000", "blocks:1:100:0"}, {3, 2}},
      {"pyserial at 19200, then at 38400 on the same open", {"serial:19200:12000:38400:100"}, {3, 4}},
      {"stty's sane, then pyserial at 19200 and at 38400", {"sane", "serial:19200:100", "serial:38400:100"}, {3, 4}},
      {"settings from zero at 19200, then pyserial at 38400 and at 9600",
       {"zero:19200:100", "serial:38400:100", "serial:9600:100"}, {3, 4, 2}},
      {"socat at 57600 killed, then pyserial at 19200 and at 38400",
       {"kill:57600:100", "serial:19200:100", "serial:38400:100"}, {5, 3, 4}},
      {"the inspector's 115200, then raw mode only and a program that sets nothing", {"raw:100", "blocks:1:100:0"},
       {6, 6}, 6},
  };
  int com = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBroker broker;
    broker.EchoFrames(true);
    broker.AnswerAfter(200);
    core_->Broker().Port = broker.port();
    const int index = AddBrokerPort(++com, 1, 3, 2);
    ASSERT_GE(index, 0);
    core_->StartBtnClick();
    if (c.inspector_index >= 0) core_->SetBaudRate(index, static_cast<std::uint8_t>(c.inspector_index));
    // Each step a program of its own, one after another.
    RunPrograms(LinkOf(com), c.steps);
    const Record written = Written(c.steps, c.indexes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllCame(broker, written); }, 30000));
    ExpectAsWritten(FramesOf(broker), written);
    EXPECT_EQ(broker.frames_in_busy_window(), 0);
    if (!c.frame_sizes.empty()) {
      EXPECT_EQ(broker.payload_sizes(), c.frame_sizes);
    }
    EXPECT_EQ(core_->Items()[index].FromApp->Lost, 0);
    EXPECT_TRUE(log_.filter("не отправлено").isEmpty()) << log_.join('\n').toStdString();
    if (c.inspector_index >= 0) {
      // The line keeps the inspector's rate, as stty would show it.
      AppPort line(LinkOf(com));
      termios t{};
      ASSERT_EQ(tcgetattr(line.fd(), &t), 0);
      EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    }
  }
}

// Behind another program's backlog, a master's polls go as it wrote them: one frame each, never joined to
// one another or to the bytes of the program before, however long they wait; and no frame goes while the
// device, as the broker counts it, is busy with the one before.
TEST_F(SerialToolTest, PacketsKeepTheirBordersHoweverLongTheyWait) {
  struct Case {
    const char* name;
    int answer_after_ms;
    QStringList programs;
  };
  const Case cases[] = {
      {"control: a master alone, answers 1 s late", 1000, {"blocks:3:8:1500"}},
      {"a master 0.3 s after 20,000 bytes, polls 1.5 s apart, answers 1 s late", 1000,
       {"blocks:1:20000:0", "wait:300 blocks:3:8:1500"}},
      {"a master 0.3 s after 20,000 bytes, polls 1 s apart, answers 300 ms late", 300,
       {"blocks:1:20000:0", "wait:300 blocks:3:8:1000"}},
      {"a master opening at once after 20,000 bytes, answers 1 s late", 1000, {"blocks:1:20000:0", "blocks:3:8:1500"}},
  };
  int com = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBroker broker;
    broker.EchoFrames(true);
    broker.AnswerAfter(c.answer_after_ms);
    core_->Broker().Port = broker.port();
    ASSERT_GE(AddBrokerPort(++com, 1, 3, 2), 0);
    core_->StartBtnClick();
    RunPrograms(LinkOf(com), c.programs);
    const Record written = Written(c.programs, std::vector<int>(c.programs.size(), 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllCame(broker, written); }, 30000));
    ExpectAsWritten(FramesOf(broker), written);
    EXPECT_EQ(broker.frames_in_busy_window(), 0);
  }
}

// A program writes at one rate, sets another at once and writes again, many rounds: wherever the kernel
// tells the change after bytes Telvo had begun to read, every byte of the first write goes at the first
// rate. (Where Telvo had read nothing of it, the kernel gives no border, and all may go at the second.)
TEST_F(SerialToolTest, AWriteBeforeARateChangeIsNeverSplitBetweenTheRates) {
  constexpr int kRounds = 40;
  for (const int size : {12000, 3000}) {  // more and less than Telvo reads from the port at once
    SCOPED_TRACE(size);
    FakeBroker broker;
    broker.EchoFrames(true);
    core_->Broker().Port = broker.port();
    const int com = size == 3000 ? 71 : 70;
    ASSERT_GE(AddBrokerPort(com, 1, 3, 2), 0);
    core_->StartBtnClick();
    const QString round = QString("switch:19200:%1:38400:100").arg(size);
    const QStringList program{QStringList(kRounds, round).join(' ')};
    RunPrograms(LinkOf(com), program);
    std::vector<int> indexes;
    for (int i = 0; i < kRounds; ++i) indexes.insert(indexes.end(), {3, 4});
    const Record written = Written(program, indexes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllCame(broker, written); }, 10000));
    QByteArray all;
    std::vector<int> rate;
    for (const Arrived& f : FramesOf(broker)) {
      all += f.payload;
      rate.insert(rate.end(), f.payload.size(), f.rate);
    }
    EXPECT_TRUE(all == written.bytes) << all.size() << " of " << written.bytes.size();
    int whole = 0;
    for (int i = 0; i < kRounds && static_cast<int>(rate.size()) >= (i + 1) * (size + 100); ++i) {
      const auto begin = rate.begin() + i * (size + 100);
      const int at_first = static_cast<int>(std::count(begin, begin + size + 100, 3));
      EXPECT_TRUE(std::is_partitioned(begin, begin + size + 100, [](int r) { return r == 3; })) << "round " << i;
      EXPECT_TRUE(at_first == 0 || at_first >= size) << "round " << i << ": " << at_first << " of " << size
                                                      << " bytes at the first rate";
      whole += at_first >= size ? 1 : 0;
    }
    std::cout << size << " bytes: " << whole << " of " << kRounds << " rounds at the first rate\n";
  }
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

// A TCP path that delays each piece that it reads by 20 to 40 ms, in both directions, keeping their order.
class DelayingPath : public QObject {
 public:
  explicit DelayingPath(int target) : target_(target) {
    clock_.start();
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* near = server_.nextPendingConnection()) {
        auto* far = new QTcpSocket(near);
        far->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(target_));
        Forward(near, far);
        Forward(far, near);
      }
    });
  }
  int port() const { return server_.serverPort(); }

 private:
  // The pieces of one direction, each with when it goes on; an empty one stands for the close.
  struct Direction {
    std::deque<std::pair<qint64, QByteArray>> pieces;
    QTimer timer;
  };
  void Forward(QTcpSocket* from, QTcpSocket* to) {
    auto* d = new Direction;
    connect(to, &QObject::destroyed, [d] { delete d; });
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    const auto next = [this, d] {
      if (!d->pieces.empty()) d->timer.start(static_cast<int>(std::max<qint64>(0, d->pieces.front().first - clock_.elapsed())));
    };
    connect(&d->timer, &QTimer::timeout, to, [this, d, to, next] {
      while (!d->pieces.empty() && d->pieces.front().first <= clock_.elapsed()) {
        const QByteArray piece = d->pieces.front().second;
        d->pieces.pop_front();
        if (piece.isEmpty()) {
          to->disconnectFromHost();
          return;
        }
        to->write(piece);
        to->flush();
      }
      next();
    });
    // A later piece never overtakes an earlier one, and the close goes behind the last.
    const auto add = [this, d, next](const QByteArray& piece) {
      const qint64 before = d->pieces.empty() ? 0 : d->pieces.back().first;
      d->pieces.push_back({std::max(before, clock_.elapsed() + 20 + std::rand() % 21), piece});
      if (!d->timer.isActive()) next();
    };
    connect(from, &QTcpSocket::readyRead, to, [from, add] { add(from->readAll()); });
    connect(from, &QTcpSocket::disconnected, to, [from, add] {
      if (from->bytesAvailable() > 0) add(from->readAll());
      add({});
    });
  }
  QTcpServer server_;
  int target_;
  QElapsedTimer clock_;
};

// The real Dorvel, at the debug level that logs each frame it drops as a repeat, with two devices of the
// test's own that show each frame's payload: device 1 echoes, device 2 never answers.
class BusyWindowTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    tarv::testing::BrokerOptions options;
    options.debug_level = 3;
    broker_ = std::make_unique<tarv::testing::BrokerProcess>(options);
    ASSERT_TRUE(broker_->Start());
    for (int id : {1, 2}) {
      devices_.push_back(std::make_unique<tarv::testing::EmulatorProcess>());
      std::vector<std::string> args = {"--id", std::to_string(id), "--show-payload"};
      if (id == 2) args.insert(args.end(), {"--reply", "none"});
      ASSERT_TRUE(devices_.back()->StartDevice(broker_->device_port(), args));
      ASSERT_TRUE(devices_.back()->WaitForLine("time ", 5000ms));
    }
  }
  // A program on a port to each device writes a stream through the broker's client port and closes;
  // every byte reaches each device in order, and the broker drops no frame.
  void ExpectStreamsWhole(int client_port) {
    core_->Broker().Port = client_port;
    const QStringList programs{"blocks:1:12000:0"};
    const Record written = Written(programs, {2});
    for (int id : {1, 2}) ASSERT_GE(AddBrokerPort(80 + id, static_cast<std::uint32_t>(id), 3, 2), 0);
    core_->StartBtnClick();
    for (int id : {1, 2}) {
      SCOPED_TRACE(id == 1 ? "control: a device that answers" : "a device that never answers");
      RunPrograms(LinkOf(80 + id), programs);
    }
    for (int id : {1, 2}) {
      SCOPED_TRACE(id == 1 ? "control: a device that answers" : "a device that never answers");
      std::vector<Arrived> frames;
      int n = 0;
      QElapsedTimer clock;
      clock.start();
      while (n < written.bytes.size() && clock.elapsed() < 45000) {
        if (const auto line = devices_[static_cast<std::size_t>(id - 1)]->ReadLine(10ms)) {
          const auto at = line->find(" data=");
          if (line->rfind("frame ", 0) != 0 || at == std::string::npos) continue;
          frames.push_back({QByteArray::fromHex(QByteArray::fromStdString(line->substr(at + 6))), -1});
          n += static_cast<int>(frames.back().payload.size());
          continue;
        }
        QTest::qWait(5);
      }
      ExpectAsWritten(frames, written);
    }
    EXPECT_EQ(broker_->CountDebug("Skip"), 0);
    EXPECT_GT(broker_->CountDebug("Tranzit OPC2GPRS"), 0);
  }
  std::unique_ptr<tarv::testing::BrokerProcess> broker_;
  std::vector<std::unique_ptr<tarv::testing::EmulatorProcess>> devices_;
};

TEST_F(BusyWindowTest, AStreamReachesADeviceThatNeverAnswersWhole) { ExpectStreamsWhole(broker_->client_port()); }

TEST_F(BusyWindowTest, AStreamReachesADeviceThatNeverAnswersWholeThroughAPathThatDelaysEachPiece) {
  DelayingPath path(broker_->client_port());
  ExpectStreamsWhole(path.port());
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

// A peer that takes the link and reads only when told, at a pace, with the receive buffer given; as the
// broker it answers each whole frame with an empty one, as the device's answer that lets a long packet's
// next frame go.
class SlowPeer {
 public:
  SlowPeer(int receive_buffer, bool frames) : frames_(frames) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int asked = receive_buffer / 2;  // the system doubles what it is given
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~SlowPeer() {
    if (link_ >= 0) close(link_);
    close(fd_);
  }
  int port() const { return port_; }
  // What the system holds for the peer that it has not read, at most.
  int ReceiveBuffer() const {
    int size = 0;
    socklen_t length = sizeof size;
    getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
  }
  // Reads, at most bytes_per_second (0: as they come), while the event loop goes on, until n bytes of
  // data (a broker's: the frames' payloads) came or the time is up; all the data so far.
  const QByteArray& Read(qint64 n, qint64 bytes_per_second, int timeout_ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    qint64 taken = 0;
    static_cast<void>(QTest::qWaitFor(
        [&] {
          if (link_ < 0) link_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          qint64 allowed = bytes_per_second > 0 ? clock.elapsed() * bytes_per_second / 1000 - taken : 1 << 20;
          char buffer[65536];
          ssize_t got;
          while (link_ >= 0 && allowed > 0 &&
                 (got = read(link_, buffer, static_cast<std::size_t>(std::min<qint64>(allowed, sizeof buffer)))) > 0) {
            taken += got;
            allowed -= got;
            raw_.append(buffer, static_cast<int>(got));
          }
          TakeData();
          return data_.size() >= n;
        },
        timeout_ms));
    return data_;
  }

 private:
  void TakeData() {
    if (!frames_) {
      data_ += raw_;
      raw_.clear();
      return;
    }
    while (raw_.size() >= static_cast<int>(protocol::kFrameOverhead)) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw_.constData());
      const int length = static_cast<int>(protocol::FramePayloadLength(bytes));
      if (raw_.size() < length + static_cast<int>(protocol::kFrameOverhead)) break;
      data_ += raw_.mid(protocol::kFrameHeader, length);
      protocol::TransitFrame answer;
      answer.device_id = protocol::FrameDeviceId(bytes);
      answer.port = bytes[8];
      const protocol::Bytes out = protocol::BuildTransitFrame(answer);
      [[maybe_unused]] const ssize_t sent = write(link_, out.data(), out.size());
      raw_.remove(0, length + static_cast<int>(protocol::kFrameOverhead));
    }
  }

  int fd_ = -1;
  int port_ = 0;
  int link_ = -1;
  bool frames_;
  QByteArray raw_;
  QByteArray data_;
};

// n bytes that show their order.
QByteArray Numbered(int n) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(i % 251);
  return b;
}

// A program that writes n such bytes to the port in one write and prints what the write returned.
constexpr const char* kOneWrite =
    "import os,sys\n"
    "n=int(sys.argv[2])\n"
    "fd=os.open(sys.argv[1],os.O_WRONLY|os.O_NOCTTY)\n"
    "print(os.write(fd,bytes(i%251 for i in range(n))),end='')\n"
    "os.close(fd)\n";

// A program that writes without blocking until the port has had no room for half a second, prints how
// many bytes it wrote and closes the port.
constexpr const char* kWriteUntilWaiting =
    "import os,select,sys\n"
    "fd=os.open(sys.argv[1],os.O_WRONLY|os.O_NOCTTY|os.O_NONBLOCK)\n"
    "data=bytes(i%251 for i in range(1<<20));n=0\n"
    "while select.select([],[fd],[],0.5)[1]:\n"
    " try: n+=os.write(fd,data[n:n+4096])\n"
    " except BlockingIOError: pass\n"
    "print(n,end='')\n"
    "os.close(fd)\n";

// What a port's link holds that its peer has not taken: the socket's own buffer and the system's send queue.
qint64 LinkHeld(const TBrokerItem& item) {
  int queued = 0;
  ioctl(static_cast<int>(item.Socket->socketDescriptor()), SIOCOUTQ, &queued);
  return item.Socket->bytesToWrite() + queued;
}

// The two kinds of port to a slow peer: a socket kind's raw bytes, a broker kind's frames.
struct Kind {
  const char* name;
  bool broker;
};
constexpr Kind kKinds[] = {{"socket kind", false}, {"broker kind", true}};

// Flow control: a program's bytes wait for a slow or stalled peer instead of being dropped.
class FlowTest : public HolderTest {
 protected:
  // A port of the kind to the peer, COM7 or COM8.
  int AddPort(const Kind& kind, const SlowPeer& peer) {
    if (!kind.broker) return AddSocketPort(7, "127.0.0.1", peer.port());
    core_->Broker().Port = peer.port();
    return AddBrokerPort(8, 1, 0, 6);
  }
  // A program that writes count numbered bytes in one write to the port of the kind.
  void StartWriter(QProcess& writer, const Kind& kind, int count) {
    writer.start(kPython, {"-c", kOneWrite, LinkOf(kind.broker ? 8 : 7), QString::number(count)});
    ASSERT_TRUE(writer.waitForStarted(5000));
  }
  // The writer ends, having written count bytes.
  void ExpectWritten(QProcess& writer, int count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(writer.readAll(), QByteArray::number(count));
  }
  void ExpectNothingDropped(int index) {
    EXPECT_EQ(core_->Items()[index].FromApp->Lost, 0);
    EXPECT_TRUE(log_.filter("не отправлено").isEmpty()) << log_.join('\n').toStdString();
  }
};

TEST_F(FlowTest, AnAdapterAtTheLinesPaceWithASmallBufferGetsALongWriteWhole) {
  constexpr int kWritten = 20000;
  dialogs_.Answer({true, true});
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlowPeer peer(4096, kind.broker);
    const int index = AddPort(kind, peer);
    ASSERT_GE(index, 0);
    QProcess writer;
    StartWriter(writer, kind, kWritten);
    // 115200 baud: 11,520 bytes a second.
    EXPECT_EQ(peer.Read(kWritten, 11520), Numbered(kWritten));
    ExpectWritten(writer, kWritten);
    ExpectNothingDropped(index);
    core_->DelBtnClick(index);
  }
}

// While the peer stops reading, Telvo holds at most the link's bound and takes no more from the program,
// which waits; other ports go on. Once the peer reads again, every byte arrives, in order.
TEST_F(FlowTest, APeerThatStopsReadingHoldsTheProgramBackAndThenGetsEveryByte) {
  constexpr int kWritten = 1 << 20;
  dialogs_.Answer({true, true});
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlowPeer peer(1, kind.broker);
    const int index = AddPort(kind, peer);
    ASSERT_GE(index, 0);
    QProcess writer;
    StartWriter(writer, kind, kWritten);
    const TBrokerItem& item = core_->Items()[index];
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.Connected && item.FromApp->TotalIn > 0; }, 5000));
    AppPort other(LinkOf(6));
    ASSERT_TRUE(other.ok());
    qint64 most_held = 0;
    for (int i = 0; i < 30; ++i) {
      EXPECT_TRUE(other.Write("ping") && other.Read(4) == "ping");
      most_held = std::max(most_held, LinkHeld(item));
    }
    EXPECT_LE(most_held, static_cast<qint64>(LinkBound(item)));
    // What Telvo took: what the peer's buffer and the link hold, and what the port holds before the link.
    EXPECT_LE(item.FromApp->TotalIn, peer.ReceiveBuffer() + LinkBound(item) + kHoldBound + kBufferSize);
    EXPECT_EQ(writer.state(), QProcess::Running);
    EXPECT_EQ(peer.Read(kWritten, 0), Numbered(kWritten));
    ExpectWritten(writer, kWritten);
    ExpectNothingDropped(index);
    core_->DelBtnClick(index);
  }
}

// A program that the stalled link holds back closes the port: Telvo sees the close while the bytes wait,
// and what the program wrote still goes out once the peer reads again.
TEST_F(FlowTest, AProgramHeldBackThatClosesIsSeenAndItsBytesStillGoOut) {
  dialogs_.Answer({true, true});
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlowPeer peer(1, kind.broker);
    const int index = AddPort(kind, peer);
    ASSERT_GE(index, 0);
    const ToolRun writer = Python(kWriteUntilWaiting, {LinkOf(kind.broker ? 8 : 7)});
    const int written = writer.output.toInt();
    ASSERT_GT(written, 0) << writer.output.toStdString();
    EXPECT_LT(written, 1 << 20);
    const TBrokerItem& item = core_->Items()[index];
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item.Control->IsOpen(); }, 3000));
    EXPECT_EQ(peer.Read(written, 0), Numbered(written));
    ExpectNothingDropped(index);
    core_->DelBtnClick(index);
  }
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

TEST_F(RealBrokerTest, SocatEchoesThroughTheBrokerAndItsRestoreOnCloseIsThePortsRate) {
  const ToolRun socat = RunTool("socat", {"-t", "5", "-", LinkOf(5) + ",raw,echo=0,b115200"}, "hello socat");
  EXPECT_EQ(socat.output, "hello socat");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !core_->Items()[0].Control->IsOpen(); }, 2000));
  EXPECT_EQ(core_->Items()[0].BaudRate, 2);  // socat put back the 9600 it found
}

TEST_F(RealBrokerTest, TheShellsReaderAndWriterGetEveryAnswer) {
  EXPECT_EQ(ShellPairRounds(*core_->Items()[0].Control, LinkOf(5)), kTwentyAnswers);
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
