#include "monitor/core/answer_wait_text.h"

#include <gtest/gtest.h>

namespace tarv::quelm {
namespace {

using std::chrono::milliseconds;

TEST(AnswerWaitText, TheRestAtThePaceTheAnswersCameAtWithinWhatTheWaitCanLast) {
  constexpr milliseconds kWindow(10000);
  struct Case {
    const char* fleet;
    std::size_t answered, asked;
    milliseconds waited, last_answer;
    bool over;
    const char* text;
  };
  for (const Case& c : {
           Case{"idle, nothing yet: any may be silent, the wait's window", 0, 3, milliseconds(0), milliseconds(0),
                false, "Статистика TARV: ответили 0 из 3, ждем еще около 10 с"},
           Case{"idle, thousands: the broker's pause each", 0, 5000, milliseconds(0), milliseconds(0), false,
                "Статистика TARV: ответили 0 из 5000, ждем еще около 12 мин 30 с"},
           Case{"idle, answers faster than the broker asks: its pause each", 100, 200, milliseconds(1000),
                milliseconds(1000), false, "Статистика TARV: ответили 100 из 200, ждем еще около 15 с"},
           Case{"idle, the last one", 4999, 5000, milliseconds(749850), milliseconds(749850), false,
                "Статистика TARV: ответили 4999 из 5000, ждем еще около 10 с"},
           Case{"busy: each waits through its busy window", 1, 40, milliseconds(1500), milliseconds(1500), false,
                "Статистика TARV: ответили 1 из 40, ждем еще около 59 с"},  // 39 at 1.5 s
           Case{"busy, between two answers: counts down", 1, 40, milliseconds(2500), milliseconds(1500), false,
                "Статистика TARV: ответили 1 из 40, ждем еще около 58 с"},
           Case{"busy, half way", 20, 40, milliseconds(30000), milliseconds(30000), false,
                "Статистика TARV: ответили 20 из 40, ждем еще около 30 с"},
           Case{"15 of 60 silent, the last answer just in: the window", 45, 60, milliseconds(9000),
                milliseconds(9000), false, "Статистика TARV: ответили 45 из 60, ждем еще около 10 с"},
           Case{"15 of 60 silent, answers stopped: down to the wait's end", 45, 60, milliseconds(12000),
                milliseconds(9000), false, "Статистика TARV: ответили 45 из 60, ждем еще около 7 с"},
           Case{"500 of 5000 silent, the last answer just in: the rest may come at the pace", 4500, 5000,
                milliseconds(750000), milliseconds(750000), false,
                "Статистика TARV: ответили 4500 из 5000, ждем еще около 1 мин 24 с"},  // 500 at 166.7 ms
           Case{"500 of 5000 silent, answers stopped: down to the wait's end", 4500, 5000, milliseconds(751000),
                milliseconds(750000), false, "Статистика TARV: ответили 4500 из 5000, ждем еще около 9 с"},
           Case{"none answers: down to the wait's end", 0, 5000, milliseconds(4000), milliseconds(0), false,
                "Статистика TARV: ответили 0 из 5000, ждем еще около 6 с"},
           Case{"silent ones: the wait ran out", 4500, 5000, milliseconds(760000), milliseconds(750000), true,
                "Статистика TARV: ответили 4500 из 5000"},
           Case{"every answer in", 3, 3, milliseconds(450), milliseconds(450), false,
                "Статистика TARV: ответили 3 из 3"},
       })
    EXPECT_EQ(AnswerWaitText({c.answered, c.asked, c.waited, c.last_answer, kWindow, c.over}).toStdString(), c.text)
        << c.fleet;
}

}  // namespace
}  // namespace tarv::quelm
