/*
 * Defines the ports page constructor, which only passes its parent on.
 */
#include "configurator/ports_page.h"

namespace tarv::balvik {

PortsPage::PortsPage(QWidget* parent) : QWidget(parent) {}

}  // namespace tarv::balvik
