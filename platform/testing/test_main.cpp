// GoogleTest's main for the std-only tests: the process and what it starts keep to a home of their own.
#include <gtest/gtest.h>

#include "platform/testing/own_home.h"

int main(int argc, char** argv) {
  const tarv::testing::OwnHome home;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
