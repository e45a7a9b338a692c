// Dorvel [--settings FILE] [install|uninstall] [silent]: the TARV-5 broker service.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "broker/broker.h"
#include "broker/service_unit.h"
#include "platform/broker_settings/settings.h"
#include "platform/command_line.h"
#include "platform/this_process.h"

namespace {

using tarv::broker::Broker;

// Filled by ParseOptions. Both install and uninstall may be set; InstallOrUninstall checks install
// first, so installing wins.
struct Options {
  std::string settings_path;
  bool install = false, uninstall = false, silent = false;
};

std::string Lower(std::string s) {
  // Each char goes through unsigned char so that negative values are valid input for std::tolower.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr const char* kUsage =
    "usage: Dorvel [--settings FILE] [install | uninstall] [silent]\n"
    "  runs the TARV-5 broker in the foreground; SIGTERM stops it.\n"
    "  -s, --settings FILE  settings file (default $QOR_SETTINGS or /etc/qor/DIRIRadizi.conf)\n"
    "  install              write the systemd unit (folder $DORVEL_UNIT_DIR or /etc/systemd/system)\n"
    "  uninstall            remove the systemd unit\n"
    "  silent               no message after install or uninstall\n"
    "  -h, --help           this text\n";

// Reads the options; help is set by --help, which ends the reading. The error text, empty when all are good.
std::string ParseOptions(int argc, char** argv, Options& o, bool& help) {
  // "-s FILE" consumes the next argument, and "--settings=FILE" takes the text after its
  // 11-character prefix; a later settings option replaces an earlier one.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--settings" || a == "-s") {
      if (++i >= argc) return "--settings needs a file name";
      o.settings_path = argv[i];
      continue;
    }
    if (a.rfind("--settings=", 0) == 0) {
      o.settings_path = a.substr(11);
      continue;
    }
    if (tarv::platform::IsHelpOption(a)) {
      help = true;
      return {};
    }
    // Leading dashes and slashes are stripped after lower-casing, so "--Install", "/install" and
    // "install" all match.
    std::string word = Lower(a);
    while (!word.empty() && (word[0] == '-' || word[0] == '/')) word.erase(0, 1);
    if (word == "install") o.install = true;
    else if (word == "uninstall") o.uninstall = true;
    else if (word == "silent") o.silent = true;
    else return "unknown argument '" + a + "'";
  }
  // The default applies only after every argument has been read, so an explicit path always wins.
  if (o.settings_path.empty()) o.settings_path = tarv::broker::DefaultSettingsPath();
  return {};
}

int InstallOrUninstall(Broker& broker, const Options& o) {
  std::error_code ec;
  // The absolute path goes into the unit's ExecStart line, so the settings are found whatever the
  // service's working directory is.
  const auto settings = std::filesystem::absolute(o.settings_path, ec);
  const auto result = o.install ? tarv::broker::InstallService(tarv::platform::OwnExecutable(), settings.string())
                                : tarv::broker::UninstallService();
  broker.Stop();
  // Errors are always printed, to stderr; silent suppresses only the success message, which goes
  // to stdout. The exit code is 0 or 1.
  if (!o.silent || !result.ok) std::fprintf(result.ok ? stdout : stderr, "%s\n", result.message.c_str());
  return result.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  tarv::platform::IgnoreFileSizeSignal();
  Options options;
  bool help = false;
  const std::string error = ParseOptions(argc, argv, options, help);
  // Help or a parse error ends the program here with the returned code.
  if (const auto code = tarv::platform::AnswerCommandLine(help, error, "Dorvel", kUsage)) return *code;

  auto load = tarv::broker::LoadSettings(options.settings_path);
  // Settings warnings are printed, but the broker still starts with the loaded settings.
  for (const auto& w : load.warnings) std::fprintf(stderr, "Dorvel: %s: %s\n", options.settings_path.c_str(), w.c_str());
  std::error_code ec;
  std::filesystem::create_directories(load.settings.LogPath, ec);
  // Failing to create the log folder is only reported.
  if (ec) std::fprintf(stderr, "Dorvel: cannot create %s: %s\n", load.settings.LogPath.c_str(), ec.message().c_str());

  // With SIGPIPE ignored, a write to a closed peer returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  tarv::platform::RaiseFileLimit();

  // The concurrency hint of 1 matches the single thread that runs io.
  asio::io_context io(1);
  Broker broker(io, load.settings);
  broker.Create();
  // For install or uninstall the broker is created and stopped again without Execute, and the loop
  // never runs.
  if (options.install || options.uninstall) return InstallOrUninstall(broker, options);

  if (!broker.Execute()) {
    broker.Stop();
    return 1;
  }
  asio::signal_set signals(io, SIGTERM, SIGINT);
  // SIGTERM or SIGINT stops the loop, so run returns and the broker is stopped before exit.
  signals.async_wait([&io](std::error_code, int) { io.stop(); });
  io.run();
  broker.Stop();
  return 0;
}
