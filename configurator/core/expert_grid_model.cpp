/*
 * Qt table models over the grid rules. ExpertGridModel holds a reference to the shared Config and
 * asks for the firmware version through a callback on every call, so the rules always see the
 * current version without the model being told. Its view flags, set by the check boxes, live in
 * view_. SummaryGridModel reads Config read-only and fetches the work time from its callback for
 * each cell. Neither model stores cell content; Redraw only emits dataChanged so that the views
 * ask again.
 */
#include "configurator/core/expert_grid_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace tarv::balvik {
namespace {

// ButtonFace is a fixed light grey; Default yields an invalid QColor, though data() returns before
// calling this for it.
QColor Colour(CellColour c) {
  switch (c) {
    case CellColour::ButtonFace: return QColor(0xF0, 0xF0, 0xF0);
    case CellColour::Yellow: return Qt::yellow;
    case CellColour::White: return Qt::white;
    case CellColour::Default: break;
  }
  return {};
}

}  // namespace

ExpertGridModel::ExpertGridModel(Config& config, std::function<std::uint16_t()> firmware_version, QObject* parent)
    : QAbstractTableModel(parent), config_(config), firmware_version_(std::move(firmware_version)) {}

GridView ExpertGridModel::View() const {
  // The stored flags, with the version taken fresh from the callback.
  GridView v = view_;
  v.FirmwareVersion = firmware_version_();
  return v;
}

// A flat table: any valid parent has no children.
int ExpertGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int ExpertGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ExpertGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const GridView v = View();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Display and edit share one text, so an editor opens with what the cell shows.
      return QString::fromStdString(GridCellText(config_, v, index.row(), index.column()));
    case Qt::BackgroundRole: {
      const CellColour c = GridCellColour(config_, v, index.row(), index.column());
      // An empty variant lets the view paint its own background.
      if (c == CellColour::Default) return {};
      return QBrush(Colour(c));
    }
    case Qt::ForegroundRole:
      // The value column's text stays black on every background colour.
      if (index.column() >= 1) return QBrush(Qt::black);
      return {};
    default: return {};
  }
}

QVariant ExpertGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // Both header sections are centred.
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  // Column 1's header follows SetShowDeviceValues.
  return section == 0 ? QString("Параметр") : value_header_;
}

Qt::ItemFlags ExpertGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only cells the grid rules allow get the editable flag.
  if (GridCellEditable(View(), index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool ExpertGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  // A refused edit returns false, and the cell keeps its old text.
  if (!GridSetEditText(config_, View(), index.row(), index.column(), value.toString().toStdString())) return false;
  // Both columns of the row are reported, because the colour of column 1 can turn yellow after an
  // edit.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 1));
  return true;
}

void ExpertGridModel::SetRowCount(int rows) {
  // Clamped to 0 .. kParamCount, so 120 becomes kParamCount; an unchanged count skips the reset.
  rows = qBound(0, rows, kParamCount);
  if (rows == rows_) return;
  // A change in row count needs a full reset rather than dataChanged.
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

void ExpertGridModel::SetShowCommands(bool down) {
  view_.show_commands = down;
  Redraw();
}

void ExpertGridModel::SetShowDeviceValues(bool down) {
  view_.show_device_values = down;
  value_header_ = down ? "Значение в приборе" : "Значение";
  // Column 1's header text depends on the flag, so it is re-announced before the cells.
  emit headerDataChanged(Qt::Horizontal, 1, 1);
  Redraw();
}

void ExpertGridModel::Redraw() {
  // With zero rows, index(-1, 1) would be invalid, so nothing is emitted.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 1));
}

SummaryGridModel::SummaryGridModel(const Config& config, std::function<WorkTime()> work_time, QObject* parent)
    : QAbstractTableModel(parent), config_(config), work_time_(std::move(work_time)) {}

int SummaryGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSummaryRows; }
int SummaryGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant SummaryGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // The work time is fetched anew for every cell.
  return QString::fromStdString(SummaryCellText(config_, work_time_(), index.row(), index.column()));
}

QVariant SummaryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  return section == 0 ? QString("Параметр") : QString("Значение");
}

// All four rows in both columns.
void SummaryGridModel::Redraw() { emit dataChanged(index(0, 0), index(kSummaryRows - 1, 1)); }

}  // namespace tarv::balvik
