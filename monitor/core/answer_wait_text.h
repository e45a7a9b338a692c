// The status text of the wait for the devices' statistics answers: how many of the devices asked have
// answered and, while some have not, how long the rest may take at the broker's pace.
#pragma once

#include <QString>
#include <cstddef>

namespace tarv::quelm {

// over: the wait has ended (every answer in, or its time ran out), so no time is left to say.
QString AnswerWaitText(std::size_t answered, std::size_t asked, bool over);

}  // namespace tarv::quelm
