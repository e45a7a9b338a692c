/*
 * Constructs an empty page widget under the given parent.
 */
#include "configurator/common_page.h"

namespace tarv::balvik {

CommonPage::CommonPage(QWidget* parent) : QWidget(parent) {}

}  // namespace tarv::balvik
