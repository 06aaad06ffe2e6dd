// The remote-terminal run: the bundle's cache manifest, and the player
// executable against the scripted game server on the loopback interface.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bundle_writer.hpp"
#include "common/testing/test_paths.hpp"
#include "deveviduvi/content_hash.hpp"
#include "process_runner.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/remote_client/messages.hpp"
#include "vezezavor/remote_client/testing/script_server.hpp"
#include "vezezavor/runtime/cart_bus.hpp"

namespace vezezavor::runtime::testing {
namespace {

namespace fs = std::filesystem;
namespace vp = vozorode_protocol;
using namespace std::chrono_literals;
using remote_client::testing::ScriptServer;
using rorozaduv::bundle_test::BundleWriter;

// Copies the bytes one for one into a string, with no decoding, so encoder output can be compared
// with text or measured by its length.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A 4 by 2 picture, red.
std::string red_png() {
    // Width 4 and height 2 give 8 pixels; each insert below adds 4 bytes of opaque red, so the
    // pixel buffer ends at 32 bytes.
    image_codec::RgbaImage image{4, 2, {}};
    for (int i = 0; i < 8; ++i) image.pixels.insert(image.pixels.end(), {255, 0, 0, 255});
    return text_of(*image_codec::encode_png(image));
}

// Hashes a resource's base64 text as the bus returns it; a name the bus cannot load, or a hash
// that fails, gives an empty string.
std::string deveviduvi_hash(const VodadCartBus& bus, const std::string& name) {
    auto base64 = bus.load_resource_base64(name);
    return base64 ? deveviduvi::compute_hash_base64(*base64).value_or("") : "";
}

// Six files, but gfx/dot.png and sfx/copy.png hold the same bytes, so the manifest built from this
// bundle has five entries.
BundleWriter game_bundle() {
    BundleWriter writer;
    writer.add("main.bas", "PRINT 1\n")
        .add("gfx/dot.png", red_png(), true)
        .add("music/Theme.OGG", "not really ogg")
        .add("fonts/title.ttf", "font bytes")
        .add("sfx/copy.png", red_png())
        .add("README", "notes");
    return writer;
}

// The bundle is read with the test secret it was built with, and 1234 is passed through to the
// last field of every entry.
TEST(CacheManifest, OneEntryPerContentWithItsKind) {
    auto reader = rorozaduv::VodadCartReader::from_bytes_with_secret(
        game_bundle().build([](nlohmann::json& m) { m["version"] = "2.0"; }).bytes,
        rorozaduv::bundle_test::kTestSecret);
    ASSERT_TRUE(reader) << reader.error().display();
    const VodadCartBus bus(std::move(*reader));
    // Iterated as (hash, entry) pairs, so the manifest is keyed by content hash and identical
    // contents share one key.
    const vp::CacheManifest manifest = bus.build_cache_manifest(1234);

    // Re-keyed by name so the comparison below does not depend on hash order.
    std::map<std::string, vp::CacheEntry> by_name;
    for (const auto& [hash, entry] : manifest) {
        EXPECT_EQ(hash, deveviduvi_hash(bus, entry.name));
        by_name[entry.name] = entry;
    }
    // The two pictures are one content: the later file names it.
    const std::map<std::string, vp::CacheEntry> expected = {
        {"main.bas", {"main.bas", "other", 8, 1234}},
        {"music/Theme.OGG", {"music/Theme.OGG", "audio", 14, 1234}},
        {"fonts/title.ttf", {"fonts/title.ttf", "font", 10, 1234}},
        {"sfx/copy.png", {"sfx/copy.png", "image", red_png().size(), 1234}},
        {"README", {"README", "other", 5, 1234}},
    };
    // Sizes are byte counts: "PRINT 1\n" is 8, "not really ogg" 14, "font bytes" 10, "notes" 5;
    // the upper-case OGG extension still counts as audio.
    EXPECT_EQ(by_name, expected);

    // Only the plain name loads; a leading "./", "../" or "/" yields nothing.
    EXPECT_EQ(bus.load_resource_base64("README"), "bm90ZXM=");
    EXPECT_FALSE(bus.load_resource_base64("./README"));
    EXPECT_FALSE(bus.load_resource_base64("../README"));
    EXPECT_FALSE(bus.load_resource_base64("/etc/passwd"));
}

// The cases fix the rules: case is ignored, a bare "png" counts as image, only the last extension
// counts ("a.png.txt"), a dot in a folder name is not an extension ("dir.png/a"), and an empty
// path is other.
TEST(CacheManifest, KindsByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "image"},     {"a.JPG", "image"},     {"b/c.jpeg", "image"}, {"a.gif", "image"},
        {"a.Bmp", "image"},     {"a.wav", "audio"},     {"a.ogg", "audio"},    {"a.mp3", "audio"},
        {"a.ttf", "font"},      {"a.OTF", "font"},      {"a.webp", "other"},   {"png", "image"},
        {"a.png.txt", "other"}, {"dir.png/a", "other"}, {"", "other"},
    };
    // The path is printed on failure to show which case broke.
    for (const auto& [path, kind] : cases) EXPECT_EQ(asset_kind(path), kind) << path;
}

