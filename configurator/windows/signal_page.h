// Page 8, "Просмотр уровня сигнала": the signal level over time in a chart, polled once or periodically.
#pragma once

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QWidget>

#include "configurator/core/tool_host.h"

namespace tarv::balvik {

class SignalPage : public QWidget {
  Q_OBJECT

 public:
  // The plot keeps this many newest points: a day of polls every second.
  static constexpr int kMaxPoints = 86400;

  SignalPage(ToolHost& host, QWidget* parent = nullptr);

  void RefreshCSQBtnClick();
  // "Назад": the periodic poll stops.
  void StopCycle();
  // A point of the plot; the chart takes the new points at the next turn of the event loop, so a burst of
  // points costs one redraw.
  void AddPoint(const QDateTime& at, int level);
  const QList<QPointF>& Points() const { return points_; }
  // The poll's pause before the reply is awaited; tests shorten it.
  void SetPollPauseMs(int ms) { pause_ms_ = ms; }

  QChartView* Chart1() const { return view_; }
  QLineSeries* Series1() const { return series_; }
  QValueAxis* LevelAxis() const { return y_; }
  QSpinBox* CSQPeriodEdt() const { return period_; }
  QToolButton* CycleCSQBtn() const { return cycle_; }
  QToolButton* RefreshCSQBtn() const { return refresh_; }
  QTimer* CSQTmr() const { return timer_; }

 private:
  void ShowPoints();

  ToolHost& host_;
  int pause_ms_;
  QChartView* view_ = nullptr;
  QLineSeries* series_ = nullptr;
  QDateTimeAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
  QSpinBox* period_ = nullptr;
  QToolButton* cycle_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QTimer* timer_ = nullptr;
  QList<QPointF> points_;
  bool show_pending_ = false;
};

}  // namespace tarv::balvik
