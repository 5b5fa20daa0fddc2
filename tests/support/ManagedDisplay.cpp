/*
 * gtest environments that create a PrivateDisplay before all tests and destroy it after them; the
 * managed one also starts its window manager.
 */
#include "ManagedDisplay.h"

namespace testsupport {

void OwnDisplayEnvironment::SetUp() { display_ = std::make_unique<PrivateDisplay>(); }

void OwnDisplayEnvironment::TearDown() { display_.reset(); }

void ManagedDisplayEnvironment::SetUp() {
    OwnDisplayEnvironment::SetUp();
    display_->startWindowManager();
}

}  // namespace testsupport
