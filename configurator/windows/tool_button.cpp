/*
 * Builds an auto-raised tool button with the parent style's standard icon, the hint as tooltip,
 * and the hint on one trimmed line as accessible name.
 */
#include "configurator/windows/tool_button.h"

namespace tarv::balvik {

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                        bool checkable) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(hint);
  b->setAccessibleName(QString(hint).replace('\n', ' ').trimmed());
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  return b;
}

}  // namespace tarv::balvik