// The test secret as lowercase hex, two digits per byte, the form the player takes from its
// environment.
std::string bundle_secret() {
    std::string secret;
    for (const auto b : rorozaduv::bundle_test::kTestSecret) secret += fmt::format("{:02x}", b);
    return secret;
}

// Each test gets its own scratch folder in `game`, removed with everything in it when the test
// ends.
class RemoteRun : public ::testing::Test {
  protected:
    // EXPECT rather than ASSERT, so a failed start shows the server's error and returns null for
    // the caller to assert on.
    std::unique_ptr<ScriptServer> serve(const std::string& script,
                                        std::vector<std::string> arguments = {}) {
        std::string error;
        auto server = ScriptServer::start(script, std::move(arguments), error);
        EXPECT_TRUE(server) << error;
        return server;
    }

    // Empty standard input, an offscreen video driver and a dummy audio driver, added to the
    // test's own environment; run_process allows the child up to an hour.
    ProcessResult remote(const std::vector<std::string>& args) {
        return run_process(VZ_PLAYER_PATH, args, "",
                           {{"SDL_VIDEODRIVER", "offscreen"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"VEZEZAVOR_BUNDLE_SECRET", bundle_secret()}});
    }

    // Built with the same version hook as the manifest test, so the player reports 2.0 and five
    // hashes.
    fs::path write_bundle() {
        const auto bytes =
            game_bundle().build([](nlohmann::json& m) { m["version"] = "2.0"; }).bytes;
        const fs::path bundle = game.path() / "game.rorozaduv";
        std::ofstream(bundle, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return bundle;
    }

    ScratchDir game;
};

// Non-throwing parsing is not requested, so a log line that is not JSON throws and fails the test.
std::vector<nlohmann::json> parsed(const std::vector<std::string>& log) {
    std::vector<nlohmann::json> out;
    for (const std::string& line : log) out.push_back(nlohmann::json::parse(line));
    return out;
}

// Returns the first binary entry on that channel and id whose flags are 1; the scripts send their
// requests with flags 2. The pointer points into `log`, which must outlive it.
const nlohmann::json* reply(const std::vector<nlohmann::json>& log, int channel, int id) {
    for (const auto& entry : log)
        if (entry.value("kind", "") == "binary" && entry.value("channel", 0) == channel &&
            entry.value("id", -1) == id && entry.value("flags", 0) == 1)
            return &entry;
    return nullptr;
}

// Lowercase, two digits per byte, the same form as the "hex" field of the server log.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

TEST_F(RemoteRun, AScriptedSessionWithABundle) {
    // The script waits for the player's first text, sends a cls before any window (id 1), a frame
    // on channel 3, raw bytes that are no frame, a channel-1 frame whose payload does not decode
    // (id 50), then window, texture, audio and file requests, three texts and a final wait for the
    // reply to id 6.
    const std::string script = R"([
        {"wait": {"kind": "text"}},
        {"gfx": {"cls": {}}, "id": 1, "flags": 2},
        {"frame": {"channel": 3, "payload": "aa0100"}},
        {"raw": "0102"},
        {"frame": {"channel": 1, "flags": 2, "id": 50, "payload": "ff"}},
        {"gfx": {"createWindow": {"width": 320, "height": 240, "title": "remote"}}, "id": 2, "flags": 2},
        {"gfx": {"loadTexture": {"name": "gfx/dot.png"}}, "id": 3, "flags": 2},
        {"gfx": {"loadTexture": {"name": "../gfx/dot.png"}}, "id": 4, "flags": 2},
        {"gfx": {"cls": {}}, "id": 7, "flags": 2},
        {"audio": {"queryMmlPlaying": {}}, "id": 5, "flags": 2},
        {"audio": {"loadWav": {"path": "/etc/hostname", "name": "host"}}, "id": 6, "flags": 2},
        {"text": "{\"type\":\"net_joined\",\"room\":\"r\\u001b1\"}"},
        {"text": "{\"note\":\n\t1}"},
        {"text": "not json"},
        {"wait": {"kind": "binary", "channel": 2, "id": 6}},
        {"text": "{\"type\":\"net_room_full\"}"},
        {"sleep": 5}
    ])";
    auto server = serve(script);
    ASSERT_TRUE(server);
    const fs::path bundle = write_bundle();
    // The token goes in as an argument; the assertions below check that standard error never shows
    // it.
    const ProcessResult r = remote({"--remote", server->url(), "--token", "s3cret", "--name", "ann",
                                    bundle.string(), "--window-size", "640x480"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    // Fragments searched for in this order; text may lie between them, such as the cart's name
    // before " (2.0)".
    const std::string expected_lines[] = {
        "[remote] Loaded VodadCart: ",
        " (2.0)\n",
        "[remote] Connecting to server: " + server->url() + "\n",
        "[remote] Connecting to " + server->url() + "/?token=***&name=ann...\n",
        "[remote] Connected to server\n[remote] Connected to server\n",
        "[remote] Sending cache manifest with 5 resource hashes\n",
        "[remote] Dropped a server message: a frame on the reserved channel 3\n",
        "[remote] Dropped a server message: not a frame",
        "[remote] Dropped a server message: a graphics command that does not decode",
        "[remote] Creating WgpuRenderer...\n",
        "[remote] Joined room: {\"room\":\"r\\u001b1\",\"type\":\"net_joined\"}\n",
        "[remote] Server message: {\"note\":\\n\\t1}\n",
        "[remote] Server room is full\n",
    };
    // `at` moves past each match, so the order is enforced and no text matches twice.
    std::size_t at = 0;
    for (const std::string& line : expected_lines) {
        const std::size_t found = r.err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << r.err;
        at = found + line.size();
    }
    // A text that is not JSON is dropped without echoing its content.
    EXPECT_EQ(r.err.find("not json"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Server disconnected"), std::string::npos) << r.err;

    // Waits up to 10 seconds for the server to log a "closed" entry.
    const auto log = parsed(server->wait_for(
        [](const auto& lines) { return remote_client::testing::log_has(lines, "closed"); }, 10s));
    ASSERT_FALSE(log.empty());
    // The server sees the real token in the path, while the player's own output masks it as ***.
    EXPECT_EQ(log[0]["path"], "/?token=s3cret&name=ann");
    // The player's first text is the ready message, carrying the cart version and the five-entry
    // manifest.
    const auto ready = nlohmann::json::parse(log[1]["text"].get<std::string>());
    EXPECT_EQ(ready["type"], "ready");
    EXPECT_EQ(ready["cart_version"], "2.0");
    EXPECT_EQ(ready["cache_manifest"].size(), 5u);

    // Before any window: the exact error reply.
    const auto* early = reply(log, 1, 1);
    ASSERT_TRUE(early);
    vp::gfx_event::Error not_yet;
    not_yet.message = "Graphics engine not initialized";
    // The reply to the cls sent before any window must equal, byte for byte, the error frame built
    // for id 1.
    EXPECT_EQ((*early)["hex"], hex(remote_client::gfx_response_frame(vp::GfxEvent(not_yet), 1)));
    const auto* window = reply(log, 1, 2);
    ASSERT_TRUE(window);
    // The width comes from createWindow's 320, not from --window-size 640x480.
    EXPECT_EQ((*window)["event"]["ready"]["width"], 320);
    // Filled from the bundle: the picture's own size comes back.
    const auto* loaded = reply(log, 1, 3);
    ASSERT_TRUE(loaded);
    // 4 by 2 is the size of red_png's picture.
    EXPECT_EQ((*loaded)["event"]["resourceLoaded"]["width"], 4) << *loaded;
    EXPECT_EQ((*loaded)["event"]["resourceLoaded"]["height"], 2) << *loaded;
    const auto* outside = reply(log, 1, 4);
    ASSERT_TRUE(outside);
    EXPECT_TRUE((*outside)["event"].contains("error")) << *outside;
    // The frame whose payload does not decode gets no reply at all.
    EXPECT_FALSE(reply(log, 1, 50));
    // A request the engine has no answer for still gets one.
    const auto* unanswered = reply(log, 1, 7);
    ASSERT_TRUE(unanswered);
    EXPECT_EQ((*unanswered)["event"]["error"]["message"], "No response from graphics engine");
    const auto* audio = reply(log, 2, 5);
    ASSERT_TRUE(audio);
    EXPECT_TRUE((*audio)["event"].contains("mmlPlayingState")) << *audio;
    // The script waited for this reply before sending net_room_full, so the file request was
    // handled before the room was reported full.
    const auto* host_file = reply(log, 2, 6);
    ASSERT_TRUE(host_file);
    EXPECT_EQ((*host_file)["event"]["soundLoadError"]["message"],
              "the file is not in the game's bundle");
}

// Whatever controls a server's text holds, the lines that show it hold
// none: on every path, each control is shown as an escape.
TEST_F(RemoteRun, AServersTextCannotDriveTheTerminal) {
    // The literal is split after \x9B because a hex escape would otherwise take the following "1"
    // as another hex digit.
    const std::string controls =
        "\x1b[2J\r\n\x07\x7f\xC2\x9B"
        "1\xC2\x85";
    const std::string shown = R"(\u001b[2J\r\n\u0007\u{7f}\u{9b}1\u{85})";
    // Three message types, each shown through its own line prefix.
    const nlohmann::json texts[] = {
        {{"type", "net_joined"}, {"room", controls}},
        {{"type", "chat"}, {"says", controls}},
        {{"type", "net_error"}, {"reason", controls}},
    };
    nlohmann::json script = nlohmann::json::array({{{"wait", {{"kind", "text"}}}}});
    for (const nlohmann::json& text : texts) script.push_back({{"text", text.dump()}});
    script.push_back({{"sleep", 5}});
    auto server = serve(script.dump());
    ASSERT_TRUE(server);
    // A plain game folder is given here instead of a bundle.
    const ProcessResult r = remote({"--remote", server->url(), game.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : {
             R"([remote] Joined room: {"room":")" + shown +
                 R"(","type":"net_joined"})"
                 "\n",
             R"([remote] Server message: {"says":")" + shown +
                 R"(","type":"chat"})"
                 "\n",
             R"([remote] Server error: {"reason":")" + shown +
                 R"(","type":"net_error"})"
                 "\n",
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // Any C0 control other than newline, DEL, or 0xC2 followed by 0x80 to 0x9F (a UTF-8 C1
    // character) fails; 0xC2 0xA9 would pass.
    for (std::size_t i = 0; i < r.err.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.err[i]);
        const bool c1 =
            c == 0xC2 && i + 1 < r.err.size() && static_cast<unsigned char>(r.err[i + 1]) <= 0x9F;
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F || c1) << "byte " << i << ":\n" << r.err;
    }
}

