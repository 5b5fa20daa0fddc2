/*
 * Checks that each message call made before any MessageService exists is ignored, and that both
 * the instance and msgserver stay null.
 */
#include <gtest/gtest.h>

#include "GuiEvents.h"
#include "MessageService.h"

TEST(MessagesBeforeTheService, AreDroppedWithoutTrace) {
    testsupport::startGui("Dark");
    showInfoMessage("info");
    showWarnMessage("warn");
    showErrorMessage("error");
    showSuccessMessage("success");
    EXPECT_EQ(MessageService::getInstance(), nullptr);
    EXPECT_EQ(msgserver, nullptr);
}
