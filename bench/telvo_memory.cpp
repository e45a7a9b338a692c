// Telvo's memory with the exchange log on: its resident size after a million packets through one
// socket-kind port (an echo on 127.0.0.1), as a ratio to its size when the work log's memo first
// reached its bound in the same run. About 1 when nothing grows.
//   telvo-memory-bench [packets]   (default 1000000, both directions counted)
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/testing/scripted_dialogs.h"
#include "redirector/core/redirector.h"
#include "redirector/windows/main_form.h"

namespace {

// Reads the resident page count, the second field of /proc/self/statm, and converts it to kB. It
// returns 0 if the file cannot be read. With 4096-byte pages, 1000 pages give 4000 kB.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const long packets = argc > 1 ? std::atol(argv[1]) : 1000000;
  // Both variables are set before QApplication and the Redirector are made, so the offscreen
  // platform and the temporary port folder take effect.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  QTemporaryDir com;
  qputenv("TARV_COM_DIR", com.path().toUtf8());
  QApplication app(argc, argv);

  QTcpServer echo;
  echo.listen(QHostAddress::LocalHost);
  // The echo writes back every byte it reads, on each accepted connection.
  QObject::connect(&echo, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = echo.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
  });

  tarv::qtui::ScriptedDialogs dialogs;
  tarv::telvo::Redirector core(dialogs, home.path());
  tarv::telvo::TFormMain window(core);
  window.show();
  window.Protocol2Log()->setChecked(true);
  core.SetPumpTimerEnabled(false);  // one pump tick per loop turn instead of every 10 ms
  tarv::telvo::PortParams port;
  port.Name = "COM1";
  port.hardware_id = 1;
  port.IsBroker = false;
  port.IP = "127.0.0.1";
  port.Port = static_cast<std::uint16_t>(echo.serverPort());
  if (!core.AddBtnClick(port)) {
    std::fprintf(stderr, "telvo-memory-bench: no virtual port\n");
    return 1;
  }
  const int fd = ::open((com.path() + "/COM1").toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::perror("telvo-memory-bench: open COM1");
    return 1;
  }
  // Waits up to about 2000 turns of 1 ms each for the port to connect to the echo.
  for (int i = 0; i < 2000 && !core.Item(0).Connected; ++i) {
    QCoreApplication::processEvents();
    usleep(1000);
  }
  if (!core.Item(0).Connected) {
    std::fprintf(stderr, "telvo-memory-bench: no link to the echo\n");
    return 1;
  }

  const char payload[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  long at_bound = 0;
  long sent = 0;
  // Rounded down to an even number because sent grows by 2. Example: 1000000 packets sample every
  // 100000; 15 packets give max(2, 1) = 2.
  const long sample_every = std::max(2L, packets / 10) & ~1L;
  while (sent < packets) {
    if (::write(fd, payload, sizeof payload) != static_cast<ssize_t>(sizeof payload)) {
      std::perror("telvo-memory-bench: write");
      return 1;
    }
    std::size_t back = 0;
    // Turns continue until all 16 echoed bytes are back. More than 100000 turns counts as a
    // stopped echo.
    for (int turn = 0; back < sizeof payload; ++turn) {
      if (turn > 100000) {
        std::fprintf(stderr, "telvo-memory-bench: the echo stopped after %ld packets\n", sent);
        return 1;
      }
      QCoreApplication::processEvents();
      // With the pump timer off, the pump is driven by hand once per turn.
      core.Timer2Timer();
      char in[64];
      const ssize_t n = ::read(fd, in, sizeof in);
      if (n > 0) back += static_cast<std::size_t>(n);
    }
    // One write and its echo count as two packets.
    sent += 2;
    // The resident size is recorded only the first time the memo reaches its line bound. If it
    // never does, at_bound stays 0 and the ratio prints as 0.
    if (!at_bound && window.Memo()->blockCount() >= tarv::telvo::MemoLog::kMaxLines) at_bound = ResidentKb();
    if (sent % sample_every == 0) std::printf("  after %8ld packets: %ld kB\n", sent, ResidentKb());
  }
  const long at_end = ResidentKb();
  ::close(fd);
  std::printf("Telvo memory, exchange log on, %ld packets through one port\n", sent);
  std::printf("  resident when the memo reached %d lines: %ld kB\n", tarv::telvo::MemoLog::kMaxLines, at_bound);
  std::printf("  resident at the end:                      %ld kB\n", at_end);
  std::printf("  ratio: %.3f\n", at_bound ? static_cast<double>(at_end) / at_bound : 0.0);
  return 0;
}
