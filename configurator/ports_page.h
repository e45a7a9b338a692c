/*
 * Declares the ports page, a plain widget with no fields of its own.
 */
#pragma once

#include <QWidget>

namespace tarv::balvik {

class PortsPage : public QWidget {
  Q_OBJECT

 public:
  explicit PortsPage(QWidget* parent = nullptr);
  void ShowModelTabs(int model) {}
};

}  // namespace tarv::balvik
