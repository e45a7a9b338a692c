// tarv-emu console: a TARV-5 text console on a pseudo-terminal linked as <COM folder>/COMn.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emulator/console/console_pty.h"
#include "emulator/options.h"
#include "platform/command_line.h"

namespace {

using tarv::emu::ConsoleBehaviour;
using tarv::emu::ConsoleConfig;
using tarv::emu::ConsolePty;

constexpr const char* kUsage =
    "usage: tarv-emu console [options]\n"
    "  --com N               serve <COM folder>/COMN (1)\n"
    "  --version M.mm        firmware version that VER reports (3.07)\n"
    "  --password TEXT       write access only after PASSWORD TEXT; none: always open\n"
    "  --silent              answer nothing\n"
    "  --delay-ms N          wait N ms after a command before its answer (0)\n"
    "  --chunks N            send each answer in N pieces (1) ...\n"
    "  --gap-ms N            ... N ms apart (20)\n"
    "  --unasked TEXT        send TEXT unasked ...\n"
    "  --unasked-every-ms N  ... every N ms (1000)\n"
    "  --page-hex-mode       PAGEREAD and PAGEWRITE in hex from the start (off)\n"
    "  --journal-count N     event journal records, 0..4350 (0)\n"
    "  --journal-ring N      journal ring position (right after the newest record)\n"
    "  --journal-empty LIST  journal slots that read as empty, e.g. 3,7\n"
    "  --journal-codes LIST  event codes of the records in turn (0, 1, 2, ...)\n"
    "  --journal-broken N    the PAGEREAD of journal slot N fails\n"
    "  --csq LIST            signal levels the modem reports in turn, -1 for none (17)\n"
    "  --sim-slot N          SIM slot current at start, 1 or 2 (1)\n"
    "  --eth-present BOOL    what ETH_PRESENT reports, TRUE or FALSE (TRUE)\n"
    "  --no-line-end         answers without the closing CR LF\n"
    "  --answer CMD=TEXT     answer CMD with exactly TEXT (\\r \\n \\t \\\\ \\xHH); empty TEXT: no answer\n"
    "  --set KEYWORD=VALUE   the store holds VALUE for KEYWORD at start (repeatable)\n"
    "  --vconsole NAME       the port the console runs on, as VCONSOLE reports it; may be empty (RS232)\n"
    "  --silent-on KEYWORD   leave the commands of KEYWORD unanswered (repeatable)\n"
    "The COM folder is $TARV_COM_DIR, else $XDG_RUNTIME_DIR/tarv-com, else /tmp/tarv-com-<uid>.\n"
    "Prints \"ready PATH\" once the port is there; SIGTERM or SIGINT ends it.\n";

// Parsed settings: the config and behaviour go to ConsolePty, while the unasked text and its
// interval drive the loop in RunConsole.
struct Options {
  int com = 1;
  ConsoleConfig config;
  ConsoleBehaviour behaviour;
  std::string unasked;
  long unasked_every_ms = 1000;
};

// Comma-separated numbers from min to max.
bool ParseList(const std::string& text, long long min, long long max, std::vector<int>& out) {
  // Splits at commas; for "3,7" the first pass takes "3" and moves start to 2, the second finds no
  // comma, takes "7" and moves start to 4, which ends the loop.
  out.clear();
  std::size_t start = 0;
  // A trailing comma leaves start equal to the length, so one more, empty, item is parsed.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    // A leading minus is stripped before parsing and applied afterwards, so "-1" is read as 1 and
    // stored as -1.
    const bool negative = !item.empty() && item[0] == '-';
    unsigned long long n = 0;
    // The magnitude is first capped at 1000000 by ParseNumber, then the signed value must lie
    // within min..max.
    if (!tarv::emu::ParseNumber(negative ? item.substr(1) : item, 1000000, n)) return false;
    const long long v = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
    if (v < min || v > max) return false;
    out.push_back(static_cast<int>(v));
    start = end + 1;
  }
  return true;
}

