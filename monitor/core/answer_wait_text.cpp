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
  // Any of the rest may be silent: the wait may last its window after the last answer, and once answers
  // have stopped it lasts no longer (a moment, at its very end).
  const milliseconds since = w.waited - w.last_answer;
  milliseconds left = std::max(w.window - since, milliseconds(1));
  // The time per answer so far: the broker asks the devices one by one, never faster than its pause between
  // them. Until the next answer is overdue (twice that time), the rest may come at that pace.
  const auto answered = static_cast<long>(w.answered), rest = static_cast<long>(w.asked - w.answered);
  const milliseconds pause(protocol::kBetweenDevicesPauseMs);
  milliseconds pace = pause, at_pace = pause * rest;
  if (answered > 0) {
    pace = std::max(pace, w.last_answer / answered);
    at_pace = std::max(at_pace, w.last_answer * rest / answered);
  }
  if (since <= 2 * pace) left = std::max(left, at_pace - since);
  return text + ", ждем еще около " + Duration(left);
}

}  // namespace tarv::quelm
