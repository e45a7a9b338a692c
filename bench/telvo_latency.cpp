// telvo-latency-bench: the delay that a Telvo redirect adds beyond its quiet window (three 10 ms ticks).
// A program writes a short message to a virtual port and waits for its echo (Telvo -> Dorvel -> tarv-emu
// and back); the same through a direct pty-to-TCP relay that frames each read at once is the baseline of
// the same run. Reported at 1 and at 100 busy ports.
//   telvo-latency-bench [--seconds S] [--ports N,...]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency.h"
#include "platform/com_port.h"
#include "platform/pty_port.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/read_file.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/child_process.h"
#include "platform/this_process.h"
#include "protocol/transit_frame.h"
#include "redirector/core/redirector.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each exchange is 16 bytes; the 17-byte array below also holds the terminating NUL, which is
// never written.
constexpr int kMessage = 16;
// This window is subtracted from both the p50 and the p99 differences in the table, so the last
// two columns show only what the redirect adds over the direct relay beyond it.
constexpr double kQuietWindowUs = 30000;

// Each port: write a message, wait for its echo, again; the round trips in ns.
std::vector<std::uint32_t> Exchange(const std::vector<std::string>& links, double seconds) {
  // The state kept per port is when the current message was written and how many echoed bytes have
  // come back since. An echo is judged complete by byte count alone, not by its content.
  struct Port {
    int fd = -1;
    Clock::time_point sent;
    int got = 0;
  };
  std::vector<Port> ports(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) ports[i].fd = ::open(links[i].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the links come up
  const char message[kMessage + 1] = "0123456789abcdef";
  std::vector<std::uint32_t> samples;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // Echoes that complete in the first 500 ms are not sampled, so start-up cost stays out of the
  // percentiles.
  const auto warm = Clock::now() + std::chrono::milliseconds(500);
  // Every port gets its first message before polling starts. After that, each port has one message
  // in flight at a time.
  for (auto& p : ports) {
    p.sent = Clock::now();
    (void)!::write(p.fd, message, kMessage);
  }
  std::vector<pollfd> fds;
  while (Clock::now() < end) {
    fds.clear();
    for (auto& p : ports) fds.push_back({p.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      // A message the broker dropped (its busy window) is sent again; it counts as no sample.
      if (Clock::now() - ports[i].sent > std::chrono::seconds(1)) {
        ports[i].got = 0;
        ports[i].sent = Clock::now();
        (void)!::write(ports[i].fd, message, kMessage);
        continue;
      }
      if (!(fds[i].revents & POLLIN)) continue;
      char buffer[256];
      const ssize_t n = ::read(ports[i].fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      ports[i].got += static_cast<int>(n);
      // Reads may split the echo, so bytes add up until 16 have arrived. Example: reads of 10 and
      // then 6 bytes complete one round trip on the second read.
      if (ports[i].got < kMessage) continue;
      const auto now = Clock::now();
      // The round trip is stored as a count of nanoseconds, from the write to the read that
      // completed the echo.
      if (now > warm) samples.push_back(static_cast<std::uint32_t>((now - ports[i].sent) / std::chrono::nanoseconds(1)));
      ports[i].got = 0;
      // The next message leaves at once, timed from this same instant, so the next round trip is
      // measured from here.
      ports[i].sent = now;
      (void)!::write(ports[i].fd, message, kMessage);
    }
  }
  for (auto& p : ports) ::close(p.fd);
  return samples;
}

// Connects to the given port on the loopback address and returns -1 if the connect fails.
// TCP_NODELAY keeps small frames from being held back by Nagle's algorithm.
int ConnectTcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The baseline: each pty read leaves at once as a frame; each whole frame that comes back is written.
class DirectRelay {
 public:
  // Builds one pseudo-terminal and one broker connection per port, with device ids 1..count that
  // match the tarv-emu devices started with --id i+1. The worker thread starts only after every
  // link exists, so Run never sees the vector change.
  DirectRelay(int first_com, int count, int client_port) {
    for (int i = 0; i < count; ++i) {
      auto link = std::make_unique<Link>();
      link->pty = std::make_unique<tarv::platform::PtyPort>(first_com + i, tarv::platform::PtyPort::Options{});
      link->socket = ConnectTcp(client_port);
      link->device_id = static_cast<std::uint32_t>(i + 1);
      links_.push_back(std::move(link));
    }
    thread_ = std::thread([this] { Run(); });
  }
  // The worker is stopped before the sockets it polls are closed; the ptys close when their
  // unique_ptrs are destroyed.
  ~DirectRelay() {
    stop_ = true;
    thread_.join();
    for (auto& l : links_) ::close(l->socket);
  }
  // Returns the link paths of the ptys in device-id order, for Exchange to open.
  std::vector<std::string> paths() const {
    std::vector<std::string> p;
    for (const auto& l : links_) p.push_back(l->pty->link_path());
    return p;
  }

 private:
  struct Link {
    std::unique_ptr<tarv::platform::PtyPort> pty;
    int socket = -1;
    std::uint32_t device_id = 0;
    // Holds bytes received from the broker that do not yet form a whole frame.
    std::vector<std::uint8_t> in;
  };
  // Each link has two pollfd entries: the pty master at 2i and the socket at 2i+1. The 50 ms poll
  // timeout lets stop_ be seen within about that long.
  void Run() {
    std::vector<pollfd> fds;
    while (!stop_) {
      fds.clear();
      for (auto& l : links_) {
        fds.push_back({l->pty->master(), POLLIN, 0});
        fds.push_back({l->socket, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& l = *links_[i];
        std::uint8_t buffer[4096];
        if (fds[2 * i].revents & POLLIN) {
          const ssize_t n = ::read(l.pty->master(), buffer, sizeof buffer);
          if (n > 0) {
            // Whatever one read returned becomes one frame at once, with no wait for more bytes.
            // The frame carries slot 1, class A and the link's device id.
            const auto frame = tarv::protocol::BuildTransitFrame(
                {1, tarv::protocol::FrameClass::A, l.device_id, 3, 2, {buffer, buffer + n}});
            (void)!::send(l.socket, frame.data(), frame.size(), MSG_NOSIGNAL);
          }
        }
        if (fds[2 * i + 1].revents & POLLIN) {
          const ssize_t n = ::recv(l.socket, buffer, sizeof buffer, 0);
          if (n > 0) l.in.insert(l.in.end(), buffer, buffer + n);
          // Writes out every whole frame in the buffer. The header gives the payload length, and
          // the frame's total size adds kFrameOverhead. Only the payload, which starts after
          // kFrameHeader bytes, goes to the pty. A partial frame waits for the next recv.
          while (l.in.size() >= tarv::protocol::kFrameOverhead) {
            const std::size_t size = tarv::protocol::FramePayloadLength(l.in.data()) + tarv::protocol::kFrameOverhead;
            if (l.in.size() < size) break;
            (void)!::write(l.pty->master(), l.in.data() + tarv::protocol::kFrameHeader, size - tarv::protocol::kFrameOverhead);
            l.in.erase(l.in.begin(), l.in.begin() + static_cast<std::ptrdiff_t>(size));
          }
        }
      }
    }
  }
  std::vector<std::unique_ptr<Link>> links_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Waits until a line of the file begins with prefix.
bool WaitForFileLine(const std::string& path, const std::string& prefix) {
  // Re-reads the whole file every 10 ms, for up to 5 seconds.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    std::string text;
    tarv::platform::ReadWholeFile(path, text);
    // rfind from position 0 matches the prefix only at the start of the file; the second search
    // matches it at the start of any later line.
    if (text.rfind(prefix, 0) != std::string::npos || text.find("\n" + prefix) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs the program side on a thread while this thread serves Telvo's event loop.
std::vector<std::uint32_t> ExchangeWhileServing(const std::vector<std::string>& links, double seconds) {
  std::vector<std::uint32_t> samples;
  std::atomic<bool> done{false};
  // Exchange runs on its own thread because the Redirector belongs to this thread and only
  // advances when its events are processed here.
  std::thread program([&] {
    samples = Exchange(links, seconds);
    done = true;
  });
  // processEvents returns after at most 5 ms, so done is checked often. samples is read only after
  // the join.
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  program.join();
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double seconds = 5;
  std::vector<int> counts = {1, 100};
  // Arguments are taken in flag-value pairs. An unknown flag is skipped along with its value, and
  // a trailing lone argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--seconds") {
      seconds = std::stod(v);
    } else if (a == "--ports") {
      counts.clear();
      std::istringstream in(v);
      std::string item;
      while (std::getline(in, item, ',')) counts.push_back(std::stoi(item));
    }
  }
  // With 100 ports, each side holds a pty and a socket per port, so the open-file soft limit is
  // raised first.
  tarv::platform::RaiseFileLimit();
  QTemporaryDir home, com;
  // TARV_COM_DIR is set before any Redirector is made, which points the virtual-port links into a
  // temporary folder.
  qputenv("TARV_COM_DIR", com.path().toLocal8Bit());
  std::freopen("/dev/null", "w", stderr);  // the receive notices of the debug channel

  std::printf("| busy ports | round trips | Telvo p50 ms | Telvo p99 ms | direct p50 ms | direct p99 ms | "
              "added beyond 30 ms: p50 | p99 |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  // Each port count gets a fresh broker and fresh devices.
  for (const int count : counts) {
    tarv::testing::BrokerOptions options;
    options.dorvel = tarv::platform::OwnFolder() + "/Dorvel";
    options.debug_level = 0;
    tarv::testing::BrokerProcess broker(options);
    if (!broker.Start()) {
      std::fprintf(stdout, "Dorvel did not start\n");
      return 1;
    }
    // The devices' event lines go to files: a pipe that nobody reads would stop them.
    std::vector<std::unique_ptr<tarv::testing::ChildProcess>> devices;
    // Devices are started and waited on one at a time. The run stops if a device does not write a
    // line beginning with "time " within 5 seconds.
    for (int i = 0; i < count; ++i) {
      devices.push_back(std::make_unique<tarv::testing::ChildProcess>());
      const std::string out = home.filePath(QString("device%1.txt").arg(i + 1)).toStdString();
      devices.back()->Start(tarv::platform::OwnFolder() + "/tarv-emu",
                            {"device", "--port", std::to_string(broker.device_port()), "--id", std::to_string(i + 1)},
                            "", out);
      if (!WaitForFileLine(out, "time ")) {
        std::printf("device %d did not register\n", i + 1);
        return 1;
      }
    }
    // The baseline first, then Telvo on the same broker and devices.
    tarv::bench::Latency direct;
    {
      // The direct relay uses COM numbers from 101 up, so its links never share a name with
      // Telvo's COM1..count. The scope ends the relay before Telvo starts.
      DirectRelay relay(101, count, broker.client_port());
      direct = tarv::bench::Percentiles(Exchange(relay.paths(), seconds));
    }
    tarv::qtui::ScriptedDialogs dialogs;
    tarv::telvo::Redirector telvo(dialogs, home.path());
    telvo.Broker().Port = broker.client_port();
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
      tarv::telvo::PortParams p;
      p.Name = QString("COM%1").arg(i + 1);
      // hardware_id i+1 targets the device started with --id i+1.
      p.hardware_id = static_cast<std::uint32_t>(i + 1);
      p.TARVPort = 3;
      telvo.CreateVirtualPort(p);
      links.push_back(tarv::platform::ComLinkPath(i + 1));
    }
    telvo.StartBtnClick();
    const auto redirected = tarv::bench::Percentiles(ExchangeWhileServing(links, seconds));
    telvo.Shutdown();
    // Example: a Telvo p50 of 42 ms and a direct p50 of 4 ms give 42 - 4 - 30 = 8 ms added.
    std::printf("| %d | %zu / %zu | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", count, redirected.count,
                direct.count, redirected.p50_us / 1000,
                redirected.p99_us / 1000, direct.p50_us / 1000, direct.p99_us / 1000,
                (redirected.p50_us - direct.p50_us - kQuietWindowUs) / 1000,
                (redirected.p99_us - direct.p99_us - kQuietWindowUs) / 1000);
    std::fflush(stdout);
  }
  return 0;
}
