// libFuzzer target for the sound texts a game supplies: music banks,
// instrument files and MML.
//
// Input: one mode byte, then the text. Mode 0: a music bank; 1: an
// instrument file; otherwise MML, parsed in two calls split at the middle
// so that the state carried between calls is exercised too.

#include <cstdint>
#include <string_view>

#include "vaduvozovi/instrument_bank.hpp"
#include "vaduvozovi/instrument_types.hpp"
#include "vaduvozovi/mml.hpp"
#include "vaduvozovi/music_manager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vaduvozovi;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            MusicManager manager(make_shared_instrument_bank());
            (void)manager.load_bank(text);
            break;
        }
        case 1:
            (void)parse_instrument_json(text);
            break;
        default: {
            MmlParser parser;
            auto events = parser.parse(text.substr(0, text.size() / 2));
            auto more = parser.parse(text.substr(text.size() / 2));
            events.insert(events.end(), more.begin(), more.end());
            (void)total_duration_ms(events);
            break;
        }
    }
    return 0;
}
