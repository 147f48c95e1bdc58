// The test programs link the server statically, so nothing loads them as a
// module: this environment calls the module entry point as the loader would, once
// before the first test and once after the last.
#include <gtest/gtest.h>

#include "server/exports.h"

namespace {

class ModuleEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(DllMain(nullptr, glint::platform::kProcessAttach, nullptr), 1);
    }
    void TearDown() override {
        EXPECT_EQ(DllMain(nullptr, glint::platform::kProcessDetach, nullptr), 1);
    }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

}  // namespace
