#include "monitor/core/answer_wait_text.h"

#include <algorithm>

#include "protocol/broker_command.h"

namespace tarv::quelm {
namespace {

using std::chrono::milliseconds;

// Whole seconds, rounded up; minutes from one minute on.
QString Duration(milliseconds time) {
  const auto seconds = (time.count() + 999) / 1000, minutes = seconds / 60, rest = seconds % 60;
  if (minutes == 0) return QString::number(rest) + " с";
  return QString::number(minutes) + " мин" + (rest == 0 ? QString() : " " + QString::number(rest) + " с");
}

}  // namespace

QString AnswerWaitText(const AnswerWait& w) {
  QString text = "Статистика TARV: ответили " + QString::number(w.answered) + " из " + QString::number(w.asked);
  if (w.over || w.answered >= w.asked) return text;
  // The broker asks the devices one by one, at least its pause apart; a device busy with another client's
  // frame holds it until it answers that frame, a silent one for the whole busy window. The time per device
  // is the time per answer so far (before the first answer, that window). Any device may be silent, and the
  // wait lasts its window after the last one that answers.
  const auto answered = static_cast<long>(w.answered), rest = static_cast<long>(w.asked - w.answered);
  const milliseconds pause(protocol::kBetweenDevicesPauseMs), held = pause + milliseconds(protocol::kBusyWindowMs);
  const milliseconds pace = answered == 0 ? held : std::max(pause, w.last_answer / answered);
  // Devices that hold the broker (a pace above twice its pause) may be silent every other one, each through
  // its busy window (two in a row outlast the wait's window). Otherwise the next one may be held.
  const milliseconds end = pace > 2 * pause ? w.last_answer + (held + pace) * rest / 2 + w.window
                                            : w.last_answer + held + pace * (rest - 1) + w.window;
  return text + ", ждем еще около " + Duration(std::max(end - w.waited, milliseconds(1)));
}

}  // namespace tarv::quelm
