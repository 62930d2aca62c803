#pragma once
// A test suite whose tests build the meter with its interface font: the
// test bundle is registered for the whole suite.

#include <gtest/gtest.h>

#include <memory>

#include "MeterBundle.h"

template <class Base>
class WithMeterBundle : public Base {
 public:
  static void SetUpTestSuite() { bundle = std::make_unique<RegisteredMeterBundle>(QLM_TEST_BUNDLE); }
  static void TearDownTestSuite() {
    if (!bundle->Release()) ADD_FAILURE() << "cannot return to the folder the tests started in";
    bundle.reset();
  }

 private:
  static inline std::unique_ptr<RegisteredMeterBundle> bundle;
};
