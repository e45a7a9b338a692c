/*
 * Holds the model names, the start-mode table that step 2 walks in order, and the rule for where
 * "Назад" moves the wizard.
 */
#include "configurator/core/wizard_tables.h"

namespace tarv::balvik {

const char* ModelName(int model) {
  static constexpr const char* kNames[kModelCount] = {"TARV-5-G", "TARV-5-E", "TARV-5-GE"};
  // A model outside 0..2 gets an empty name.
  return model >= 0 && model < kModelCount ? kNames[model] : "";
}

// radio, model, modem mode, Ethernet mode, next page, zero HARDWARE_ID, zero INTERNAL_PORT, modem console off
const std::array<StartMode, 11> kStartModes = {{
    {"rbStartPage_G_Client", 0, 1, kUnchanged, 2, false, true, false},
    {"rbStartPage_G_Server", 0, 2, kUnchanged, 3, true, false, true},
    {"rbStartPage_G_CSD", 0, 0, kUnchanged, 3, true, true, false},
    {"rbStartPage_E_BROKER", 1, kUnchanged, 2, 2, false, true, false},
    {"rbStartPage_E_CLIENT", 1, kUnchanged, 1, 3, true, false, false},
    {"rbStartPage_E_SERVER", 1, kUnchanged, 0, 3, true, false, false},
    {"rbStartPage_G_BROKER_E_CLIENT", 2, 1, 1, 2, false, true, false},
    {"rbStartPage_G_SERVER_E_CLIENT", 2, 2, 1, 3, true, false, true},
    {"rbStartPage_G_BROKER_E_BROKER", 2, 1, 2, 2, false, true, false},
    {"rbStartPage_G_CSD_E_CLIENT", 2, 0, 1, 3, true, true, false},
    {"rbStartPage_E_SERVER_2", 2, kUnchanged, 0, 3, true, false, false},
}};

PredMove PredStep(int step, bool broker_page_skipped) {
  // After the decrement, case n handles going back from step n+1; step 0 stays 0 and leads to the
  // menu.
  if (step > 0) --step;
  switch (step) {
    case 0: return {PredMove::kMenu, 0, 0};
    case 1: return {PredMove::kModelPage, 1, 0};
    case 3:
      // From step 4 with the broker page skipped, going back passes over that page to step 2, page
      // 1.
      if (broker_page_skipped) return {PredMove::kPage, 2, 1};
      return {PredMove::kPage, 3, 2};
    case 2:
    case 4:
    // Here the page is one below the new step; for example from 6 the result is step 5, page 4.
    case 5: return {PredMove::kPage, step, step - 1};
    // Step 7 and anything above reach this case.
    default: return {PredMove::kStartOnly, 0, 0};
  }
}

}  // namespace tarv::balvik
