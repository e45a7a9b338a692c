// The journal, monitor and grid tools on a ToolHost of the test's own, against the emulated console:
// on its pseudo-terminal, or in-process where a run of thousands of exchanges would take minutes.
#pragma once

#include <QDir>
#include <QStringList>
#include <string>
#include <vector>

#include "configurator/core/console_exchange.h"
#include "configurator/core/console_link.h"
#include "configurator/core/session_guard.h"
#include "configurator/core/testing/link_fixture.h"
#include "configurator/core/tool_host.h"
#include "emulator/console/console_model.h"
#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik::testing {

class TestHost : public ToolHost {
 public:
  qtui::UserDialogs& Dialogs() override { return dialogs; }
  ConsoleLink& Link() override { return link; }
  SessionGuard& Guard() override { return guard; }
  Config& Values() override { return config; }
  std::uint16_t FirmwareVersion() override { return firmware_version; }
  std::optional<int> FirmwareGeneration() override { return generation; }
  QString ProgramFolder() override { return folder; }
  QString Password() override { return password; }
  bool ModemPassThrough() override { return pass_through; }
  int FlashPage() override { return flash_page; }
  void SetFlashPage(int page) override { flash_page = page; }
  void SetStatus(const QString& text) override { status = text; }
  void ShowProgress(int maximum) override {
    progress_shown = true;
    progress_max = maximum;
    progress = 0;
  }
  void SetProgress(int position) override { progress = position; }
  void HideProgress() override { progress_shown = false; }

  qtui::ScriptedDialogs dialogs;
  ConsoleLink link;
  SessionGuard guard{link};
  Config config{};
  std::uint16_t firmware_version = 307;
  std::optional<int> generation = 2;
  QString folder;
  QString password = "40917263";
  bool pass_through = false;
  int flash_page = 0;
  QString status;
  bool progress_shown = false;
  int progress_max = 0;
  int progress = 0;
};

// The emulator's console model answering at once, every command kept.
class ModelExchange final : public ConsoleExchange {
 public:
  explicit ModelExchange(emu::ConsoleConfig config) : model_(std::move(config)) {}
  bool ExecCommand(const QByteArray& command) override {
    commands << QString::fromLatin1(command);
    reply_ = QByteArray::fromStdString(model_.Answer(command.toStdString()));
    return !reply_.isEmpty();
  }
  QByteArray ReplyText() const override { return reply_; }
  bool Stopped() const override { return false; }
  emu::ConsoleModel& model() { return model_; }

  QStringList commands;

 private:
  emu::ConsoleModel model_;
  QByteArray reply_;
};

class ToolFixture : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    std::filesystem::create_directories(dir_ / "home");
    host_.folder = QString::fromStdString((dir_ / "home").string()) + "/";
    host_.link.SetTimeoutMs(kMinTimeoutMs);
    host_.link.SetAttempts(1);
  }

  // A console with config on the pty, and the link open on it.
  void Device(emu::ConsoleConfig config) {
    StartConsole(std::move(config));
    seen_ = 0;
    ASSERT_TRUE(host_.link.OpenComPort(SerialSettings{kCom, 4, 0}));
  }

  // The commands the console got since the last call.
  QStringList Sent() {
    QStringList out;
    const std::vector<std::string> all = console_->Commands();
    for (std::size_t i = seen_; i < all.size(); ++i) out << QString::fromStdString(all[i]);
    seen_ = all.size();
    return out;
  }

  std::string HomeFile(const std::string& name) const { return (dir_ / "home" / name).string(); }

  TestHost host_;
  std::size_t seen_ = 0;
};

}  // namespace tarv::balvik::testing
