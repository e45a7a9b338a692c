#include "monitor/core/answer_wait_text.h"

#include "protocol/broker_command.h"

namespace tarv::quelm {
namespace {

// Whole seconds, rounded up; minutes from one minute on.
QString Duration(std::size_t ms) {
  const std::size_t seconds = (ms + 999) / 1000, minutes = seconds / 60, rest = seconds % 60;
  if (minutes == 0) return QString::number(rest) + " с";
  return QString::number(minutes) + " мин" + (rest == 0 ? QString() : " " + QString::number(rest) + " с");
}

}  // namespace

QString AnswerWaitText(std::size_t answered, std::size_t asked, bool over) {
  QString text = "Статистика TARV: ответили " + QString::number(answered) + " из " + QString::number(asked);
  if (!over && answered < asked)
    text += ", ждем еще около " + Duration((asked - answered) * protocol::kBetweenDevicesPauseMs);
  return text;
}

}  // namespace tarv::quelm
