// A tool button of the journal, state, signal and save pages: icon, hint, and the hint as accessible name.
#pragma once

#include <QStyle>
#include <QToolButton>

namespace tarv::balvik {

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                        bool checkable = false);

}  // namespace tarv::balvik
