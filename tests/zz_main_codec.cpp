// TEMPORARY: the test binary's entry point until the project's own test main is merged. Delete it
// together with src/runtime/zz_stubs_codec.cpp.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
