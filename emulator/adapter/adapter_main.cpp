// tarv-emu adapter: a serial-to-Ethernet adapter as Telvo's socket-kind ports see it, a raw TCP server on
// 127.0.0.1 that echoes what it gets or hands it to a pseudo-terminal where a serial program answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "emulator/options.h"
#include "platform/com_port.h"
#include "platform/command_line.h"
#include "platform/pty_port.h"

namespace {

constexpr const char* kUsage =
    "usage: tarv-emu adapter [options]\n"
    "  --port N     TCP port on 127.0.0.1; 0 = any free one (0)\n"
    "  --pty COMn   hand the bytes to a pseudo-terminal linked as <COM folder>/COMn and back;\n"
    "               without it every byte is echoed\n"
    "Prints \"listening N\", then one line per event: connected, closed.\n";

// Set by the SIGTERM and SIGINT handlers; the serving loop checks it after each poll of up to 200
// ms.
volatile std::sig_atomic_t stop = 0;

// Flushed at once so a process reading the pipe sees each event line as it happens.
void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Loops over partial sends and retries on EINTR; MSG_NOSIGNAL turns a send to a closed peer into
// an error instead of SIGPIPE. Returns false on any error or zero-byte send.
bool SendAll(int fd, const char* bytes, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t k = ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    sent += static_cast<std::size_t>(k);
  }
  return true;
}

// Writes to the pty master; what finds no room within a short wait is dropped, as on a line nobody reads.
void WritePty(int master, const char* bytes, std::size_t n) {
  std::size_t done = 0;
  // At most 100 tries; each try that writes nothing waits up to 1 ms for room, so a full pty holds
  // the loop roughly 100 ms before the rest is dropped.
  for (int tries = 0; done < n && tries < 100; ++tries) {
    const ssize_t k = ::write(master, bytes + done, n - done);
    if (k > 0) {
      done += static_cast<std::size_t>(k);
      continue;
    }
    pollfd p{master, POLLOUT, 0};
    ::poll(&p, 1, 1);
  }
}

}  // namespace

int RunAdapter(int argc, char** argv) {
  int port = 0;
  std::string pty_name;
  bool help = false;
  const std::string error = tarv::emu::ReadOptions(argc, argv, {}, help, [&](const std::string& name,
                                                                            const std::string& value) -> std::string {
    unsigned long long n = 0;
    // ParseNumber caps the port at 65535; --pty must name a COM port, and any other option or
    // value is reported as an error.
    if (name == "--port" && tarv::emu::ParseNumber(value, 65535, n)) port = static_cast<int>(n);
    else if (name == "--pty" && tarv::platform::ComNumber(value)) pty_name = value;
    else return "bad option " + name + " " + value;
    return {};
  });
  if (const auto code = tarv::platform::AnswerCommandLine(help, error, "tarv-emu adapter", kUsage)) return *code;
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::signal(SIGINT, [](int) { stop = 1; });

  std::unique_ptr<tarv::platform::PtyPort> pty;
  if (!pty_name.empty()) {
    try {
      pty = std::make_unique<tarv::platform::PtyPort>(*tarv::platform::ComNumber(pty_name),
                                                      tarv::platform::PtyPort::Options{});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarv-emu adapter: %s\n", e.what());
      return 1;
    }
  }
  // SO_REUSEADDR lets a restarted adapter bind the same port while connections of the previous run
  // still linger.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) {
    std::fprintf(stderr, "tarv-emu adapter: listen: %s\n", std::strerror(errno));
    return 1;
  }
  // With --port 0 the kernel picks the port; getsockname reads back the one bound, which is what
  // gets printed.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  Print("listening " + std::to_string(ntohs(addr.sin_port)));

  int client = -1;  // one link at a time, as the adapter serves its one serial line
  char buffer[4096];
  while (!stop) {
    // Entries with fd -1, when no client is linked or no pty is in use, are ignored by poll.
    pollfd p[3] = {{listener, POLLIN, 0}, {client, POLLIN, 0}, {pty ? pty->master() : -1, POLLIN, 0}};
    // The 200 ms timeout, and the early return when a signal interrupts poll, bring the loop back
    // to the stop check.
    if (::poll(p, 3, 200) <= 0) continue;
    // A new connection replaces the current one, which is closed; continue skips the other fds
    // this pass, and poll reports them again on the next.
    if (p[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (client >= 0) ::close(client);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client = fd;
        Print("connected");
      }
      continue;
    }
    // POLLHUP and POLLERR are included so a dropped peer reaches recv, whose zero or negative
    // result closes the link.
    if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(client);
        client = -1;
        Print("closed");
      } else if (pty) {
        WritePty(pty->master(), buffer, static_cast<std::size_t>(n));
      } else {
        SendAll(client, buffer, static_cast<std::size_t>(n));
      }
    }
    if (pty && (p[2].revents & POLLIN)) {
      const ssize_t n = ::read(pty->master(), buffer, sizeof buffer);
      // Pty output that arrives with no client linked is read anyway and discarded.
      if (n > 0 && client >= 0) SendAll(client, buffer, static_cast<std::size_t>(n));
    }
  }
  if (client >= 0) ::close(client);
  ::close(listener);
  return 0;
}
