// The real main window in an own folder of the test's, with scripted dialogs and scripted sessions,
// beside a console served on a pseudo-terminal.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "configurator/core/testing/link_fixture.h"
#include "configurator/core/value_forms.h"
#include "configurator/formats/hex_text.h"
#include "configurator/formats/param_table.h"
#include "configurator/windows/broker_page.h"
#include "configurator/windows/common_page.h"
#include "configurator/windows/contact_page.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/start_page.h"
#include "platform/qt/testing/qt_print.h"
#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik::testing {

// The sessions as the window calls them: a read asks the console for the indices in asked and
// fills every read index through ConfigToControl, from the console's reply or from given.
class ScriptedSessions : public DeviceSessions {
 public:
  explicit ScriptedSessions(MainWindow& w) : w_(w) {}

  bool ReadConfigFromDevice(bool all) override {
    ++reads;
    last_all = all;
    if (fail) return false;
    const int last = all ? kParamCount - 1 : 6;
    for (int i = 0; i <= last; ++i) {
      std::string value;
      if (const auto it = given.find(i); it != given.end()) {
        value = it->second;
      } else if (asked.count(i)) {
        if (!w_.Link().ExecCommand(ParamNames(i))) return false;
        value = std::string(TrimReply(w_.Link().ReplyText().toStdString()));
      } else {
        continue;
      }
      w_.Configuration()[i].EditValue = w_.Configuration()[i].DeviceValue = value;
      w_.ConfigToControl(i, value);
    }
    return true;
  }
  void ExpertWriteDataBtnClick() override {
    ++writes;
    w_.SetConfigStored();
  }
  void LoadDefaultBtnClick1() override { ++loads; }

  std::set<int> asked = {1};  // VER
  std::map<int, std::string> given;
  bool fail = false;
  int reads = 0, writes = 0, loads = 0;
  bool last_all = false;

 private:
  MainWindow& w_;
};

// The console fixture with the program's own folder ($BALVIK_HOME) in a folder of the test's.
class HomeFixture : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_);
    setenv("BALVIK_HOME", home_.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("BALVIK_HOME");
    ConsoleFixture::TearDown();
  }

  std::filesystem::path home_;
};

class WindowFixture : public HomeFixture {
 protected:
  void TearDown() override {
    if (w_) w_->hide();
    sessions_.reset();
    w_.reset();
    HomeFixture::TearDown();
  }

  // Builds the window; before_show runs between FormCreate and the first show.
  void Open(const std::function<void(MainWindow&)>& before_show = {}) {
    w_ = std::make_unique<MainWindow>();
    sessions_ = std::make_unique<ScriptedSessions>(*w_);
    w_->SetSessions(sessions_.get());
    w_->FormCreate();
    if (before_show) before_show(*w_);
    w_->Start().NumCom->setValue(kCom);
    w_->Start().TimeOutEdt->setValue(kMinTimeoutMs);
    w_->show();
    w_->activateWindow();
    QApplication::processEvents();
  }

  std::filesystem::path IniPath() const { return home_ / "Balvik.ini"; }
  Config& Values() { return w_->Configuration(); }
  int Page() const { return w_->PageControl1()->currentIndex(); }
  void Next() { w_->NextBtn()->click(); }
  void Pred() { w_->PredBtn()->click(); }
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const std::string& c : console_->Commands()) out.push_back(c);
    return out;
  }
  bool Sent(const std::string& command) const {
    for (const std::string& c : console_->Commands())
      if (c == command) return true;
    return false;
  }

  qtui::ScriptedDialogs dialogs_;
  std::unique_ptr<MainWindow> w_;
  std::unique_ptr<ScriptedSessions> sessions_;
};

}  // namespace tarv::balvik::testing
