/*
 * Model for the device table. It owns the rows in display order, keeps by_place_ as a second view
 * of the same rows in the order of the broker's list, and keeps a lazily rebuilt map from ID to
 * row that is dropped whenever order, membership or IDs change. Rebuild, RemoveUnless and Sort
 * wrap their changes in Qt's reset, remove and layout notifications, so attached views never read
 * rows that are gone. Cell texts, export lines and sort keys are read from each row and from its
 * directory entry. Backgrounds come from the signal level compared with the critical level.
 */
#include "monitor/core/device_table.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "platform/qt/core/cp1251_text.h"

namespace tarv::quelm {
namespace {

// Index of each column's caption in texts_. HeaderText builds the captions of columns 0 and 4
// itself, so the 23 and 0 at those places are not read through this table.
constexpr int kTitleColumnUi[DeviceTable::kColumns] = {23, 32, 33, 34, 0, 35, 36, 37, 38, 39, 40, 41};

// Bytes 0xE0 to 0xFF move down to 0xC0 to 0xDF, so 0xE0 becomes 0xC0. Bytes below 0x80 other than
// a to z are returned unchanged.
unsigned char UpperCp1251(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0) return static_cast<unsigned char>(c - 32);  // а..я
  if (c == 0xB8) return 0xA8;                                // ё
  return c;
}

template <typename T>
int Compare(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Undefined level 99 becomes -1, so in ascending order it sorts before level 0 rather than after
// 31.
int LevelKey(std::uint8_t level) { return level == DeviceTable::kUndefinedLevel ? -1 : level; }

}  // namespace

// Returns the difference of the first folded bytes that differ. Otherwise the shorter text comes
// first: "ab" against "AB" gives 0, and "ab" against "abc" gives -1.
int CompareUpper(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = UpperCp1251(static_cast<unsigned char>(a[i])) - UpperCp1251(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return Compare(a.size(), b.size());
}

DeviceTable::DeviceTable(const UiTexts& texts, const DeviceDirectory& directory, QObject* parent)
    : QAbstractTableModel(parent), texts_(texts), directory_(directory) {}

int DeviceTable::IndexOf(std::uint32_t device_id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->DeviceId == device_id) return static_cast<int>(i);
  return -1;
}

// The map is filled in display order and emplace ignores a later duplicate, so a repeated ID finds
// the same first row that IndexOf returns.
DeviceRow* DeviceTable::Find(std::uint32_t device_id) {
  if (!index_valid_) {
    index_.clear();
    for (const auto& row : rows_) index_.emplace(row->DeviceId, row.get());
    index_valid_ = true;
  }
  const auto it = index_.find(device_id);
  return it == index_.end() ? nullptr : it->second;
}

// Resetting the model around the clear keeps views from touching freed rows. Row i gets ListIndex
// i, and by_place_ starts in the same order as rows_.
void DeviceTable::Rebuild(std::size_t count) {
  index_valid_ = false;
  beginResetModel();
  rows_.clear();
  by_place_.clear();
  rows_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows_.push_back(std::make_unique<DeviceRow>());
    rows_.back()->ListIndex = i;
    by_place_.push_back(rows_.back().get());
  }
  endResetModel();
}

DeviceRow* DeviceTable::AtListPlace(std::size_t i) { return i < by_place_.size() ? by_place_[i] : nullptr; }

// Walking from the end keeps the positions of rows not yet visited valid while erase shifts later
// ones. Clearing the by_place_ slot makes AtListPlace return nullptr for the removed row.
void DeviceTable::RemoveUnless(const std::function<bool(const DeviceRow&)>& keep) {
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (keep(*rows_[i])) continue;
    index_valid_ = false;
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    by_place_[rows_[i]->ListIndex] = nullptr;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
  }
}

// The unique_ptrs move but the rows do not, so pointers in by_place_ stay valid. The stable sort
// keeps the current order among rows that compare equal.
void DeviceTable::Sort(int column) {
  if (rows_.empty()) return;
  index_valid_ = false;
  emit layoutAboutToBeChanged();
  std::stable_sort(rows_.begin(), rows_.end(), [&](const auto& a, const auto& b) {
    return CompareDevices(*a, *b, column) < 0;
  });
  emit layoutChanged();
}

void DeviceTable::Repaint() {
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(RowCount() - 1, kColumns - 1));
}

void DeviceTable::SetColouring(bool on) {
  colouring_ = on;
  Repaint();
}

// Without colouring the level affects no cell, so no repaint is needed.
void DeviceTable::SetCriticalLevel(int level) {
  critical_level_ = level;
  if (colouring_) Repaint();
}

QString DeviceTable::HeaderText(int column) const {
  if (column == 0) return "№ " + texts_[23];
  if (column == 4) return "vПО";
  return texts_[kTitleColumnUi[column]];
}

// An index outside the directory reads as an empty address, the same as no entry.
std::string DeviceTable::DirectoryAddress(const DeviceRow& row) const {
  if (row.DirectoryIndex < 0 || static_cast<std::size_t>(row.DirectoryIndex) >= directory_.Count()) return {};
  return directory_.Entry(static_cast<std::size_t>(row.DirectoryIndex)).Address;
}

