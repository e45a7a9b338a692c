// The text panels at the left of a window's status bar, named StatusPanel0, StatusPanel1, ...
#pragma once

#include <QString>
#include <initializer_list>
#include <vector>

class QLabel;
class QStatusBar;

namespace tarv::qtui {

class StatusPanels {
 public:
  enum class Sizing {
    kFixed,    // each panel keeps its width
    kMinimum,  // the widths are the least; the last panel takes the room that is left
  };

  StatusPanels() = default;
  // One panel a width, added to bar in that order.
  StatusPanels(QStatusBar* bar, std::initializer_list<int> widths, Sizing sizing);

  QString Text(int panel) const;
  // A panel that is not there is ignored.
  void SetText(int panel, const QString& text);

 private:
  std::vector<QLabel*> labels_;  // owned by the status bar
};

}  // namespace tarv::qtui
