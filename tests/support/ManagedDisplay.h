#pragma once
// Private X servers for whole test programs: screenshots take what is on the
// screen, so no window of another test may cover theirs.

#include <gtest/gtest.h>

#include <memory>

#include "PrivateDisplay.h"

namespace testsupport {

// A private X server alone.
class OwnDisplayEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

protected:
    std::unique_ptr<PrivateDisplay> display_;
};

// A private X server with openbox, for a test program that runs the real client.
class ManagedDisplayEnvironment : public OwnDisplayEnvironment {
public:
    void SetUp() override;
};

}  // namespace testsupport
