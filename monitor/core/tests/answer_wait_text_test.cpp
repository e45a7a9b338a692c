#include "monitor/core/answer_wait_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/broker_command.h"

namespace tarv::quelm {
namespace {

using std::chrono::milliseconds;

TEST(AnswerWaitText, TheRestAtThePaceTheAnswersCameAtAndTheWindowAfterIt) {
  constexpr milliseconds kWindow(10000);
  struct Case {
    const char* fleet;
    std::size_t answered, asked;
    milliseconds waited, last_answer;
    bool over;
    const char* text;
  };
  for (const Case& c : {
           Case{"nothing yet: each may hold the broker its busy window, then the wait's window", 0, 3, milliseconds(0),
                milliseconds(0), false, "Статистика TARV: ответили 0 из 3, ждем еще около 26 с"},
           Case{"nothing yet, thousands", 0, 5000, milliseconds(0), milliseconds(0), false,
                "Статистика TARV: ответили 0 из 5000, ждем еще около 429 мин 20 с"},
           Case{"idle, answers faster than the broker asks: its pause each, the next one held", 100, 200,
                milliseconds(1000), milliseconds(1000), false,
                "Статистика TARV: ответили 100 из 200, ждем еще около 30 с"},
           Case{"idle, the last one", 4999, 5000, milliseconds(749850), milliseconds(749850), false,
                "Статистика TARV: ответили 4999 из 5000, ждем еще около 16 с"},
           Case{"busy: every other one of the rest may be silent, held through its busy window", 1, 40,
                milliseconds(1500), milliseconds(1500), false,
                "Статистика TARV: ответили 1 из 40, ждем еще около 2 мин 20 с"},
           Case{"busy, between two answers: counts down", 1, 40, milliseconds(2500), milliseconds(1500), false,
                "Статистика TARV: ответили 1 из 40, ждем еще около 2 мин 19 с"},
           Case{"busy, half way", 20, 40, milliseconds(30000), milliseconds(30000), false,
                "Статистика TARV: ответили 20 из 40, ждем еще около 1 мин 17 с"},
           Case{"15 of 60 silent, the last answer just in", 45, 60, milliseconds(9000), milliseconds(9000), false,
                "Статистика TARV: ответили 45 из 60, ждем еще около 18 с"},
           Case{"15 of 60 silent, answers stopped: counts down", 45, 60, milliseconds(12000), milliseconds(9000), false,
                "Статистика TARV: ответили 45 из 60, ждем еще около 15 с"},
           Case{"500 of 5000 silent, the last answer just in", 4500, 5000, milliseconds(750000), milliseconds(750000),
                false, "Статистика TARV: ответили 4500 из 5000, ждем еще около 1 мин 38 с"},  // 500 at 166 ms
           Case{"500 of 5000 silent, answers stopped: counts down", 4500, 5000, milliseconds(751000),
                milliseconds(750000), false, "Статистика TARV: ответили 4500 из 5000, ждем еще около 1 мин 37 с"},
           Case{"none answers: counts down", 0, 5000, milliseconds(4000), milliseconds(0), false,
                "Статистика TARV: ответили 0 из 5000, ждем еще около 429 мин 16 с"},
           Case{"silent ones: the wait ran out", 4500, 5000, milliseconds(760000), milliseconds(750000), true,
                "Статистика TARV: ответили 4500 из 5000"},
           Case{"every answer in", 3, 3, milliseconds(450), milliseconds(450), false,
                "Статистика TARV: ответили 3 из 3"},
       })
    EXPECT_EQ(AnswerWaitText({c.answered, c.asked, c.waited, c.last_answer, kWindow, c.over}).toStdString(), c.text)
        << c.fleet;
}

// Dorvel's pace for the statistics of every device: it writes the request to the devices one after the
// other, each once the device is free (a device busy with another client's frame is free once it answers
// that frame, or once its busy window ends), and pauses after each write. Each device that is not silent
// answers a while after the write.
struct Fleet {
  const char* name;
  std::size_t devices;
  bool busy;  // each device busy with another client's frame when the broker comes to it
};

struct Record {
  std::vector<milliseconds> answers;  // when each answer reaches Quelm, since the request, in order
  milliseconds end{0};                // when Quelm's wait ends
};

Record RunFleet(const Fleet& fleet, const std::vector<bool>& silent, milliseconds window, std::mt19937& random) {
  const milliseconds pause(protocol::kBetweenDevicesPauseMs), busy_window(protocol::kBusyWindowMs);
  const milliseconds late(1500);                             // a busy fleet's devices answer this late, every frame
  std::uniform_int_distribution<int> idle_latency(20, 200);  // ms, write to answer on a live link
  Record r;
  milliseconds broker(0);
  for (std::size_t i = 0; i < fleet.devices; ++i) {
    milliseconds write = broker;
    if (fleet.busy) write += silent[i] ? busy_window : late;  // the other frame: its answer, or the window's end
    if (!silent[i]) r.answers.push_back(write + (fleet.busy ? late : milliseconds(idle_latency(random))));
    broker = write + pause;
  }
  std::sort(r.answers.begin(), r.answers.end());
  // The wait ends with the last answer of all, or its window after the last answer (or the request).
  milliseconds last(0);
  std::size_t in = 0;
  for (; in < r.answers.size() && r.answers[in] - last < window; ++in) last = r.answers[in];
  r.end = in == fleet.devices ? last : last + window;
  return r;
}

// "…, ждем еще около 1 мин 5 с": the time said, in ms.
milliseconds SaidLeft(const std::string& text) {
  const std::string head = "ждем еще около ";
  const auto at = text.find(head);
  if (at == std::string::npos) return milliseconds(-1);
  std::string rest = text.substr(at + head.size());
  long seconds = 0;
  if (const auto min = rest.find(" мин"); min != std::string::npos) {
    seconds = std::stol(rest.substr(0, min)) * 60;
    rest = rest.substr(min + std::string(" мин").size());
    if (rest.empty()) return milliseconds(seconds * 1000);
  }
  return milliseconds((seconds + std::stol(rest)) * 1000);
}

// Every 250 ms, as the window refreshes it, the text says at least what is left of the simulated wait, and
// between two answers it only counts down.
TEST(AnswerWaitText, NeverSaysLessThanIsLeftOfTheWaitAtTheBrokersPace) {
  constexpr milliseconds kWindow(10000), kTick(250);
  struct Case {
    Fleet fleet;
    int silent_percent;
    bool silent_last;  // else at random
  };
  const Fleet small{"5 idle", 5, false}, busy{"40 busy", 40, true}, large{"200 idle", 200, false};
  std::vector<Case> cases;
  for (const Fleet& f : {small, busy, large})
    for (const int percent : {0, 1, 10}) {
      cases.push_back({f, percent, false});
      if (percent == 10) cases.push_back({f, percent, true});
    }
  std::mt19937 random(50);
  for (const Case& c : cases) {
    const std::size_t n = c.fleet.devices, silent_count = (n * c.silent_percent + 99) / 100;
    std::vector<bool> silent(n, false);
    if (c.silent_last) {
      std::fill(silent.end() - static_cast<long>(silent_count), silent.end(), true);
    } else {
      std::vector<std::size_t> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (std::size_t i = 0; i < silent_count; ++i) silent[order[i]] = true;
    }
    const Record record = RunFleet(c.fleet, silent, kWindow, random);
    SCOPED_TRACE(std::string(c.fleet.name) + ", " + std::to_string(silent_count) + " silent" +
                 (c.silent_last ? " last" : " at random"));
    milliseconds before(-1);
    std::size_t answered_before = 0;
    for (milliseconds t(0); t < record.end; t += kTick) {
      std::size_t answered = 0;
      milliseconds last(0);
      for (const milliseconds at : record.answers) {
        if (at > t) break;
        answered++;
        last = at;
      }
      const std::string text = AnswerWaitText({answered, n, t, last, kWindow, false}).toStdString();
      const milliseconds said = SaidLeft(text);
      ASSERT_GE(said, record.end - t) << "at " << t.count() << " ms: " << text;
      if (answered == answered_before && before >= milliseconds(0)) {
        EXPECT_LE(said, before) << text;
      }
      before = said;
      answered_before = answered;
    }
  }
}

}  // namespace
}  // namespace tarv::quelm
