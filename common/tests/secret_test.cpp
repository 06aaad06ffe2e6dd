#include "common/secret.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(SecretText, GrowsEditsAndHandsItsBufferOver) {
    SecretText secret;
    const std::string long_part(100, 'x');
    secret.append("pa");
    secret.append(long_part);  // beyond the first buffer
    secret.append("\xC3\xA9");
    EXPECT_EQ(secret.view(), "pa" + long_part + "\xC3\xA9");
    secret.pop_character();  // the whole two-byte character
    EXPECT_EQ(secret.size(), 102u);
    const char* buffer = secret.view().data();
    std::string taken = secret.take();
    EXPECT_EQ(taken.data(), buffer);  // moved, not copied
    EXPECT_TRUE(secret.empty());
    wipe(taken);
    EXPECT_TRUE(taken.empty());
}

}  // namespace
}  // namespace common
