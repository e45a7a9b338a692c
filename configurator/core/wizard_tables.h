// The wizard's data: the models, the start modes of each model and where "Назад" leads.
#pragma once

#include <array>

namespace tarv::balvik {

inline constexpr int kModelCount = 3;

// Shown in TypeTarvLabel: 0 "TARV-5-G", 1 "TARV-5-E", 2 "TARV-5-GE".
const char* ModelName(int model);

// The wizard's own state besides Config.
class WizardState {
 public:
  int WizardStep = 0;              // 0..7
  bool BrokerPageSkipped = false;  // the start mode goes from the common page to the ports page
  bool ConfigStored = false;       // a write or a save was started during this pass
  bool ModemPassThrough = false;   // the console port passes through to the modem

  int DeviceModel() const { return device_model_; }
  // Anything outside 0..2 gives 0.
  void SetDeviceModel(long long model) { device_model_ = model >= 0 && model < kModelCount ? int(model) : 0; }

 private:
  int device_model_ = 0;
};

inline constexpr int kUnchanged = -1;

// One start-mode radio and what step 2 does when it is the checked one.
struct StartMode {
  const char* radio;    // the radio button's name
  int model;            // DeviceModel of its page
  int modem_mode;       // rgModemWorkMode index, or kUnchanged
  int ethernet_mode;    // rgEthernetWorkMode index, or kUnchanged
  int next_page;        // after the common page: 2 broker, 3 ports
  bool zero_hardware_id;
  bool zero_internal_port;
  bool modem_console_off;
  // A broker-client mode: step 3 checks the ID.
  bool BrokerClient() const { return next_page == 2; }
};

// In the order step 2 tests them, model by model.
extern const std::array<StartMode, 11> kStartModes;

// Where "Назад" leads from step: the new step, the page, and how the start page looks.
struct PredMove {
  enum View { kMenu, kModelPage, kPage, kStartOnly } view;
  int step;
  int page;
};
PredMove PredStep(int step, bool broker_page_skipped);

}  // namespace tarv::balvik
