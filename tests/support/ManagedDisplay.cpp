#include "ManagedDisplay.h"

#include <stdexcept>

namespace testsupport {

// openbox now and then leaves the first window it should manage alone; a
// fresh server and window manager are tried again.
void ManagedDisplayEnvironment::SetUp() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        display_ = std::make_unique<PrivateDisplay>();
        try {
            display_->startWindowManager();
            return;
        } catch (const std::runtime_error&) {
            display_.reset();
        }
    }
    FAIL() << "no window manager";
}

void ManagedDisplayEnvironment::TearDown() { display_.reset(); }

}  // namespace testsupport
