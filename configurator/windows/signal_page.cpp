/*
 * Polls the signal level through the host's link inside a guarded session, once per refresh click
 * or on a timer, and plots each reply against the time it arrived. Points accumulate in points_,
 * and AddPoint trims old ones in batches. AddPoint also defers the chart update to the event loop,
 * so several points added before it runs cost one series replacement. After each update the x axis
 * spans the oldest to the newest point, while the y axis stays fixed at 0..32.
 */
#include "configurator/windows/signal_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "configurator/core/signal_poll.h"
#include "configurator/windows/periodic_refresh.h"
#include "configurator/windows/tool_button.h"

namespace tarv::balvik {
namespace {

// Starting period in seconds; the spin box allows 1 to 60.
constexpr int kDefaultPeriodS = 3;
// The timer's starting interval; ConnectPeriodicRefresh receives the timer together with the
// period spin box.
constexpr int kFormIntervalMs = 5000;
// Old points go in batches, so a full plot does not shift every point on every poll.
constexpr int kDropBatch = 1000;

}  // namespace

SignalPage::SignalPage(ToolHost& host, QWidget* parent)
    : QWidget(parent), host_(host), pause_ms_(kSignalPollPauseMs) {
  setObjectName("tsViewCSQTARVPage");
  auto* tool_bar = new QWidget(this);
  auto* bar = new QHBoxLayout(tool_bar);
  bar->setContentsMargins(0, 0, 0, 0);
  period_ = new QSpinBox(tool_bar);
  period_->setObjectName("CSQPeriodEdt");
  period_->setRange(1, 60);
  period_->setValue(kDefaultPeriodS);
  period_->setAccessibleName("Обновлять с периодом,сек:");
  cycle_ = ToolButton(tool_bar, "CycleCSQBtn", "Считывать с периодом", QStyle::SP_BrowserReload, true);
  refresh_ = ToolButton(tool_bar, "RefreshCSQBtn", "Считать текущий уровень сигнала", QStyle::SP_ArrowDown);
  bar->addWidget(new QLabel("Обновлять \nс периодом,сек:", tool_bar));
  for (QWidget* w : std::initializer_list<QWidget*>{period_, cycle_, refresh_}) bar->addWidget(w);
  bar->addStretch(1);

  auto* chart = new QChart;
  chart->setTitle("Уровень сигнала");
  chart->legend()->hide();
  series_ = new QLineSeries(chart);
  series_->setObjectName("Series1");
  series_->setPointsVisible(false);
  series_->setPointLabelsVisible(false);
  chart->addSeries(series_);
  x_ = new QDateTimeAxis(chart);
  x_->setFormat("hh:mm:ss");
  y_ = new QValueAxis(chart);
  y_->setRange(0, 32);
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  series_->attachAxis(x_);
  series_->attachAxis(y_);
  view_ = new QChartView(chart, this);
  view_->setObjectName("Chart1");
  view_->setAccessibleName("Уровень сигнала");

  timer_ = new QTimer(this);
  timer_->setObjectName("CSQTmr");
  timer_->setInterval(kFormIntervalMs);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tool_bar);
  layout->addWidget(view_, 1);

  // A click polls only while the guard is idle; clicks during a running session are ignored.
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (!host_.Guard().Busy()) RefreshCSQBtnClick();
  });
  ConnectPeriodicRefresh(host_.Guard(), period_, cycle_, refresh_, timer_, [this] { RefreshCSQBtnClick(); });
}

void SignalPage::StopCycle() {
  cycle_->setChecked(false);
  timer_->stop();
}

void SignalPage::RefreshCSQBtnClick() {
  // The button stays disabled for the whole blocking poll and is enabled again whether or not a
  // level came back.
  refresh_->setEnabled(false);
  std::optional<int> level;
  {
    SessionGuard::Scope session(host_.Guard(), OnExit::Stop);
    level = PollSignalLevel(host_.Link(), host_.ModemPassThrough(), pause_ms_);
  }
  // No reply means no point, and the chart is left as it was.
  if (level) AddPoint(QDateTime::currentDateTime(), *level);
  refresh_->setEnabled(true);
}

void SignalPage::AddPoint(const QDateTime& at, int level) {
  // x is milliseconds since the epoch stored as qreal; ShowPoints converts it back for the axis
  // range.
  points_.append(QPointF(static_cast<qreal>(at.toMSecsSinceEpoch()), level));
  // Trimming happens only past kMaxPoints + kDropBatch = 87400 points and then cuts back to 86400.
  // At 87401 points, for example, 1001 are removed at once, so the list shifts about once per
  // thousand polls.
  if (points_.size() > kMaxPoints + kDropBatch) points_.remove(0, points_.size() - kMaxPoints);
  // A ShowPoints call is already queued, and it will pick up this point too.
  if (show_pending_) return;
  show_pending_ = true;
  QTimer::singleShot(0, this, &SignalPage::ShowPoints);
}

// The flag is cleared first, so a point added after this call queues a fresh update. An empty list
// clears the series and leaves the axis range unchanged.
void SignalPage::ShowPoints() {
  show_pending_ = false;
  series_->replace(points_);
  if (points_.isEmpty()) return;
  x_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points_.first().x())),
               QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points_.last().x())));
}

}  // namespace tarv::balvik