TEST_F(RemoteRun, TheEndOfTheConnectionIsToldOnce) {
    // One script ends the connection with "close", the other with "drop"; each must produce the
    // same single message.
    for (const char* end : {R"({"close": true})", R"({"drop": true})"}) {
        auto server = serve(std::string(R"([{"wait": {"kind": "text"}}, )") + end + "]");
        ASSERT_TRUE(server);
        const ProcessResult r = remote({"--remote", server->url(), game.path().string()});
        EXPECT_EQ(r.status, 0) << end << r.err;
        // A folder gives no resource cache, unlike a bundle.
        EXPECT_NE(r.err.find("[remote] Using game folder \"" + game.path().string() +
                             "\" (no VodadCart resource cache)\n"),
                  std::string::npos)
            << r.err;
        const std::size_t first = r.err.find("[remote] Server disconnected\n");
        EXPECT_NE(first, std::string::npos) << end << r.err;
        // "[remote] " is 9 characters, so searching from first + 10 starts inside the first
        // message and finds only a second one.
        EXPECT_EQ(r.err.find("Server disconnected", first + 10), std::string::npos) << end << r.err;
        const auto log = parsed(server->log());
        ASSERT_GE(log.size(), 2u);
        // Without a bundle, the ready message carries none of its three optional parts.
        EXPECT_EQ(log[1]["text"],
                  remote_client::ready_message(std::nullopt, std::nullopt, std::nullopt));
    }
}

