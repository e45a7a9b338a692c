/*
 * Writes and removes the broker's systemd unit file. When the unit folder is the system one, it
 * also runs systemctl to reload systemd and to enable or disable the service. UnitFolder takes the
 * folder from DORVEL_UNIT_DIR, so pointing it at another folder writes the file without touching
 * systemctl. InstallService writes the text from UnitFileText atomically.
 */
#include "broker/service_unit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broker/broker.h"
#include "platform/error_text.h"
#include "platform/write_file.h"

extern char** environ;

namespace tarv::broker {
namespace {

constexpr const char* kSystemUnitFolder = "/etc/systemd/system";

std::string UnitPath() { return UnitFolder() + "/" + kServiceName + ".service"; }

bool SystemFolder() { return UnitFolder() == kSystemUnitFolder; }

// Runs systemctl with fixed arguments; false when it is missing or fails.
bool Systemctl(std::vector<std::string> args) {
  // The pointers stay valid until waitpid returns, because prog and args outlive the spawn;
  // posix_spawnp searches PATH for the program.
  std::vector<char*> argv;
  std::string prog = "systemctl";
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // The wait is retried after a signal; only a normal exit with status 0 counts as success.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Quotes a path for an ExecStart line.
std::string Quoted(const std::string& s) {
  // A backslash goes before each quote and backslash, and each % is doubled so systemd does not
  // expand it as a specifier; /opt/a%b becomes "/opt/a%%b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string UnitFolder() {
  const char* dir = std::getenv("DORVEL_UNIT_DIR");
  // A variable that is set but empty counts as unset.
  return dir && *dir ? dir : kSystemUnitFolder;
}

std::string UnitFileText(const std::string& executable, const std::string& settings_path) {
  return "[Unit]\n"
         "Description=QorDIRIRadizi: the TARV-5 broker Dorvel\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + Quoted(executable) + " --settings " + Quoted(settings_path) + "\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "LimitNOFILE=65536\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

ServiceUnitResult InstallService(const std::string& executable, const std::string& settings_path) {
  const std::string path = UnitPath();
  // Only a failed write gives ok false; a systemctl failure still reports ok true, with its own
  // message.
  if (const int error = platform::WriteFileAtomically(path, UnitFileText(executable, settings_path)); error != 0)
    return {false, "Не удалось записать " + path + ": " + platform::ErrorText(error)};
  if (SystemFolder() && !(Systemctl({"daemon-reload"}) && Systemctl({"enable", std::string(kServiceName) + ".service"})))
    return {true, "Служба установлена (" + path + "), но systemctl не ответил"};
  return {true, "Служба установлена: " + path};
}

ServiceUnitResult UninstallService() {
  const std::string path = UnitPath();
  // The service is disabled before its file goes, and a file that is already missing (ENOENT) is
  // not an error.
  if (SystemFolder()) Systemctl({"disable", std::string(kServiceName) + ".service"});
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    return {false, "Не удалось удалить " + path + ": " + std::strerror(errno)};
  // The reload comes after the removal, so systemd no longer sees the unit.
  if (SystemFolder()) Systemctl({"daemon-reload"});
  return {true, "Служба удалена: " + path};
}

}  // namespace tarv::broker
