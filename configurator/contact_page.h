/*
 * Declares a page widget with no members beyond its constructor.
 */
#pragma once

#include <QWidget>

namespace tarv::balvik {

class ContactPage : public QWidget {
  Q_OBJECT

 public:
  explicit ContactPage(QWidget* parent = nullptr);
};

}  // namespace tarv::balvik
