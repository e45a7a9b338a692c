/*
 * Tests how COM port names become folders, numbers and paths, setting the environment for each
 * case through EnvVar. ComFolder's three sources are checked in order: TARV_COM_DIR, then tarv-com
 * under XDG_RUNTIME_DIR, then a per-user folder in /tmp.
 */
#include "platform/com_port.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

using tarv::platform::ComFolder;
using tarv::platform::ComNumber;
using tarv::platform::ResolveComPort;

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    // A null value clears the variable; the old value is copied first, so the destructor can
    // restore it.
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(ComPort, FolderByEnvironment) {
  {
    EnvVar com("TARV_COM_DIR", "/x/com");
    EnvVar run("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(ComFolder(), "/x/com");
  }
  {
    EnvVar com("TARV_COM_DIR", nullptr);
    EnvVar run("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(ComFolder(), "/run/user/7/tarv-com");
  }
  {
    EnvVar com("TARV_COM_DIR", nullptr);
    EnvVar run("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ComFolder(), "/tmp/tarv-com-" + std::to_string(getuid()));
  }
}

TEST(ComPort, Numbers) {
  EXPECT_EQ(ComNumber("COM1"), 1);
  EXPECT_EQ(ComNumber("com12"), 12);
  EXPECT_EQ(ComNumber("COM255"), 255);
  // Accepted: COM in any case followed by 1 to 255 without a leading zero; anything else gives
  // nullopt.
  for (const char* bad : {"COM0", "COM256", "COM", "COM01", "COMx", "LPT1", "COM1000"})
    EXPECT_EQ(ComNumber(bad), std::nullopt) << bad;
}

TEST(ComPort, LinkInFolderElseSerialDevice) {
  const auto dir = std::filesystem::temp_directory_path() / ("com_port_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  EnvVar com("TARV_COM_DIR", dir.c_str());
  std::filesystem::create_symlink("/dev/null", dir / "COM3");
  EXPECT_EQ(ResolveComPort("COM3"), (dir / "COM3").string());
  // With no link in the folder, COMn maps to serial device n - 1, so COM4 gives /dev/ttyS3; a path
  // is passed through unchanged.
  EXPECT_EQ(ResolveComPort("COM4"), "/dev/ttyS3");
  EXPECT_EQ(ResolveComPort("/dev/ttyUSB0"), "/dev/ttyUSB0");
  // A link left behind by a program that died names no other port.
  std::filesystem::create_symlink(dir / "gone", dir / "COM5");
  EXPECT_EQ(ResolveComPort("COM5"), (dir / "COM5").string());
  std::filesystem::remove_all(dir);
}
