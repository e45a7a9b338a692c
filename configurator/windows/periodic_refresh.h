// The periodic refresh of a monitor page.
#pragma once

#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "configurator/core/session_guard.h"

namespace tarv::balvik {

// cycle down starts timer with the period that period shows (seconds), up stops it; a new period takes
// effect at once. A tick runs run only while no device work runs and refresh is enabled (no refresh of
// its own under way).
void ConnectPeriodicRefresh(SessionGuard& guard, QSpinBox* period, QToolButton* cycle, QToolButton* refresh,
                            QTimer* timer, std::function<void()> run);

}  // namespace tarv::balvik
