// The expert parameter grid: what each cell of GridView1 shows, how it is coloured, whether it takes an
// edit; and the broker summary of GridView2 and GridView3.
#pragma once

#include <cstdint>
#include <string>

#include "configurator/formats/config.h"

namespace tarv::balvik {

struct GridView {
  std::uint16_t FirmwareVersion = 200;
  bool show_commands = false;       // ExpertShowCmdChk down: keywords in column 0
  bool show_device_values = false;  // ShowModifyRawValuesChk down: DeviceValue in column 1
};

enum class CellColour { Default, ButtonFace, Yellow, White };

std::string GridCellText(const Config& config, const GridView& view, int row, int column);
CellColour GridCellColour(const Config& config, const GridView& view, int row, int column);
// Column 1 of a row that is not read-only and not blanked, while the edit values are shown.
bool GridCellEditable(const GridView& view, int row, int column);
// Takes an edit of column 1; true when the grid is to be redrawn.
bool GridSetEditText(Config& config, const GridView& view, int row, int column, const std::string& text);

// The broker page's work time as the summary shows it.
struct WorkTime {
  bool round_the_clock = false;  // rbForeferWorkTime checked
  int start_hour = 0;
  int end_hour = 0;
};
inline constexpr int kSummaryRows = 4;
std::string SummaryCellText(const Config& config, const WorkTime& work_time, int row, int column);

}  // namespace tarv::balvik
