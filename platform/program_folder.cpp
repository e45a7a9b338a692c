/*
 * Finds a program's settings folder from the environment, falling back to the user's home, and
 * creates it when missing.
 */
#include "platform/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace tarv::platform {
namespace {

std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An unset variable and an empty one both give an empty string, so both count as unset.
  return v ? v : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty())
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  // Falls back to /tmp when neither HOME nor the password entry gives a folder.
  return home.empty() ? "/tmp" : home;
}

}  // namespace

std::string ProgramFolder(const std::string& program) {
  std::string upper = program;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string folder = Env(upper + "_HOME");
  if (folder.empty()) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeFolder() + "/.config";
    folder = config + "/" + program;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  // A failure to create the folder is ignored, and the path is returned anyway.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace tarv::platform
