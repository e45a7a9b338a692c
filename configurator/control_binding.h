// Binds the wizard pages' controls to the parameter values: ConfigToControl fills a control
// under its copy guard, ControlsToConfig collects, the change handlers copy user edits.
#pragma once

#include <string>

namespace tarv::balvik {

class MainWindow;

class ControlBinding {
 public:
  explicit ControlBinding(MainWindow& window);

  void ConfigToControl(int index, const std::string& value);
  void ControlsToConfig();

 private:
  MainWindow& w_;
};

}  // namespace tarv::balvik
