// GridView1 over the parameter values: each cell's text, colour and editability come from the grid rules
// at every paint; GridView2 and GridView3 summarise the broker settings.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "configurator/core/expert_grid.h"

namespace tarv::balvik {

class ExpertGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ExpertGridModel(Config& config, std::function<std::uint16_t()> firmware_version, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The version adaptation's row count: 37, 89, 101 or 108.
  void SetRowCount(int rows);
  void SetShowCommands(bool down);
  void SetShowDeviceValues(bool down);
  bool ShowDeviceValues() const { return view_.show_device_values; }
  // Every cell asks again.
  void Redraw();

 private:
  GridView View() const;

  Config& config_;
  std::function<std::uint16_t()> firmware_version_;
  GridView view_;
  int rows_ = kParamCount;
  QString value_header_ = "Значение ";
};

class SummaryGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  SummaryGridModel(const Config& config, std::function<WorkTime()> work_time, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Redraw();

 private:
  const Config& config_;
  std::function<WorkTime()> work_time_;
};

}  // namespace tarv::balvik
