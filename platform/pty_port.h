// Serial ports made of pseudo-terminals: the slave linked as <COM folder>/COMn, the number locked by
// flock on <COM folder>/COMn.lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>
#include <termios.h>

namespace tarv::platform {

// The name COMn held by this program: the lock, and the link to target.
class ComLink {
 public:
  enum class Mode {
    kNew,           // fails when COMn exists
    kReplaceStale,  // a link into /dev/pts whose lock is free is left over and replaced
  };
  // Throws std::runtime_error when the number is locked by another program, COMn stands in the
  // way, or a step fails.
  ComLink(int com_number, const std::string& target, Mode mode);
  ~ComLink();  // removes the link while it still points at target, then frees the lock
  ComLink(const ComLink&) = delete;
  ComLink& operator=(const ComLink&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string target_;
  int lock_ = -1;
};

class PtyPort {
 public:
  struct Options {
    ComLink::Mode mode = ComLink::Mode::kReplaceStale;
    // Packet mode with EXTPROC and a watch on the slave node: settings changes and other programs'
    // opens are reported, and the kernel tells whether any program holds the port (the port keeps
    // no slave descriptor of its own then). As a serial device, the port is not exclusive: a
    // program that opens it right after another's close is never refused.
    bool watch = false;
    std::uint32_t baudrate = 9600;
  };

  // Creates the pty (raw, no echo, at the rate given) and links it; throws std::runtime_error.
  PtyPort(int com_number, const Options& options);
  // Closes the master (a holder gets a hang-up) and removes the link.
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  int master() const { return pty_.master.fd; }  // non-blocking
  int watch_fd() const { return watch_.fd; }     // inotify: readable when a program opens or closes the port
  const std::string& link_path() const { return link_.path(); }
  const std::string& slave_path() const { return pty_.slave_path; }
  // The slave's settings as the program on the port made them.
  termios SlaveSettings() const;

  // Watch mode. One read of the master: data bytes into buffer (at most room); settings is set when
  // a program changed the settings. -1 when nothing is there (errno EAGAIN, or EIO once nobody
  // holds the port and everything written before the last close has been read).
  ssize_t ReadMaster(std::uint8_t* buffer, std::size_t room, bool* settings);
  // Empties the watch; true when a program has opened or closed the port since the last call. A
  // notice only: whether the port is held is Held()'s to say.
  bool TakeNotices();
  // Whether any descriptor of the slave is open, in any process (the master hangs up otherwise).
  bool Held() const;
  // Whether the master has something to read: data or a settings notice.
  bool Readable() const;
  // Whether a notice waits on the master; it is read ahead of the data before it.
  bool Noticed() const;
  // Once nobody holds the port and what the last holder wrote has been read: drops what it did
  // not read and returns that count. The settings stay as the programs left them. settings is set
  // when a program changed them meanwhile (one that opened since). The watch is emptied: look at
  // Held() and Readable() afterwards.
  std::size_t EndSession(bool* settings);
  // The rate the programs set last (also a non-standard one), else the preset one.
  std::uint32_t Baudrate() const;
  // Sets the line's rate, as the owner of a line sets it; the other settings stay as they are.
  void SetBaudrate(std::uint32_t rate);
  // Watch mode: whether a program's settings change is noticed (EXTPROC is set on the line; a
  // program may clear it, and then only a look at the settings tells a change).
  bool Notifies() const;

 private:
  // A descriptor closed with its owner.
  struct Fd {
    int fd = -1;
    ~Fd();
  };
  struct Pty {
    Fd master;
    Fd slave;  // watch mode: closed once preset, so that every close of a program's shows
    std::string slave_path;
  };
  static Pty OpenPty();
  void PresetSlave();

  Pty pty_;
  Fd watch_;
  bool watch_mode_ = false;
  std::uint32_t baudrate_ = 9600;
  ComLink link_;
};

}  // namespace tarv::platform
