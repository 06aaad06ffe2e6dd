// The audio wire format: the byte examples of the command and event
// messages, their rules, and the tag tables against the schema.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "common/testing/hex.hpp"
#include "vaduvozovi_protocol/conversions.hpp"
#include "vaduvozovi_protocol/wire_tags.hpp"
#include "vaduvozovi_wire.pb.h"

namespace {

namespace pb = vaduvozovi_wire;
using namespace vaduvozovi_protocol;
using common::testing::from_hex;
using common::testing::to_hex;
using protowire::WireFault;

// On a refused payload the failure is recorded with the error text and a default command is
// returned, so the caller's comparison fails instead of dereferencing an error.
AudioCommand decoded(std::string_view hex) {
    auto command = decode_audio_command(from_hex(hex));
    EXPECT_TRUE(command) << hex << ": " << command.error().text();
    return command ? *command : AudioCommand{};
}

// If the payload unexpectedly decodes, a default WireError is returned, so the caller's fault and
// detail checks fail too.
protowire::WireError refused(std::string_view hex) {
    auto command = decode_audio_command(from_hex(hex));
    EXPECT_FALSE(command) << hex;
    return command ? protowire::WireError{} : command.error();
}

// Protobuf stores fixed32 floats little-endian; 1.5f has bits 0x3FC00000, giving "00 00 C0 3F".
std::string float_hex(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return to_hex(bytes);
}

TEST(AudioWire, CommandByteExamples) {
    // A key byte is field number × 8 + wire type: 2A is 42 = 5×8+2, PlayWav as a length-delimited
    // member; C2 02 is the varint 322 = 40×8+2. In the note cases AC 02 is 44+2×128 = 300 and 81
    // 02 is 257; the expected values 44 and 1 are their low bytes.
    const std::pair<std::string, AudioCommand> cases[] = {
        {"4A 00", AudioCommand::StopAll{}},
        {"2A 00", AudioCommand::PlayWav{"", false, 0.0f, 0.0f, 0.0f}},
        // The last member wins; a member sent twice merges.
        {"2A 02 0A 00 4A 00", AudioCommand::StopAll{}},
        {"2A 03 0A 01 61 2A 05 1D " + float_hex(0.5f),
         AudioCommand::PlayWav{"a", false, 0.5f, 0.0f, 0.0f}},
        {"2A 07 10 02 25 " + float_hex(-1.0f), AudioCommand::PlayWav{"", true, 0.0f, -1.0f, 0.0f}},
        // A present empty name names one clip; an absent one every channel.
        {"3A 02 0A 00", AudioCommand::StopWav{""}},
        {"3A 00", AudioCommand::StopWav{std::nullopt}},
        {"42 00", AudioCommand::StopMp3{std::nullopt}},
        // A tag outside 1 to 39 is skipped.
        {"C2 02 00 4A 00", AudioCommand::StopAll{}},
        {"1A 04 18 04 22 00", AudioCommand::LoadAudioData{"", std::nullopt, 0, ""}},
        {"1A 0B 18 FF FF FF FF FF FF FF FF FF 01", AudioCommand::LoadAudioData{}},
        {"1A 04 12 00 18 03", AudioCommand::LoadAudioData{"", "", 3, std::nullopt}},
        {"6A 05 28 AC 02 20 07", AudioCommand::PlayNote{"", 0.0f, 0, 7, 44}},
        {"72 03 10 AC 02", AudioCommand::StopNote{"", 44}},
        {"7A 03 08 81 02", AudioCommand::AllNotesOff{1}},
    };
    // Each case reports its hex on failure, since several cases share a command.
    for (const auto& [hex, command] : cases) EXPECT_EQ(decoded(hex), command) << hex;
}

TEST(AudioWire, EventsOnArriveFramedEitherWay) {
    const std::string body =
        "22 08 " + float_hex(1.5f) + " " + float_hex(3.0f) + " 25 " + float_hex(4.0f);
    // 0F is 15 bytes: key and length, two packed floats (8), then one unpacked float under key 25
    // (field 4, fixed32, 1+4). All three values are expected in order.
    EXPECT_EQ(decoded("32 0F " + body),
              AudioCommand(AudioCommand::PlayMp3{"", false, 0.0f, {1.5f, 3.0f, 4.0f}}));
}

TEST(AudioWire, APayloadWithoutCommandIsNotConverted) {
    // An empty payload, an unknown field 40, and field 40 plus the varint field 41 (C8 02 = 328 =
    // 41×8) all lack a command member.
    for (const char* hex : {"", "C2 02 00", "C2 02 00 C8 02 01"}) {
        const auto error = refused(hex);
        EXPECT_EQ(error.fault, WireFault::Unconvertible) << hex;
        EXPECT_EQ(error.detail, kMissingAudioCommand) << hex;
    }
}

TEST(AudioWire, MalformedPayloadsAreRefused) {
    // 02 is field 0, a BadKey. 28 sends PlayWav as a varint. In "32 03 22 01 00" the packed floats
    // are 1 byte, less than one float. The last varint's tenth byte carries bits past 64.
    const std::pair<std::string, WireFault> cases[] = {
        {"02 00", WireFault::BadKey},
        {"28 00", WireFault::WrongWireType},
        {"2A 02 18 01", WireFault::WrongWireType},
        {"2A 05 0A 03 61", WireFault::Truncated},
        {"2A 04 0A 02 C3 28", WireFault::InvalidUtf8},
        {"32 03 22 01 00", WireFault::Truncated},
        {"0A 03 18 FF FF", WireFault::Truncated},
        {"4A 0B 08 FF FF FF FF FF FF FF FF FF 02", WireFault::OverlongVarint},
    };
    for (const auto& [hex, fault] : cases) EXPECT_EQ(refused(hex).fault, fault) << hex;
    // The path runs from the innermost field outward.
    EXPECT_EQ(refused("2A 02 18 01").path,
              (std::vector<std::string>{"PlayWavCmd.volume", "AudioCommandProto.command"}));
}

std::string encoded(const AudioEvent& event) {
    const auto bytes = encode_audio_event(event);
    // The encoder is expected to reserve exactly the encoded size, with no slack.
    EXPECT_EQ(bytes.capacity(), bytes.size());
    return to_hex(bytes);
}

TEST(AudioWire, EventByteExamples) {
    // Zero fields are left out, -0.0f included, so MusicPosition{0} and MusicLength{"s", 0} drop
    // their numbers. A NaN is still written, as its bits 0x7FC00000.
    const std::pair<AudioEvent, std::string> cases[] = {
        {AudioEvent::Ready{}, "0A 00"},
        {AudioEvent::MmlComplete{}, "2A 00"},
        {AudioEvent::MusicPosition{0}, "52 00"},
        {AudioEvent::MusicPosition{300}, "52 03 08 AC 02"},
        {AudioEvent::PlayingState{"", false}, "3A 00"},
        {AudioEvent::MmlPlayingState{true}, "42 02 08 01"},
        {AudioEvent::Mp3Cue{"a", 0.0f}, "62 03 0A 01 61"},
        {AudioEvent::Mp3Cue{"a", -0.0f}, "62 03 0A 01 61"},
        {AudioEvent::Mp3Cue{"a", 1.5f}, "62 08 0A 01 61 15 00 00 C0 3F"},
        {AudioEvent::Mp3Cue{"", std::numeric_limits<float>::quiet_NaN()}, "62 05 15 00 00 C0 7F"},
        {AudioEvent::SoundLoadError{"a", "b"}, "1A 06 0A 01 61 12 01 62"},
        {AudioEvent::CacheMiss{"h"}, "6A 03 0A 01 68"},
        {AudioEvent::MusicLength{"s", 0}, "5A 03 0A 01 73"},
        {AudioEvent::Error{"x"}, "32 03 0A 01 78"},
    };
    for (const auto& [event, hex] : cases) EXPECT_EQ(encoded(event), hex) << event;
}

TEST(AudioWire, EveryCommandKindIsTheMemberOfItsTagAndConvertsBack) {
    const auto* envelope = pb::AudioCommandProto::descriptor();
    // Each kind must be a oneof member, with no members beyond the kinds.
    EXPECT_EQ(static_cast<std::size_t>(envelope->FindOneofByName("command")->field_count()),
              kAudioCommandKindCount);
    std::set<std::uint32_t> tags;
    for (std::size_t i = 0; i < kAudioCommandKindCount; ++i) {
        const auto kind = static_cast<AudioCommandKind>(i);
        const auto tag = audio_command_wire_tag(kind);
        tags.insert(tag);
        const auto* member = envelope->FindFieldByNumber(static_cast<int>(tag));
        ASSERT_NE(member, nullptr) << audio_command_name(kind);
        EXPECT_EQ(member->message_type()->name(), std::string(audio_command_name(kind)) + "Cmd");
        pb::AudioCommandProto message;
        // Marks the member present with every field at its default, so the payload is just its key
        // and a zero length.
        message.GetReflection()->MutableMessage(&message, member);
        const std::string payload = message.SerializeAsString();
        auto converted = decode_audio_command(
            std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
        ASSERT_TRUE(converted) << audio_command_name(kind);
        EXPECT_EQ(converted->kind(), kind) << audio_command_name(kind);
    }
    // A set smaller than the kind count means two kinds share a tag.
    EXPECT_EQ(tags.size(), kAudioCommandKindCount);
}

TEST(AudioWire, EveryEventKindIsTheMemberOfItsTag) {
    const auto* envelope = pb::AudioEventProto::descriptor();
    EXPECT_EQ(static_cast<std::size_t>(envelope->FindOneofByName("event")->field_count()),
              kAudioEventKindCount);
    for (std::size_t i = 0; i < kAudioEventKindCount; ++i) {
        const auto kind = static_cast<AudioEventKind>(i);
        const auto* member =
            envelope->FindFieldByNumber(static_cast<int>(audio_event_wire_tag(kind)));
        ASSERT_NE(member, nullptr) << audio_event_name(kind);
        const std::string name(audio_event_name(kind));
        // Error is the one event whose message is not its name plus "Event". This test neither
        // decodes events nor checks that tags are distinct.
        EXPECT_EQ(member->message_type()->name(),
                  kind == AudioEventKind::Error ? "AudioErrorEvent" : name + "Event");
    }
}

}  // namespace