// A row whose ID is still 0 shows empty in every column. Columns 0 to 2 need only the list and the
// directory; columns 3 to 11 need statistics.
QString DeviceTable::CellText(int r, int column) const {
  const DeviceRow& row = Row(r);
  if (row.DeviceId == 0) return {};
  switch (column) {
    case 0: return QString::number(row.DeviceId);
    case 1: return QString::number(row.FactorySerial);
    case 2:
      // A directory entry takes precedence even when it is empty and the statistics carry an
      // address.
      if (row.DirectoryIndex >= 0) return qtui::FromCp1251(DirectoryAddress(row));
      return row.HasStats && row.HasAddress ? qtui::FromCp1251(row.StatsAddress) : QString();
    default: break;
  }
  if (!row.HasStats) return {};
  switch (column) {
    case 3: return qtui::FromCp1251(row.ModemType);
    case 4: return qtui::FromCp1251(row.Version);
    case 5: return qtui::FromCp1251(row.SessionTime);
    case 6: return QString::number(row.Reconnects);
    // Any level above 31, such as the undefined 99, shows texts_[60].
    case 7: return row.SignalLevel <= 31 ? QString::number(row.SignalLevel) : texts_[60];
    case 8: return qtui::FromCp1251(row.Contacts);
    case 9: return qtui::FromCp1251(row.Balance);
    case 10: return qtui::FromCp1251(row.WorkHours);
    case 11: return qtui::FromCp1251(row.DeviceClock);
    default: return {};
  }
}

// The address field comes from the directory only, never from the statistics. Without statistics,
// nine TABs still give the twelve fields.
QString DeviceTable::ExportLine(int r) const {
  const DeviceRow& row = Row(r);
  QString line = QString::number(row.DeviceId) + '\t' + QString::number(row.FactorySerial) + '\t' +
                 qtui::FromCp1251(DirectoryAddress(row));
  if (!row.HasStats) return line + QString(9, '\t');
  for (int column = 3; column < kColumns; ++column) line += '\t' + CellText(r, column);
  return line;
}

// The header's CR LF plus each row's leading CR LF leave an empty line before the first row.
// Nothing follows the last row.
QString DeviceTable::ExportText(bool filtered) const {
  QStringList header;
  for (int column = 0; column < kColumns; ++column) header << HeaderText(column);
  QString text = header.join('\t') + "\r\n";
  for (int r = 0; r < RowCount(); ++r) {
    const DeviceRow& row = Row(r);
    // Rows without statistics are always exported. With critical level 10, a row at level 12 or 99
    // is left out and one at level 5 is kept.
    if (filtered && row.HasStats && row.SignalLevel >= critical_level_) continue;
    text += "\r\n" + ExportLine(r);
  }
  return text;
}

// In columns 2 to 11, a row lacking the entry or the statistics sorts first. Two rows both lacking
// it compare equal and keep their order.
int DeviceTable::CompareDevices(const DeviceRow& a, const DeviceRow& b, int column) const {
  switch (column) {
    case 0: return Compare(a.DeviceId, b.DeviceId);
    case 1: return Compare(a.FactorySerial, b.FactorySerial);
    case 2: {
      const bool ea = a.DirectoryIndex >= 0, eb = b.DirectoryIndex >= 0;
      if (ea != eb) return ea ? 1 : -1;
      return ea ? CompareUpper(DirectoryAddress(a), DirectoryAddress(b)) : 0;
    }
    default: break;
  }
  if (a.HasStats != b.HasStats) return a.HasStats ? 1 : -1;
  if (!a.HasStats) return 0;
  switch (column) {
    case 3: return CompareUpper(a.ModemType, b.ModemType);
    case 5: return CompareUpper(a.SessionTime, b.SessionTime);
    case 6: return Compare(a.Reconnects, b.Reconnects);
    case 7: return Compare(LevelKey(a.SignalLevel), LevelKey(b.SignalLevel));
    case 8: return CompareUpper(a.Contacts, b.Contacts);
    case 9: return CompareUpper(a.Balance, b.Balance);
    case 10: return CompareUpper(a.WorkHours, b.WorkHours);
    case 11: return CompareUpper(a.DeviceClock, b.DeviceClock);
    // Column 4 also lands here, so sorting by it leaves the order unchanged.
    default: return 0;
  }
}

int DeviceTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int DeviceTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant DeviceTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount()) return {};
  if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  // With critical level 10, level 5 is red, 99 is yellow and 20 is not coloured. Rows without
  // statistics are never coloured.
  if (role == Qt::BackgroundRole && colouring_) {
    const DeviceRow& row = Row(index.row());
    if (!row.HasStats) return {};
    if (row.SignalLevel < critical_level_) return QBrush(QColor(255, 128, 128));
    if (row.SignalLevel == kUndefinedLevel) return QBrush(QColor(255, 255, 128));
  }
  return {};
}

QVariant DeviceTable::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and sections outside the twelve columns get no data.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return HeaderText(section);
  // Captions 0 to 10 are centred; 1 and 3 to 10 wrap at word boundaries.
  if (role == Qt::TextAlignmentRole && section <= 10) {
    const bool wraps = section == 1 || section >= 3;
    return QVariant::fromValue(wraps ? Qt::Alignment(Qt::AlignCenter) | Qt::TextWordWrap : Qt::Alignment(Qt::AlignCenter));
  }
  return {};
}

}  // namespace tarv::quelm
