/*
 * Gives the process a fresh temporary home: each folder variable points to a subfolder created in
 * it, and the whole folder is deleted with its contents when the object goes. A folder that cannot
 * be made aborts the process.
 */
#include "platform/testing/own_home.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing/temp_folder.h"

namespace tarv::testing {

namespace fs = std::filesystem;

OwnHome::OwnHome() {
  path_ = NewTempFolder("tarv-test-");
  if (path_.empty()) {
    std::perror("OwnHome: mkdtemp");
    std::abort();
  }
  struct Folder {
    const char* variable;
    const char* under;
  };
  for (const Folder& f : {Folder{"HOME", ""}, Folder{"XDG_CONFIG_HOME", "/.config"}, Folder{"XDG_CACHE_HOME", "/.cache"},
                          Folder{"XDG_DATA_HOME", "/.local/share"}, Folder{"XDG_STATE_HOME", "/.local/state"},
                          Folder{"XDG_RUNTIME_DIR", "/run"}}) {
    const std::string folder = path_ + f.under;
    fs::create_directories(folder);
    ::setenv(f.variable, folder.c_str(), 1);
  }
  // XDG_RUNTIME_DIR must be reachable only by its owner, so run gets mode 0700.
  fs::permissions(path_ + "/run", fs::perms::owner_all, fs::perm_options::replace);  // as a runtime folder is
  for (const char* name : {"BALVIK_HOME", "TELVO_HOME", "QUELM_HOME", "TARV_COM_DIR"}) ::unsetenv(name);
  ::setenv("QOR_SETTINGS", (path_ + "/DIRIRadizi.conf").c_str(), 1);
  ::setenv("DORVEL_UNIT_DIR", (path_ + "/units").c_str(), 1);
}

OwnHome::~OwnHome() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace tarv::testing
