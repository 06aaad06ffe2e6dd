// The sound example run by the real player with SDL's disk audio driver,
// which writes what the mixer produces to a file: the music must be heard,
// and the song, the sound effect and the tune together never reach full
// scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../runtime/tests/process_runner.hpp"
#include "common/testing/test_paths.hpp"

namespace vezezavor {
namespace {

namespace fs = std::filesystem;
using runtime::testing::ProcessResult;
using runtime::testing::ScratchDir;

const fs::path kExample = fs::path(VZ_TEST_DIR) / ".." / ".." / "examples" / "sound";

// Root mean square of 16-bit stereo samples at 44100 Hz between two times,
// as a fraction of full scale.
double rms(const std::vector<std::int16_t>& samples, double from_secs, double to_secs) {
    const auto first = static_cast<std::size_t>(from_secs * 44100) * 2;
    const auto last = std::min(samples.size(), static_cast<std::size_t>(to_secs * 44100) * 2);
    if (first >= last) return 0.0;
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(last - first));
}

TEST(SoundExample, MusicIsAudibleOnTheDiskDriver) {
    ScratchDir scratch;
    const fs::path capture = scratch.path() / "capture.raw";
    const ProcessResult r = runtime::testing::run_process(
        VZ_PLAYER_PATH, {kExample.string()}, "",
        // No display, so the example's text takes the standard-output road.
        {{"SDL_AUDIODRIVER", "disk"},
         {"SDL_DISKAUDIOFILE", capture.string()},
         {"SDL_VIDEODRIVER", "no-display"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Playing the theme from music.qxm\nThe theme is 48 ticks", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("Done\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[quasoplayer] Loaded music.qxm"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("AUDIO ERROR"), std::string::npos) << r.err;

    std::ifstream in(capture, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 44100u * 2 * 2) << "less than two seconds captured";
    // The theme is rendered before it plays, which takes longer on a busy
    // machine: it is looked for from where the capture stops being silent.
    // Only the theme sounds in its first two seconds.
    const auto onset = std::find_if(samples.begin(), samples.end(),
                                    [](std::int16_t s) { return std::abs(int{s}) > 327; });
    ASSERT_NE(onset, samples.end()) << "nothing was heard";
    const double start = static_cast<double>((onset - samples.begin()) / 2) / 44100;
    EXPECT_GT(rms(samples, start, start + 1.5), 0.02) << "from " << start << " s";
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*low, -32767);
    EXPECT_LT(*high, 32767);
}

// The whole example runs, silent: its clip loads and its tune is over at
// once.
TEST(SoundExample, WithoutASoundDeviceItSaysSoAndRunsToItsEnd) {
    const ProcessResult r = runtime::testing::run_process(
        VZ_PLAYER_PATH, {kExample.string()}, "",
        {{"SDL_AUDIODRIVER", "no-sound-device"}, {"SDL_VIDEODRIVER", "no-display"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "There is no sound device, so there is nothing to hear.\n"
              "Music position: 0\nA tune over the music\nDone\n");
    EXPECT_EQ(r.err.find("Audio not available"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vezezavor
