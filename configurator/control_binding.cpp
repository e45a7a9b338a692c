/*
 * The constructor keeps a reference to the window in w_, so the window must outlive the binding.
 * ConfigToControl and ControlsToConfig have empty bodies and change nothing.
 */
#include "configurator/control_binding.h"

#include "configurator/main_window.h"

namespace tarv::balvik {

ControlBinding::ControlBinding(MainWindow& window) : w_(window) {}

void ControlBinding::ConfigToControl(int index, const std::string& value) {}

void ControlBinding::ControlsToConfig() {}

}  // namespace tarv::balvik
