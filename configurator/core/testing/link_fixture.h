// A console served on a pseudo-terminal in a COM folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "emulator/console/console_pty.h"
#include "platform/qt/testing/wait_for.h"

namespace tarv::balvik::testing {

// Gives each test its own COM folder and starts an emulated console on COM7 in it.
class ConsoleFixture : public ::testing::Test {
 protected:
  static constexpr int kCom = 7;

  void SetUp() override {
    // The process id and a counter make each test's folder unique, also across parallel test
    // processes.
    dir_ = std::filesystem::temp_directory_path() /
           ("balvik_com_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    setenv("TARV_COM_DIR", dir_.c_str(), 1);
    // The default console reports firmware "3.07"; a test can restart it with another config
    // through StartConsole.
    StartConsole(emu::ConsoleConfig{"3.07", ""});
  }

  void TearDown() override {
    // The console is destroyed before its folder is removed.
    console_.reset();
    std::filesystem::remove_all(dir_);
    unsetenv("TARV_COM_DIR");
  }

  void StartConsole(emu::ConsoleConfig config, emu::ConsoleBehaviour behaviour = {}) {
    // The old console is destroyed before the new one is made, so only one serves COM7 at a time.
    console_.reset();
    console_ = std::make_unique<emu::ConsolePty>(kCom, std::move(config), behaviour);
    console_->Start();
  }

  // How many commands the console has heard.
  std::size_t Heard() const { return console_->Commands().size(); }

  std::filesystem::path dir_;
  std::unique_ptr<emu::ConsolePty> console_;
  static inline int counter_ = 0;
};

}  // namespace tarv::balvik::testing
