// Our side of the interoperability test (interop_test.py), which drives it
// with another protocol-buffers implementation:
//   probe commands   reads "name hex" lines of AudioCommandProto payloads that
//                    the other side encoded, converts each and prints "ok name"
//                    or "FAIL name: why" against the expected command below
//   probe events     prints "name hex" for each event below, for the other
//                    side to decode and check

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/testing/hex.hpp"
#include "vaduvozovi_protocol/conversions.hpp"

namespace {

using namespace vaduvozovi_protocol;

std::map<std::string, AudioCommand> expected_commands() {
    return {
        {"play_wav", AudioCommand::PlayWav{"boom", true, 0.5f, -1.0f, 0.0f}},
        {"play_mp3", AudioCommand::PlayMp3{"m", false, 0.0f, {1.5f, 3.0f}}},
        {"stop_every_wav", AudioCommand::StopWav{std::nullopt}},
        {"stop_one_wav", AudioCommand::StopWav{""}},
        {"load_data", AudioCommand::LoadAudioData{"s", "AAAA", 0, "h"}},
        {"note", AudioCommand::PlayNote{"C4", 0.75f, 3, 250, 44}},
        {"sound", AudioCommand::PlaySound{440.0, 18.2}},
        {"fade", AudioCommand::FadeMusic{"s", "in", 2.0f}},
        {"beep", AudioCommand::Beep{}},
        {"bank", AudioCommand::LoadInstrumentBank{"{\"a\": \"\xC3\xA9\"}"}},
    };
}

std::map<std::string, AudioEvent> events() {
    return {
        {"ready", AudioEvent::Ready{}},
        {"position", AudioEvent::MusicPosition{300}},
        {"cue", AudioEvent::Mp3Cue{"a", 1.5f}},
        {"load_error", AudioEvent::SoundLoadError{"a", "b"}},
        {"cache_miss", AudioEvent::CacheMiss{"h"}},
        {"playing", AudioEvent::PlayingState{"x", true}},
        {"length", AudioEvent::MusicLength{"song", 4000000000u}},
    };
}

std::string compact_hex(const std::vector<std::uint8_t>& bytes) {
    std::string hex = common::testing::to_hex(bytes);
    std::erase(hex, ' ');
    return hex.empty() ? "-" : hex;
}

int check_commands() {
    const auto expected = expected_commands();
    std::string name;
    std::string hex;
    int failed = 0;
    while (std::cin >> name >> hex) {
        if (hex == "-") hex.clear();
        auto command = decode_audio_command(common::testing::from_hex(hex));
        auto want = expected.find(name);
        if (want == expected.end()) {
            std::cout << "FAIL " << name << ": no expected command\n";
        } else if (!command) {
            std::cout << "FAIL " << name << ": " << command.error().text() << "\n";
        } else if (!(*command == want->second)) {
            std::cout << "FAIL " << name << ": converted to a different " << *command << "\n";
        } else {
            std::cout << "ok " << name << "\n";
            continue;
        }
        ++failed;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "commands") return check_commands();
    if (mode == "events") {
        for (const auto& [name, event] : events())
            std::cout << name << " " << compact_hex(encode_audio_event(event)) << "\n";
        return 0;
    }
    std::cerr << "usage: probe commands|events\n";
    return 2;
}
