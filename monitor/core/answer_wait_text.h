// The status text of the wait for the devices' statistics answers: how many of the devices asked have
// answered and, while some have not, how long the rest may take at the pace the answers came at so far.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>

namespace tarv::quelm {

// waited: since the request; over: the wait has ended (every answer in, or its time ran out), so no time
// is left to say.
QString AnswerWaitText(std::size_t answered, std::size_t asked, std::chrono::milliseconds waited, bool over);

}  // namespace tarv::quelm
