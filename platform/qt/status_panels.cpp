/*
 * Creates one QLabel for each requested width on a status bar and sets the label texts by index.
 */
#include "platform/qt/status_panels.h"

#include <QLabel>
#include <QStatusBar>

namespace tarv::qtui {

StatusPanels::StatusPanels(QStatusBar* bar, std::initializer_list<int> widths, Sizing sizing) {
  for (const int width : widths) {
    auto* label = new QLabel(bar);
    // The name uses the count before the push, so the panels are numbered from 0 in the order
    // given.
    label->setObjectName(QString("StatusPanel%1").arg(labels_.size()));
    if (sizing == Sizing::kFixed)
      label->setFixedWidth(width);
    else
      label->setMinimumWidth(width);
    const bool last = labels_.size() + 1 == widths.size();
    // Only in kMinimum mode does the last panel get stretch 1; with widths {80, 120}, the 120-wide
    // panel takes the room that is left.
    bar->addWidget(label, sizing == Sizing::kMinimum && last ? 1 : 0);
    labels_.push_back(label);
  }
}

QString StatusPanels::Text(int panel) const { return labels_.at(static_cast<std::size_t>(panel))->text(); }

void StatusPanels::SetText(int panel, const QString& text) {
  const auto i = static_cast<std::size_t>(panel);
  if (panel >= 0 && i < labels_.size()) labels_[i]->setText(text);
}

}  // namespace tarv::qtui