std::string ParseOptions(int argc, char** argv, Options& o, bool& help) {
  // The options that stand alone without a value.
  const std::initializer_list<std::string_view> flags = {"--silent", "--page-hex-mode", "--no-line-end"};
  return tarv::emu::ReadOptions(argc, argv, flags, help, [&](const std::string& name,
                                                             const std::string& value) -> std::string {
    unsigned long long n = 0;
    // Parses the value into n and requires it to be at least min, which defaults to 0; number(255,
    // 1) for --com accepts 1 to 255.
    const auto number = [&](unsigned long long max, unsigned long long min = 0) {
      return tarv::emu::ParseNumber(value, max, n) && n >= min;
    };
    // An option whose value fails its check falls through to the last branch and is reported as a
    // bad option.
    if (name == "--silent") o.behaviour.silent = true;
    else if (name == "--com" && number(255, 1)) o.com = static_cast<int>(n);
    else if (name == "--version") o.config.version = value;
    else if (name == "--password") o.config.password = value;
    else if (name == "--delay-ms" && number(600000)) o.behaviour.delay = std::chrono::milliseconds(n);
    else if (name == "--chunks" && number(4096, 1)) o.behaviour.chunks = static_cast<int>(n);
    else if (name == "--gap-ms" && number(600000)) o.behaviour.gap = std::chrono::milliseconds(n);
    else if (name == "--unasked") o.unasked = value;
    else if (name == "--page-hex-mode") o.config.page_hex_mode = true;
    else if (name == "--journal-count" && number(4350)) o.config.journal.count = static_cast<int>(n);
    else if (name == "--journal-ring" && number(4349)) o.config.journal.ring = static_cast<int>(n);
    else if (name == "--journal-empty" && ParseList(value, 0, 4349, o.config.journal.empty)) {}
    else if (name == "--journal-codes" && ParseList(value, 0, 255, o.config.journal.codes)) {}
    else if (name == "--journal-broken" && number(4349)) o.config.journal.broken = static_cast<int>(n);
    else if (name == "--csq" && ParseList(value, -1, 99, o.config.csq_levels)) {}
    else if (name == "--sim-slot" && number(2, 1)) o.config.sim_slot = static_cast<int>(n);
    else if (name == "--eth-present" && (value == "TRUE" || value == "FALSE")) o.config.eth_present = value == "TRUE";
    else if (name == "--no-line-end") o.config.line_end = false;
    else if (name == "--answer" && value.find('=') != std::string::npos)
      o.config.answers[value.substr(0, value.find('='))] = tarv::emu::Unescaped(value.substr(value.find('=') + 1));
    else if (name == "--set" && value.find('=') != std::string::npos)
      o.config.set_values.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    else if (name == "--vconsole") o.config.vconsole = value;
    else if (name == "--silent-on" && !value.empty()) o.config.silent_on.push_back(value);
    else if (name == "--unasked-every-ms" && number(86400000, 1)) o.unasked_every_ms = static_cast<long>(n);
    else return "bad option " + name + " " + value;
    // An empty result tells ReadOptions the option was taken.
    return {};
  });
}

}  // namespace

int RunConsole(int argc, char** argv) {
  Options o;
  bool help = false;
  const std::string error = ParseOptions(argc, argv, o, help);
  if (const auto code = tarv::platform::AnswerCommandLine(help, error, "tarv-emu console", kUsage)) return *code;
  // Blocking SIGTERM and SIGINT before the serving thread starts keeps them pending for sigwait or
  // sigtimedwait on this thread rather than ending the process through their default action.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the serving thread inherits the mask
  try {
    ConsolePty console(o.com, o.config, o.behaviour);
    // "ready PATH" is printed only after Start returns, so a reader of stdout can open the link
    // path once it sees the line.
    console.Start();
    std::printf("ready %s\n", console.link_path().c_str());
    std::fflush(stdout);
    // The interval split into seconds and nanoseconds; 1500 ms gives {1, 500000000}.
    const timespec every{o.unasked_every_ms / 1000, (o.unasked_every_ms % 1000) * 1000000};
    for (;;) {
      // With no unasked text the thread just waits for a stop signal.
      if (o.unasked.empty()) {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        break;
      }
      // A positive result is a caught stop signal; on timeout the text is sent, so it repeats once
      // per interval until a signal arrives.
      if (sigtimedwait(&stop_signals, nullptr, &every) > 0) break;
      console.SendUnasked(o.unasked);
    }
  } catch (const std::exception& e) {
    // Any exception while setting up or serving the console is reported on stderr with exit code
    // 1.
    std::fprintf(stderr, "tarv-emu console: %s\n", e.what());
    return 1;
  }
  return 0;
}
