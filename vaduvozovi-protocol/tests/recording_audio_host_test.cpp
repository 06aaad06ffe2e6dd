/*
 * Checks the recording test host: commands sent through its client are logged by kind in send
 * order, including those sent with send_blocking, and each blocking request gets an answer. The
 * answer is either a canned one chosen by the request's kind or one queued with reply_next.
 */
#include "vaduvozovi_protocol/testing/recording_audio_host.hpp"

#include <gtest/gtest.h>

namespace vaduvozovi_protocol::testing {
namespace {

TEST(RecordingAudioHost, RecordsCommandsAndAnswersRequests) {
    RecordingAudioHost host;
    auto client = host.client();
    ASSERT_TRUE(client->send(AudioCommand::Init{}));
    ASSERT_TRUE(client->send(AudioCommand::PlayWav{"boom", true, 0.5f, 0.0f, 0.0f}));

    struct Case {
        AudioCommand request;
        AudioEvent answer;
    };
    // The canned answers: a data load is answered SoundLoaded with the load's own name, PlayMml
    // with MmlComplete, and QueryMmlPlaying with the same Error text a host without an engine
    // would send.
    const Case cases[] = {
        {AudioCommand::LoadAudioData{"boom", "AAAA", 0, {}}, AudioEvent::SoundLoaded{"boom"}},
        {AudioCommand::PlayMml{"CDE"}, AudioEvent::MmlComplete{}},
        {AudioCommand::QueryMmlPlaying{}, AudioEvent::Error{"No response from audio engine"}},
    };
    for (const auto& c : cases) {
        auto answer = client->send_blocking(c.request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.answer);
    }

    // Replaces the canned SoundLoaded for the next request only, as a host whose cache lacks the
    // hash would answer.
    host.reply_next(AudioEvent::CacheMiss{"ab12"});
    auto miss = client->send_blocking(AudioCommand::LoadAudioData{"x", {}, 0, "ab12"});
    ASSERT_TRUE(miss);
    EXPECT_EQ(*miss, AudioEvent(AudioEvent::CacheMiss{"ab12"}));

    // sync must succeed before kinds() is read; the six kinds include the four blocking requests.
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.kinds(),
              (std::vector{AudioCommandKind::Init, AudioCommandKind::PlayWav,
                           AudioCommandKind::LoadAudioData, AudioCommandKind::PlayMml,
                           AudioCommandKind::QueryMmlPlaying, AudioCommandKind::LoadAudioData}));
    // Filters the log by alternative, keeping the fields.
    auto plays = host.commands_of<AudioCommand::PlayWav>();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_FLOAT_EQ(plays[0].volume, 0.5f);
}

}  // namespace
}  // namespace vaduvozovi_protocol::testing
