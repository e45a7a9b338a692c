// The status text of the wait for the devices' statistics answers: how many of the devices asked have
// answered and, while some have not, how long the wait may still last.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>

namespace tarv::quelm {

struct AnswerWait {
  std::size_t answered = 0;
  std::size_t asked = 0;
  std::chrono::milliseconds waited{0};       // since the request
  std::chrono::milliseconds last_answer{0};  // when the last answer came, since the request; 0 before the first
  std::chrono::milliseconds window{0};       // the wait ends this long after the last answer (or the request)
  bool over = false;                         // every answer in, or the window ran out: no time is left to say
};

QString AnswerWaitText(const AnswerWait& wait);

}  // namespace tarv::quelm
