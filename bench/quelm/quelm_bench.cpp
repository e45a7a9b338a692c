// quelm-bench: Quelm's table work against the bare parsing of the same bytes (ratios in one run).
//   Fill: a 5000-device list in its 40 parts through the reception into the rows, the model and an
//         offscreen view, against ParseDeviceListPart of the same parts alone.
//   Stats: 5000 ExStatAnswer frames into their rows, against ParseStatsText of the same texts alone.
//   Sort: a header sort of 5000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include "monitor/core/device_directory.h"
#include "monitor/core/device_table.h"
#include "monitor/core/reception.h"
#include "monitor/core/stats_text.h"
#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;
// Both the device list and the statistics cover this many devices, and the checks after the timed
// loops compare the row count and the last row against it.
constexpr std::size_t kDevices = 5000;

// Ids run from 100000 to 104999, and serials are 7919·i mod 100000, e.g. i = 2 gives 15838. Since
// 7919 shares no factor with 100000, the serials are distinct and out of order, so a serial sort
// has real work to do.
std::vector<protocol::DeviceListEntry> Devices() {
  std::vector<protocol::DeviceListEntry> d;
  for (std::size_t i = 0; i < kDevices; ++i)
    d.push_back({static_cast<std::uint32_t>(100000 + i), static_cast<std::uint32_t>(7919 * i % 100000)});
  return d;
}

// The parts are built once, on first use, and shared by every benchmark, so building them never
// falls inside a timed loop.
const std::vector<protocol::Bytes>& Parts() {
  static const auto parts = protocol::BuildDeviceListParts(Devices());
  return parts;
}

std::string StatsText(std::size_t i) {
  return "SIM800 [0d " + std::to_string(i % 24) + "h 2m 3s] [" + std::to_string(i % 50) +
         "] 123.45\xF0 start 8h stop 20h clk:26/12/15,19:40:00 V2.051 {10.0.0." + std::to_string(i % 250) + ":502} " +
         std::to_string(i % 32) + " 0101";
}

// Each frame's device id matches a row from Devices, and its payload is one leading byte followed
// by StatsText, so every answer lands in an existing row.
const std::vector<protocol::Bytes>& StatsFrames() {
  static const auto frames = [] {
    std::vector<protocol::Bytes> f;
    for (std::size_t i = 0; i < kDevices; ++i) {
      protocol::TransitFrame t;
      t.frame_class = protocol::FrameClass::B;
      t.device_id = static_cast<std::uint32_t>(100000 + i);
      const std::string payload = "\x02" + StatsText(i);
      t.payload.assign(payload.begin(), payload.end());
      f.push_back(protocol::BuildTransitFrame(t));
    }
    return f;
  }();
  return frames;
}

// Members are built in declaration order, so texts and directory must stay above table, and table
// above reception, since these take them by reference.
struct Window {
  quelm::UiTexts texts;
  quelm::DeviceDirectory directory;
  quelm::DeviceTable table{texts, directory};
  quelm::Reception reception{table, directory, texts};
  QTableView view;
  Window() {
    view.setModel(&table);
    view.resize(1000, 500);
    view.show();
  }
  void Take(quelm::StreamMessage::Kind kind, const protocol::Bytes& bytes) { reception.Take({kind, bytes}); }
  // processEvents lets the model's queued changes reach the view inside the timed iteration.
  void Fill() {
    for (const auto& part : Parts()) Take(quelm::StreamMessage::Kind::ListPart, part);
    QCoreApplication::processEvents();
  }
};

void BM_ParseListParts(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& part : Parts()) benchmark::DoNotOptimize(protocol::ParseDeviceListPart(part.data(), part.size()));
}
BENCHMARK(BM_ParseListParts)->Unit(benchmark::kMicrosecond);

// Every iteration feeds the same parts again. The check after the loop demands exactly kDevices
// rows, so a refill must update rows rather than add them.
void BM_FillTable(benchmark::State& state) {
  Window w;
  for (auto _ : state) w.Fill();
  if (w.table.RowCount() != static_cast<int>(kDevices)) state.SkipWithError("rows missing");
}
BENCHMARK(BM_FillTable)->Unit(benchmark::kMicrosecond);

void BM_ParseStatsTexts(benchmark::State& state) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kDevices; ++i) texts.push_back(StatsText(i));
  quelm::DeviceRow row;
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(quelm::ParseStatsText(row, t, {}));
}
BENCHMARK(BM_ParseStatsTexts)->Unit(benchmark::kMicrosecond);

// The table is filled once, outside the timing. Each iteration then applies all the answers, and
// the last row must end up with statistics.
void BM_StatsAnswersIntoRows(benchmark::State& state) {
  Window w;
  w.Fill();
  for (auto _ : state) {
    for (const auto& f : StatsFrames()) w.Take(quelm::StreamMessage::Kind::Frame, f);
    QCoreApplication::processEvents();
  }
  if (!w.table.Row(static_cast<int>(kDevices) - 1).HasStats) state.SkipWithError("statistics missing");
}
BENCHMARK(BM_StatsAnswersIntoRows)->Unit(benchmark::kMicrosecond);

// Statistics are fed first so that the level column has values to sort by. Cycling the column
// means no iteration sorts by the order the previous one left.
void BM_HeaderSort(benchmark::State& state) {
  Window w;
  w.Fill();
  for (const auto& f : StatsFrames()) w.Take(quelm::StreamMessage::Kind::Frame, f);
  int column = 0;
  for (auto _ : state) {
    w.table.Sort(column == 0 ? 1 : (column == 1 ? 7 : 0));  // serial, level, ID in turn
    column = (column + 1) % 3;
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_HeaderSort)->Unit(benchmark::kMicrosecond);

}  // namespace

// The platform is chosen when QApplication is built, so the variable must be set first. The
// application must also exist before any Window creates its view.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
