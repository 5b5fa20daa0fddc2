#pragma once
// A private X server with openbox for a whole test program that runs the
// real client.

#include <gtest/gtest.h>

#include <memory>

#include "PrivateDisplay.h"

namespace testsupport {

class ManagedDisplayEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<PrivateDisplay> display_;
};

}  // namespace testsupport
