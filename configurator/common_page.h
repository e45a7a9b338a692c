/*
 * Declares an empty QWidget page whose ClearFirmwareText does nothing.
 */
#pragma once

#include <QWidget>

namespace tarv::balvik {

class CommonPage : public QWidget {
  Q_OBJECT

 public:
  explicit CommonPage(QWidget* parent = nullptr);
  void ClearFirmwareText() {}
};

}  // namespace tarv::balvik
