// What the main window asks of the device sessions and the configuration files.
#pragma once

namespace tarv::balvik {

class DeviceSessions {
 public:
  virtual ~DeviceSessions() = default;
  // Reads all 108 parameters or the first 7 into Config and onto the controls; shows its own
  // message and returns false when it stopped on a failure.
  virtual bool ReadConfigFromDevice(bool all) = 0;
  // Asks which parameters to write and writes them (the tool button's and the wizard's write).
  virtual void ExpertWriteDataBtnClick() = 0;
  // Loads the remembered defaults of the program INI file into the values, the controls, the model
  // and the start mode (the load without a sender).
  virtual void LoadDefaultBtnClick1() = 0;
};

}  // namespace tarv::balvik
