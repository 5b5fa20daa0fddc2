#include "ManagedDisplay.h"

namespace testsupport {

void ManagedDisplayEnvironment::SetUp() {
    display_ = std::make_unique<PrivateDisplay>();
    display_->startWindowManager();
}

void ManagedDisplayEnvironment::TearDown() { display_.reset(); }

}  // namespace testsupport
