#include "monitor/core/answer_wait_text.h"

#include <algorithm>

#include "protocol/broker_command.h"

namespace tarv::quelm {
namespace {

// Whole seconds, rounded up; minutes from one minute on.
QString Duration(std::chrono::milliseconds time) {
  const auto seconds = (time.count() + 999) / 1000, minutes = seconds / 60, rest = seconds % 60;
  if (minutes == 0) return QString::number(rest) + " с";
  return QString::number(minutes) + " мин" + (rest == 0 ? QString() : " " + QString::number(rest) + " с");
}

}  // namespace

QString AnswerWaitText(std::size_t answered, std::size_t asked, std::chrono::milliseconds waited, bool over) {
  QString text = "Статистика TARV: ответили " + QString::number(answered) + " из " + QString::number(asked);
  if (over || answered >= asked) return text;
  // The rest at the time per answer so far: the broker asks the devices one by one, never faster than its
  // pause between them.
  const auto rest = static_cast<long>(asked - answered);
  auto left = std::chrono::milliseconds(protocol::kBetweenDevicesPauseMs) * rest;
  if (answered > 0) left = std::max(left, waited * rest / static_cast<long>(answered));
  return text + ", ждем еще около " + Duration(left);
}

}  // namespace tarv::quelm
