/*
 * Declares an empty QWidget page with only a parent-taking constructor.
 */
#pragma once

#include <QWidget>

namespace tarv::balvik {

class BrokerPage : public QWidget {
  Q_OBJECT

 public:
  explicit BrokerPage(QWidget* parent = nullptr);
};

}  // namespace tarv::balvik
