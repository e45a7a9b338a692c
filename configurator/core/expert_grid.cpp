/*
 * Pure functions that decide, for each cell of the expert grid, what text it shows, which
 * background it takes and whether it accepts an edit, all from the Config values and the GridView
 * flags; the broker summary's text comes from three fixed Config entries plus the work time.
 * Out-of-range rows and columns are turned away before Config is indexed.
 */
#include "configurator/core/expert_grid.h"

#include <algorithm>

#include "configurator/core/firmware_rules.h"
#include "configurator/formats/param_table.h"

namespace tarv::balvik {
namespace {

// Config indices of the hardware ID, broker IP and broker port that the first three summary rows
// show.
constexpr int kHardwareId = 6, kBrokerIp = 20, kBrokerPort = 21;

template <std::size_t N>
bool In(const std::array<int, N>& group, int i) {
  return std::find(group.begin(), group.end(), i) != group.end();
}

// Rows 0 .. kParamCount-1; each grid function checks this before indexing Config.
bool ValidRow(int row) { return row >= 0 && row < kParamCount; }

// The firmware does not have the row's parameter.
bool AbsentFromFirmware(int i, std::uint16_t v) {
  // Each group has a version bound: for example, at version 209 an Old183 parameter is absent (209
  // >= 206), and so is a NewIn305 one (209 < 305).
  return (In(Old183Params, i) && v >= 206) || (In(NewIn200Params, i) && v < 206) ||
         (In(NewIn305Params, i) && v < 305) || (In(NewIn307Params, i) && v < 307);
}

}  // namespace

std::string GridCellText(const Config& config, const GridView& view, int row, int column) {
  // A bad cell shows its row number as text: row 120, or row 5 in column 2, shows "120" or "5".
  if (!ValidRow(row) || column < 0 || column > 1) return std::to_string(row);
  // Blank rows show nothing in either column, so the column is never looked at.
  if (GridBlank(row, view.FirmwareVersion)) return {};
  if (column == 0) return view.show_commands ? ParamNames(row) : ParamCaptions(row);
  return view.show_device_values ? config[row].DeviceValue : config[row].EditValue;
}

CellColour GridCellColour(const Config& config, const GridView& view, int row, int column) {
  // Column 0 and invalid rows keep the view's own background.
  if (column < 1 || !ValidRow(row)) return CellColour::Default;
  // Grey takes precedence over yellow: a changed read-only or absent value still shows grey.
  if (IsReadOnlyParam(row) || AbsentFromFirmware(row, view.FirmwareVersion)) return CellColour::ButtonFace;
  return config[row].Changed() ? CellColour::Yellow : CellColour::White;
}

bool GridCellEditable(const GridView& view, int row, int column) {
  return column == 1 && ValidRow(row) && !IsReadOnlyParam(row) && !GridBlank(row, view.FirmwareVersion) &&
         !view.show_device_values;
}

bool GridSetEditText(Config& config, const GridView& view, int row, int column, const std::string& text) {
  if (!GridCellEditable(view, row, column)) return false;
  // Only a different text is stored, but true is returned either way, so the caller redraws after
  // every accepted edit.
  if (text != config[row].EditValue) config[row].EditValue = text;
  return true;
}

std::string SummaryCellText(const Config& config, const WorkTime& work_time, int row, int column) {
  static constexpr const char* kNames[kSummaryRows] = {"Идентификатор TARV5", "IP адрес \"Qor Брокер\"",
                                                       "TCP порт \"Qor Брокер\"", "Время работы"};
  // Cells outside the 4×2 summary are empty.
  if (row < 0 || row >= kSummaryRows || column < 0 || column > 1) return {};
  if (column == 0) return kNames[row];
  switch (row) {
    case 0: return config[kHardwareId].EditValue;
    case 1: return config[kBrokerIp].EditValue;
    case 2: return config[kBrokerPort].EditValue;
    default:
      // An ID of "0" replaces the work time text whatever the work time page holds.
      if (config[kHardwareId].EditValue == "0") return "отсутствует (ID TARV5=0)";
      if (work_time.round_the_clock) return "круглосуточно";
      // For example, hours 8 and 20 give "от 8 до 20".
      return "от " + std::to_string(work_time.start_hour) + " до " + std::to_string(work_time.end_hour);
  }
}

}  // namespace tarv::balvik
