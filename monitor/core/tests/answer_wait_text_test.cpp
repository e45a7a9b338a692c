#include "monitor/core/answer_wait_text.h"

#include <gtest/gtest.h>

namespace tarv::quelm {
namespace {

using std::chrono::milliseconds;

TEST(AnswerWaitText, TheRestAtThePaceTheAnswersCameAtNeverFasterThanTheBrokersPause) {
  struct Case {
    const char* fleet;
    std::size_t answered, asked;
    milliseconds waited;
    bool over;
    const char* text;
  };
  for (const Case& c : {
           Case{"idle, nothing yet: the pause each", 0, 3, milliseconds(0), false,
                "Статистика TARV: ответили 0 из 3, ждем еще около 1 с"},  // 450 ms, rounded up
           Case{"idle, answers as fast as the broker asks", 1, 3, milliseconds(150), false,
                "Статистика TARV: ответили 1 из 3, ждем еще около 1 с"},
           Case{"idle, answers faster than the pause", 10, 40, milliseconds(200), false,
                "Статистика TARV: ответили 10 из 40, ждем еще около 5 с"},  // 30 at 150 ms
           Case{"idle, thousands", 0, 5000, milliseconds(0), false,
                "Статистика TARV: ответили 0 из 5000, ждем еще около 12 мин 30 с"},
           Case{"idle, the last one", 4999, 5000, milliseconds(749850), false,
                "Статистика TARV: ответили 4999 из 5000, ждем еще около 1 с"},
           Case{"busy: each waits through its busy window", 1, 40, milliseconds(1500), false,
                "Статистика TARV: ответили 1 из 40, ждем еще около 59 с"},  // 39 at 1.5 s
           Case{"busy, half way", 20, 40, milliseconds(30000), false,
                "Статистика TARV: ответили 20 из 40, ждем еще около 30 с"},
           Case{"silent ones among them slow the pace", 4500, 5000, milliseconds(750000), false,
                "Статистика TARV: ответили 4500 из 5000, ждем еще около 1 мин 24 с"},  // 500 at 166.7 ms
           Case{"silent ones: the wait ran out", 4500, 5000, milliseconds(760000), true,
                "Статистика TARV: ответили 4500 из 5000"},
           Case{"every answer in", 3, 3, milliseconds(450), false, "Статистика TARV: ответили 3 из 3"},
       })
    EXPECT_EQ(AnswerWaitText(c.answered, c.asked, c.waited, c.over).toStdString(), c.text) << c.fleet;
}

}  // namespace
}  // namespace tarv::quelm
