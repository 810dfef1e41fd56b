// The four ways a DIB's changes are tracked, for the tests that run each:
// both row orders, with the kernel's write watch and comparing every row.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct DibTrackerSetup {
  const char* name;
  bool bottomUp;
  bool watchWrites;
};

inline auto DibTrackerSetups() {
  return ::testing::Values(DibTrackerSetup{"BottomUpWatched", true, true},
                           DibTrackerSetup{"TopDownWatched", false, true},
                           DibTrackerSetup{"BottomUpComparingAll", true, false},
                           DibTrackerSetup{"TopDownComparingAll", false, false});
}

inline std::string DibTrackerSetupName(const ::testing::TestParamInfo<DibTrackerSetup>& info) {
  return info.param.name;
}
