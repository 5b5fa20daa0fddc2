#include <gtest/gtest.h>

#include <string>

#include "SecretWipe.h"

namespace {

// Every byte the string's buffer holds, read after the wipe through the
// pointer it had before: the wipe must keep the buffer, not swap it.
bool allZero(const char* data, size_t capacity) {
    for (size_t i = 0; i < capacity; ++i) {
        if (data[i] != '\0') return false;
    }
    return true;
}

}  // namespace

TEST(SecretWipe, EveryByteOfTheStringIsZeroed) {
    struct Case {
        const char* name;
        std::string before;  // the longest value the string held
        size_t keep;         // then shortened to this
    } cases[] = {
        {"short, in the string itself", "pw", 2},
        {"long, on the heap", std::string(100, 's'), 100},
        {"shortened after a longer value", std::string(100, 's'), 7},
        {"empty after a long value", std::string(64, 's'), 0},
    };
    for (Case& c : cases) {
        std::string secret = c.before;
        secret.resize(c.keep);
        const char* data = secret.data();
        const size_t capacity = secret.capacity();
        wipeString(secret);
        EXPECT_TRUE(secret.empty()) << c.name;
        ASSERT_EQ(secret.data(), data) << c.name;
        ASSERT_EQ(secret.capacity(), capacity) << c.name;
        EXPECT_TRUE(allZero(data, capacity)) << c.name;
    }
}

TEST(SecretWipe, TheGuardWipesItsStringOnAnEarlyReturn) {
    std::string secret(40, 's');
    const char* data = secret.data();
    const size_t capacity = secret.capacity();
    auto leaveEarly = [&] {
        WipeOnExit wiped(secret);
        if (!secret.empty()) return;
        secret += "never reached";
    };
    leaveEarly();
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), data);
    EXPECT_TRUE(allZero(data, capacity));
}

TEST(SecretWipe, ACopyOfNoTextIsEmpty) {
    EXPECT_EQ(SecretCopy("typed").text(), "typed");
    EXPECT_EQ(SecretCopy(nullptr).text(), "");
}
