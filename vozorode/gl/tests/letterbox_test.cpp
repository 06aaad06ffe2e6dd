#include "vozorode/gl/letterbox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vozorode::gl {
namespace {

TEST(Letterbox, FitsAndCentres) {
    struct Case {
        std::uint32_t lw, lh, ow, oh;
        Letterbox expected;
    };
    const Case cases[] = {
        {640, 480, 1920, 1080, {240, 0, 1440, 1080, 2.25f}},
        {640, 480, 800, 800, {0, 100, 800, 600, 1.25f}},
        {640, 480, 640, 480, {0, 0, 640, 480, 1.0f}},
        {32, 16, 64, 48, {0, 8, 64, 32, 2.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letterbox(c.lw, c.lh, c.ow, c.oh), c.expected)
            << c.lw << "x" << c.lh << " in " << c.ow << "x" << c.oh;
    }
    // 0 / 0 width ratio: the height ratio decides.
    EXPECT_EQ(letterbox(0, 100, 0, 200).scale, 2.0f);
}

TEST(Letterbox, WindowExtent) {
    EXPECT_EQ(window_extent(640, 2.0f), 1280u);
    EXPECT_EQ(window_extent(100, 1.999f), 199u);
    EXPECT_EQ(window_extent(100, -1.0f), 0u);
    EXPECT_EQ(window_extent(100, std::nanf("")), 0u);
    EXPECT_EQ(window_extent(100, 1e30f), std::numeric_limits<std::uint32_t>::max());
}

TEST(Letterbox, FrameDeadlines) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    // First frame (no previous deadline) and a stall: now, without catch-up.
    EXPECT_EQ(next_frame_deadline(Clock::time_point{}, t0), t0);
    EXPECT_EQ(next_frame_deadline(t0, t0 + 10 * kFramePeriod), t0 + 10 * kFramePeriod);
    // A frame on time waits out the rest of its period.
    EXPECT_EQ(next_frame_deadline(t0, t0 + kFramePeriod / 4), t0 + kFramePeriod);
    EXPECT_NEAR(std::chrono::duration<double>(kFramePeriod).count(), 1.0 / 60.0, 1e-6);
}

}  // namespace
}  // namespace vozorode::gl