// Unlike reply, lines that do not parse are skipped rather than thrown on, and any channel
// matches.
bool has_reply(const std::vector<std::string>& log, int id) {
    for (const std::string& line : log) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("kind", "") == "binary" &&
            entry.value("id", -1) == id && entry.value("flags", 0) == 1)
            return true;
    }
    return false;
}

// SIGTERM and SIGINT end the run within a moment whatever the server does,
// with or without a window, and with the status a local run gives.
TEST_F(RemoteRun, ASignalEndsTheRunPromptly) {
    const std::string connected = R"({"wait": {"kind": "text"}}, )";
    const struct {
        const char* what;
        std::string script;
        int signal;
        bool window;
    } cases[] = {
        {"a silent server", "[" + connected + R"({"sleep": 120}])", SIGTERM, false},
        {"a flood before any window",
         "[" + connected + R"({"flood": {"cls": {}}, "count": 100000000}])", SIGTERM, false},
        {"a flood on the audio channel",
         "[" + connected +
             R"({"flood_frame": {"channel": 2, "payload": "ff"}, "count": 100000000}])",
         SIGINT, false},
        {"a window",
         "[" + connected +
             R"({"gfx": {"createWindow": {"width": 64, "height": 48}}, "id": 1, "flags": 2},
                 {"sleep": 120}])",
         SIGTERM, true},
    };
    for (const auto& c : cases) {
        auto server = serve(c.script);
        ASSERT_TRUE(server);
        // Kept as a ChildProcess so it can be signalled while it runs; no bundle secret is needed
        // for a folder.
        ChildProcess player(VZ_PLAYER_PATH, {"--remote", server->url(), game.path().string()}, "",
                            {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(player.started());
        // Waits up to 60 seconds for the window's reply or, without a window, for the player's
        // first text, so the signal arrives once the session is under way.
        const auto log = server->wait_for(
            [&c](const std::vector<std::string>& lines) {
                return c.window ? has_reply(lines, 1)
                                : remote_client::testing::log_has(lines, R"("kind": "text")");
            },
            60s);
        // The returned log is checked again, so a wait that timed out fails here with the player's
        // standard error so far.
        ASSERT_TRUE(c.window ? has_reply(log, 1)
                             : remote_client::testing::log_has(log, R"("kind": "text")"))
            << c.what << "\n"
            << player.err_so_far();
        player.signal(c.signal);
        // Each server goes on for minutes: a player that did not heed the
        // signal is still running when the wait gives up, and is killed.
        const ProcessResult r = player.finish(60s);
        // A player killed by a signal would also give 128 plus the signal, so `exited` tells a
        // clean exit apart; SIGTERM, 15, must give status 143.
        EXPECT_TRUE(r.exited) << c.what << "\n" << r.err;
        EXPECT_EQ(r.status, 128 + c.signal) << c.what << "\n" << r.err;
    }
}

TEST_F(RemoteRun, StartUpFailures) {
    // This server never answers the handshake.
    auto silent = serve("[]", {"--silent"});
    ASSERT_TRUE(silent);
    game.write("broken.rorozaduv", "not a bundle");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::string missing = (game.path() / "missing").string();
    const std::string broken = (game.path() / "broken.rorozaduv").string();
    // Port 1 on the loopback interface is expected to refuse; the second case puts a token both in
    // the URL and in --token.
    const Case cases[] = {
        {{"--remote", "ws://127.0.0.1:1", missing},
         {"Error: \"" + missing + "\" is not a directory or quasocart file\n"}},
        {{"--remote", "ws://127.0.0.1:1/?token=inurl", "--token", "s3cret", broken},
         {"[remote] Warning: Failed to open VodadCart \"" + broken + "\": ",
          "[remote] Continuing without local resource cache\n",
          "[remote] Connecting to server: ws://127.0.0.1:1/?token=***\n",
          "Error: Failed to connect to server: WebSocket connection failed: "}},
        // A server that never answers the handshake.
        {{"--remote", silent->url(), game.path().string()},
         {"Error: Failed to connect to server: WebSocket connection failed: "}},
    };
    for (const Case& c : cases) {
        const ProcessResult r = remote(c.args);
        // Every start-up failure ends with status 1.
        EXPECT_EQ(r.status, 1) << r.err;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = r.err.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << r.err;
            // `at` moves only on a match, so later lines are still checked after a miss.
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        // The token given in the URL is masked like the one given by --token.
        EXPECT_EQ(r.err.find("inurl"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vezezavor::runtime::testing
