// chain-bench: the typical request's cost. A full read of the 108 parameters through Telvo -> Dorvel ->
// tarv-emu against the same read on the emulated console's own pty, and mbpoll's round trip to a Modbus
// slave through the chain against the same through a direct pty-to-TCP relay; all in one run.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "configurator/core/sessions.h"
#include "configurator/core/testing/fake_host.h"
#include "emulator/console/console_pty.h"
#include "platform/com_port.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "redirector/core/redirector.h"

namespace {

using namespace std::chrono_literals;
using tarv::balvik::ConsoleLink;

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::uint32_t kDeviceId = 100234;
constexpr int kPolls = 20;

struct Run {
  double ms = 0;
  int exchanges = 0;
};

// A full read on the link's port; exchanges counted from the log of sent commands.
Run FullRead(int com) {
  ConsoleLink link;
  tarv::balvik::SessionGuard guard(link);
  tarv::balvik::testing::FakeHost host(link);
  host.serial.com_number = com;
  tarv::balvik::Sessions sessions(link, guard, host);
  Run run;
  QObject::connect(&link, &ConsoleLink::LogLine, [&](const QString& line) {
    if (line.startsWith("[<<] ")) ++run.exchanges;
  });
  if (!link.OpenComPort(host.serial)) return {};
  QElapsedTimer t;
  t.start();
  if (!sessions.ReadConfigFromDevice(true)) return {};
  run.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  return run;
}

// kPolls runs of mbpoll, one read of two holding registers each; nothing when one fails.
Run Mbpoll(const QString& port) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kPolls; ++i) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("mbpoll", {"-m", "rtu", "-a", "1", "-r", "1", "-c", "2", "-t", "4", "-b", "9600", "-P", "none", "-1",
                       "-o", "2", port});
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000) || p.exitCode() != 0 ||
        !p.readAll().contains("[1]: \t42"))
      return {};
  }
  return {static_cast<double>(t.nsecsElapsed()) / 1e6, kPolls};
}

void Print(const char* name, const Run& chain, const Run& base) {
  if (chain.exchanges == 0 || base.exchanges == 0) {
    std::printf("%-22s failed\n", name);
    return;
  }
  std::printf("%-22s %9d %10.0f %10.0f %7.2f %14.1f\n", name, chain.exchanges, chain.ms, base.ms, chain.ms / base.ms,
              (chain.ms - base.ms * chain.exchanges / base.exchanges) / chain.exchanges);
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("chain_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "telvo");
  setenv("TARV_COM_DIR", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_LOGGING_RULES", "*.debug=false", 0);  // the redirector's per-packet lines
  QApplication app(argc, argv);
  const std::string slave_script = argc > 1 ? argv[1] : TARV_MODBUS_SLAVE;
  Run read_direct, read_chain, poll_direct, poll_chain;
  {
    tarv::emu::ConsolePty console(9, tarv::emu::ConsoleConfig{});
    console.Start();
    read_direct = FullRead(9);
  }
  {
    tarv::testing::BrokerProcess broker;
    tarv::testing::EmulatorProcess device;
    tarv::testing::ChildProcess slave, adapter, relay, chain_slave;
    tarv::qtui::ScriptedDialogs dialogs;
    tarv::telvo::Redirector telvo(dialogs, QString::fromStdString((dir / "telvo").string()));
    if (!broker.Start() ||
        !device.StartDevice(broker.device_port(), {"--id", std::to_string(kDeviceId), "--reply", "console",
                                                   "--rs485", "COM30"}) ||
        !device.WaitForLine("time ", 5000ms)) {
      std::fprintf(stderr, "chain-bench: the broker or the device did not start\n");
      return 1;
    }
    telvo.Broker().Port = broker.client_port();
    tarv::telvo::PortParams console_port{.Name = "COM5", .hardware_id = kDeviceId, .BaudRate = 4, .TARVPort = 3};
    tarv::telvo::PortParams modbus_port{.Name = "COM31", .hardware_id = kDeviceId, .BaudRate = 2, .TARVPort = 0};
    telvo.CreateVirtualPort(console_port);
    telvo.CreateVirtualPort(modbus_port);
    telvo.StartBtnClick();
    read_chain = FullRead(5);

    // The chain's slave on the device's RS485 peer; the direct one behind the adapter, reached by socat.
    chain_slave.Start(kPython, {slave_script, tarv::platform::ComLinkPath(30)}, "");
    adapter.Start(TARV_EMU_PATH, {"adapter", "--pty", "COM40"}, "");
    const auto listening = adapter.WaitForLine("listening ", 5000ms);
    slave.Start(kPython, {slave_script, tarv::platform::ComLinkPath(40)}, "");
    const std::string direct = (dir / "direct").string();
    if (listening) {
      std::string pty = "pty,raw,echo=0,link=", tcp = "tcp:127.0.0.1:";
      pty.append(direct);
      tcp.append(listening->substr(10));
      relay.Start("/usr/bin/socat", {pty, tcp}, "");
    }
    if (!chain_slave.WaitForLine("serving", 10000ms) || !slave.WaitForLine("serving", 10000ms)) {
      std::fprintf(stderr, "chain-bench: the Modbus slaves did not start\n");
      return 1;
    }
    if (!QTest::qWaitFor([&] { return std::filesystem::exists(direct); }, 5000)) {
      std::fprintf(stderr, "chain-bench: socat made no pty\n");
      return 1;
    }
    QTest::qWait(500);  // the slaves open their ports after saying so
    poll_direct = Mbpoll(QString::fromStdString(direct));
    poll_chain = Mbpoll(QString::fromStdString(tarv::platform::ComLinkPath(31)));
  }
  std::printf("%-22s %9s %10s %10s %7s %14s\n", "exchange", "count", "chain ms", "base ms", "ratio", "added ms/exch");
  Print("full read (108)", read_chain, read_direct);
  Print("mbpoll round trip", poll_chain, poll_direct);
  std::filesystem::remove_all(dir);
  return read_chain.exchanges && poll_chain.exchanges ? 0 : 1;
}
