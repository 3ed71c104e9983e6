// Parametrised cases that carry a `name`: that name ends the test's name, so ctest lists
// "Changes/SnapshotTampered.UndoSays…/emptied" and `ctest -R` can pick one case.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pixolune::testing {

struct ByCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace pixolune::testing
