// The ready-made main of GoogleTest suites: link velt::gtest_main and write only tests.
#include "gtest/gtest.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
