#include "monitor/core/answer_wait_text.h"

#include <gtest/gtest.h>

namespace tarv::quelm {
namespace {

TEST(AnswerWaitText, SaysWhoAnsweredAndHowLongTheRestMayTakeAtTheBrokersPace) {
  struct Case {
    std::size_t answered, asked;
    bool over;
    const char* text;
  };
  for (const Case& c : {
           Case{0, 3, false, "Статистика TARV: ответили 0 из 3, ждем еще около 1 с"},  // 450 ms, rounded up
           Case{1, 3, false, "Статистика TARV: ответили 1 из 3, ждем еще около 1 с"},
           Case{0, 7, false, "Статистика TARV: ответили 0 из 7, ждем еще около 2 с"},  // 1050 ms
           Case{0, 400, false, "Статистика TARV: ответили 0 из 400, ждем еще около 1 мин"},
           Case{0, 5000, false, "Статистика TARV: ответили 0 из 5000, ждем еще около 12 мин 30 с"},
           Case{4999, 5000, false, "Статистика TARV: ответили 4999 из 5000, ждем еще около 1 с"},
           Case{3, 3, false, "Статистика TARV: ответили 3 из 3"},
           Case{2, 3, true, "Статистика TARV: ответили 2 из 3"},  // the wait ran out
       })
    EXPECT_EQ(AnswerWaitText(c.answered, c.asked, c.over).toStdString(), c.text) << c.answered << " of " << c.asked;
}

}  // namespace
}  // namespace tarv::quelm
