// The rows of the device table in display order, as the model of GridView1: twelve columns, colouring
// by signal level, a stable header sort, the export text. The rows are the table: their number is
// DeviceCount at all times.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/core/device_directory.h"
#include "monitor/core/device_row.h"
#include "monitor/core/ui_texts.h"

namespace tarv::quelm {

class DeviceTable : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 12;
  static constexpr std::uint8_t kUndefinedLevel = 99;

  DeviceTable(const UiTexts& texts, const DeviceDirectory& directory, QObject* parent = nullptr);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const DeviceRow& Row(int i) const { return *rows_[static_cast<std::size_t>(i)]; }
  DeviceRow& Row(int i) { return *rows_[static_cast<std::size_t>(i)]; }
  // The first row in display order with device_id, or -1.
  int IndexOf(std::uint32_t device_id) const;
  // The same row, found through an index of the IDs; nullptr when none has it.
  DeviceRow* Find(std::uint32_t device_id);
  // Rows got their IDs (from the list): the index is built anew when next needed.
  void IdsChanged() { index_valid_ = false; }

  // Replaces every row by count zero-filled rows, in list places 0 to count-1.
  void Rebuild(std::size_t count);
  // The row at place i of the list the broker sent, or nullptr (outside the rows, or removed).
  DeviceRow* AtListPlace(std::size_t i);
  // Removes every row that keep refuses, last to first.
  void RemoveUnless(const std::function<bool(const DeviceRow&)>& keep);
  // Stable ascending sort by column with CompareDevices.
  void Sort(int column);
  // Every cell painted again.
  void Repaint();

  // Colouring of whole rows (CheckBox1) and the critical level (KritUrSPEd).
  void SetColouring(bool on);
  bool Colouring() const { return colouring_; }
  void SetCriticalLevel(int level);
  int CriticalLevel() const { return critical_level_; }

  QString HeaderText(int column) const;
  QString CellText(int row, int column) const;
  // The export line of a row: twelve fields separated by TAB.
  QString ExportLine(int row) const;
  // The header line, CR LF, then CR LF and an export line per row; filtered leaves out rows with
  // statistics whose level is at or above the critical level.
  QString ExportText(bool filtered) const;
  // The directory address of a row, empty without an entry.
  std::string DirectoryAddress(const DeviceRow& row) const;

  // <0, 0 or >0 by column.
  int CompareDevices(const DeviceRow& a, const DeviceRow& b, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const UiTexts& texts_;
  const DeviceDirectory& directory_;
  std::vector<std::unique_ptr<DeviceRow>> rows_;  // display order
  std::vector<DeviceRow*> by_place_;              // list order; nullptr for a removed row
  std::unordered_map<std::uint32_t, DeviceRow*> index_;  // first row in display order of each ID
  bool index_valid_ = false;
  bool colouring_ = true;
  int critical_level_ = 10;
};

// Compares Windows-1251 texts character by character after folding to upper case.
int CompareUpper(const std::string& a, const std::string& b);

}  // namespace tarv::quelm
