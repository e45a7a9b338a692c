// balvik-journal-bench: a journal read of N records (1000, or the first argument) through the emulated
// console against as many bare exchanges in the same run; and the resident memory after a day of signal
// polls every second (86 400 points on the plot, two log lines each) against the idle program.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "configurator/core/journal_reader.h"
#include "configurator/windows/journal_page.h"
#include "configurator/windows/signal_page.h"
#include "configurator/windows/terminal_window.h"
#include "emulator/console/console_pty.h"
#include "platform/qt/installed_dialogs.h"

namespace {

using namespace tarv::balvik;

// The console is created on this port number and OpenComPort opens the same number, so the two
// must agree.
constexpr int kCom = 11;
// Seconds in a day: one poll a second gives this many plot points and twice as many log lines.
constexpr int kDay = 86400;

// What the tools need of a window, and nothing more.
class BenchHost : public ToolHost {
 public:
  // Each call returns a fixed value or does nothing, so the pages and the reader get a host with
  // no window behind it.
  tarv::qtui::UserDialogs& Dialogs() override { return tarv::qtui::Dialogs(); }
  ConsoleLink& Link() override { return link; }
  SessionGuard& Guard() override { return guard; }
  Config& Values() override { return config; }
  std::uint16_t FirmwareVersion() override { return 307; }
  std::optional<int> FirmwareGeneration() override { return 2; }
  QString ProgramFolder() override { return folder; }
  QString Password() override { return {}; }
  bool ModemPassThrough() override { return false; }
  // The flash page always reads 0 and setting it is ignored; status and progress calls are dropped
  // as well.
  int FlashPage() override { return 0; }
  void SetFlashPage(int) override {}
  void SetStatus(const QString&) override {}
  void ShowProgress(int) override {}
  void SetProgress(int) override {}
  void HideProgress() override {}

  // link is declared before guard because members are built in declaration order and guard is
  // constructed from link.
  ConsoleLink link;
  SessionGuard guard{link};
  Config config{};
  QString folder;
};

// The second field of /proc/self/statm is the resident page count; times the page size, in MiB.
// For example, 25 600 pages of 4096 bytes give 100.0. If the file cannot be read, resident stays 0
// and the result is 0.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Nanoseconds to milliseconds, keeping the fraction.
double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number, so a bad argument falls below 1 and gets the usage message.
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (records < 1 || records > 4350) {
    std::fprintf(stderr, "usage: balvik-journal-bench [RECORDS 1..4350]\n");
    return 2;
  }
  // The directory is named by process id so that runs side by side do not share it. TARV_COM_DIR
  // is overwritten, but an existing QT_QPA_PLATFORM is kept (last argument 0).
  const auto dir = std::filesystem::temp_directory_path() / ("balvik_journal_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("TARV_COM_DIR", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int status = 0;
  {
    // Host, pages, console and link live in this block, so they are all destroyed before the
    // directory is removed.
    BenchHost host;
    host.folder = QString::fromStdString(dir.string()) + "/";
    host.link.SetTimeoutMs(kMinTimeoutMs);
    JournalPage journal(host);
    SignalPage signal(host);
    TerminalWindow terminal(host.link);
    // Taken after the windows are built but before the console starts and any data arrives: the
    // baseline for the day's ratio.
    const double idle_mb = ResidentMb();

    tarv::emu::ConsoleConfig config;
    config.journal.count = records;
    tarv::emu::ConsolePty console(kCom, config);
    console.Start();
    if (!host.link.OpenComPort(SerialSettings{kCom, 4, 0})) {
      std::fprintf(stderr, "cannot open COM%d\n", kCom);
      status = 1;
    } else {
      LinkExchange exchange(host.link);
      JournalReader reader(host, journal, exchange, [] { return true; });
      // Exchanges are counted as the commands the console received during the read.
      const std::size_t before = console.Commands().size();
      QElapsedTimer t;
      t.start();
      const bool read = reader.ReadEventJournal(false, [] { return false; });
      const double read_ms = Ms(t);
      const std::size_t exchanges = console.Commands().size() - before;
      t.restart();
      // The same number of bare PAGEREAD commands. The difference in time is what the reader adds
      // on top of the link.
      for (std::size_t i = 0; i < exchanges; ++i) host.link.ExecCommand("PAGEREAD");
      const double bare_ms = Ms(t);
      std::printf("%-14s %9s %12s %12s %8s %14s\n", "journal read", "exchanges", "read ms", "bare ms", "ratio",
                  "added ms/exch");
      // ratio = read / bare. The last column spreads the extra time over the exchanges: 1200 ms
      // read, 1000 ms bare and 500 exchanges give 1.200 and 0.40.
      std::printf("%-14s %9zu %12.0f %12.0f %8.3f %14.2f%s\n", "", exchanges, read_ms, bare_ms, read_ms / bare_ms,
                  (read_ms - bare_ms) / static_cast<double>(exchanges), read ? "" : "  (read failed)");
    }

    // A day of polls, fed straight in: one point and a command and reply log line each.
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer t;
    t.start();
    // i % 20 keeps the level between 10 and 29. The time label runs from 00:00:00.000 to
    // 23:59:59.000 because i stays below 86 400.
    for (int i = 0; i < kDay; ++i) {
      signal.AddPoint(start.addSecs(i), 10 + i % 20);
      const QString at = QTime(0, 0).addSecs(i).toString("hh:mm:ss.zzz");
      emit host.link.LogLine("[<<] " + at + " modem AT+CSQ");
      emit host.link.LogLine("[>>] " + at + " +CSQ: " + QString::number(10 + i % 20) + ",99");
    }
    // Queued signal deliveries run here, before memory is measured, so their allocations are
    // counted.
    QCoreApplication::processEvents();
    const double day_mb = ResidentMb();
    std::printf("\n%-14s %9s %12s %12s %8s %14s\n", "a day of polls", "points", "idle MB", "after MB", "ratio", "feed ms");
    // The point count is read back from the first series rather than assumed to be kDay.
    std::printf("%-14s %9lld %12.1f %12.1f %8.3f %14.0f\n", "", static_cast<long long>(signal.Series1()->count()),
                idle_mb, day_mb, day_mb / idle_mb, Ms(t));
  }
  std::filesystem::remove_all(dir);
  return status;
}
