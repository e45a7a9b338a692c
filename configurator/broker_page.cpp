/*
 * Constructs an empty page widget under the given parent.
 */
#include "configurator/broker_page.h"

namespace tarv::balvik {

BrokerPage::BrokerPage(QWidget* parent) : QWidget(parent) {}

}  // namespace tarv::balvik
