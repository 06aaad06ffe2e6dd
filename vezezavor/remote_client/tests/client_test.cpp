// The client against the scripted game server on the loopback interface.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/testing/eventually.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"
#include "vezezavor/remote_client/messages.hpp"
#include "vezezavor/remote_client/remote_client.hpp"
#include "vezezavor/remote_client/testing/script_server.hpp"

namespace vezezavor::remote_client {
namespace {

using namespace std::chrono_literals;
using testing::ScriptServer;
namespace vp = vozorode_protocol;
namespace ap = vaduvozovi_protocol;

// EXPECT rather than ASSERT lets this return the null server; the caller's ASSERT_TRUE(server)
// then ends the test with the reason already shown.
std::unique_ptr<ScriptServer> start(const std::string& script,
                                    std::vector<std::string> arguments = {}) {
    std::string error;
    auto server = ScriptServer::start(script, std::move(arguments), error);
    EXPECT_TRUE(server) << error;
    return server;
}

// Takes commands until `count` have come or `limit` has passed.
std::vector<RemoteCommand> receive(const RemoteClient& client, std::size_t count,
                                   std::chrono::milliseconds limit = 20s) {
    std::vector<RemoteCommand> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls try_recv and sleeps 1 ms when nothing is ready; it can return fewer than count, so
    // callers check the size.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (auto command = client.try_recv()) {
            got.push_back(std::move(*command));
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return got;
}

// Throws when a log line is not JSON, which fails the test.
std::vector<nlohmann::json> parsed(const std::vector<std::string>& log) {
    std::vector<nlohmann::json> out;
    for (const std::string& line : log) out.push_back(nlohmann::json::parse(line));
    return out;
}

bool closed(const std::vector<std::string>& log) {
    return testing::log_has(log, R"("kind": "closed")");
}

// The server waits for the ready text, then sends a text that is not JSON, a ping, a graphics
// frame (id 5, flags 3), a frame on channel 3, raw bytes that are not a frame and an audio frame
// (id 9, flags 2), waits for the graphics reply and closes. Only the text, Gfx and Audio commands
// reach the host; the two bad frames are logged as dropped.
TEST(RemoteClient, ASessionBothWays) {
    const std::string script = R"([
        {"wait": {"kind": "text"}},
        {"text": "not json {"},
        {"ping": true},
        {"gfx": {"cls": {}}, "id": 5, "flags": 3},
        {"frame": {"channel": 3, "payload": "aa0100"}},
        {"raw": "0102"},
        {"audio": {"beep": {}}, "id": 9, "flags": 2},
        {"wait": {"kind": "binary", "channel": 1, "id": 5}},
        {"close": true}
    ])";
    auto server = start(script);
    ASSERT_TRUE(server);
    ::testing::internal::CaptureStderr();
    // The name holds "&token=", which must come out percent-encoded so it cannot add a second
    // token item to the query.
    auto client = RemoteClient::connect(server->url(), "s3cret", "a&token=x");
    ASSERT_TRUE(client) << client.error();
    client->send_ready(std::nullopt, std::nullopt, std::nullopt);

    std::vector<RemoteCommand> got = receive(*client, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::get<remote_command::Text>(got[0]).text, "not json {");
    const auto& cls = std::get<remote_command::Gfx>(got[1]);
    EXPECT_TRUE(cls.command.get_if<vp::ClsCmd>());
    EXPECT_EQ(cls.request_id, 5u);
    EXPECT_TRUE(cls.expects_response);
    const auto& beep = std::get<remote_command::Audio>(got[2]);
    EXPECT_EQ(beep.request_id, 9u);
    EXPECT_TRUE(beep.expects_response);
    // The server closes once it has the reply.
    client->send_gfx_response(vp::GfxEvent(vp::gfx_event::Ack{}), cls.request_id);
    // at(0) throws when nothing arrives, so a missing Disconnected fails the test rather than
    // reading past the end.
    got.push_back(receive(*client, 1).at(0));
    EXPECT_TRUE(std::holds_alternative<remote_command::Disconnected>(got.back()));
    std::this_thread::sleep_for(50ms);
    // After Disconnected, no further command is queued.
    EXPECT_FALSE(client->try_recv());
    // Sending after the end is dropped without a word.
    client->send_gfx_event(vp::GfxEvent(vp::gfx_event::Ack{}));
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The logged line ends the redacted URL with "...".
    const std::string shown = server->url() + "/?token=***&name=a%26token%3Dx...";
    EXPECT_NE(err.find("[remote] Connecting to " + shown + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[remote] Connected to server\n"), std::string::npos) << err;
    // The token must appear nowhere in the captured output.
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    EXPECT_NE(err.find("[remote] Dropped a server message: a frame on the reserved channel 3"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[remote] Dropped a server message: not a frame"), std::string::npos) << err;

    // Server log entries: 0 is the connection with its path, 1 is the ready text and 2 is the
    // reply frame, whose flags 1 mark a reply.
    const auto log = parsed(server->wait_for(closed, 10s));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0]["path"], "/?token=s3cret&name=a%26token%3Dx");
    // The server must receive exactly the text ready_message produces.
    EXPECT_EQ(log[1]["text"], ready_message(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(log[2]["channel"], 1);
    EXPECT_EQ(log[2]["flags"], 1);
    EXPECT_EQ(log[2]["id"], 5);
    EXPECT_TRUE(log[2]["event"].contains("ack")) << log[2];
}

TEST(RemoteClient, LettingTheClientGoClosesTheConnection) {
    auto server = start("[]");
    ASSERT_TRUE(server);
    {
        auto client = RemoteClient::connect(server->url(), std::nullopt, std::nullopt);
        ASSERT_TRUE(client) << client.error();
        for (int i = 0; i < 50; ++i)
            client->send_gfx_event(vp::GfxEvent(vp::gfx_event::KeyDown{.key = "A"}));
        client->send_ready(std::nullopt, std::nullopt, std::nullopt);
    }
    // Everything queued before the release still goes out, in order.
    const auto log = parsed(server->wait_for(closed, 10s));
    // The log holds 1 connection entry, 50 key events, 1 ready text and 1 closed entry, so log[50]
    // is the last key event and the ready text comes after all of them.
    ASSERT_EQ(log.size(), 1u + 50u + 1u + 1u);
    EXPECT_EQ(log[50]["event"]["keyDown"]["key"], "A");
    EXPECT_EQ(log[51]["kind"], "text");
    EXPECT_EQ(log[52]["kind"], "closed");
}

// With room for 10 waiting commands, the client stalls the flood rather than dropping any: the
// first drain takes at most 11 commands, and the other 2000 - waiting still all arrive.
TEST(RemoteClient, AFloodingServerWaitsForTheHostAndLosesNothing) {
    auto server = start(R"([{"flood": {"cls": {}}, "count": 2000}])");
    ASSERT_TRUE(server);
    ConnectOptions options;
    options.max_waiting_commands = 10;
    auto client = RemoteClient::connect(server->url(), std::nullopt, std::nullopt, options);
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(common::testing::eventually([&] { return client->waiting() >= 10; }));
    std::size_t waiting = 0;
    while (client->try_recv()) ++waiting;
    EXPECT_LE(waiting, 11u);
    EXPECT_EQ(receive(*client, 2000 - waiting).size(), 2000 - waiting);
}

// The client's threads by their names, as the system lists this process's.
int client_threads() {
    // Reads each thread's name from Linux's /proc/self/task/<id>/comm.
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "remote-client" || name == "remote-forward") ++found;
    }
    return found;
}

// However busy the server keeps the connection, letting the client go
// leaves none of its threads running: none may outlive the run.
TEST(RemoteClient, LettingTheClientGoWhileTheServerFloodsEndsItsThreads) {
    // A million commands keep the server sending while the client is let go with a full queue.
    auto server = start(R"([{"flood": {"cls": {}}, "count": 1000000}])");
    ASSERT_TRUE(server);
    ConnectOptions options;
    options.max_waiting_commands = 10;
    {
        auto client = RemoteClient::connect(server->url(), std::nullopt, std::nullopt, options);
        ASSERT_TRUE(client) << client.error();
        ASSERT_EQ(receive(*client, 100).size(), 100u);
        client->send_gfx_event(vp::GfxEvent(vp::gfx_event::KeyDown{.key = "A"}));
        // At least two named client threads run while connected, and none may remain once the
        // client is destroyed.
        EXPECT_GE(client_threads(), 2);
    }
    EXPECT_EQ(client_threads(), 0);
}

TEST(RemoteClient, AnOversizedMessageIsDroppedAndTheConnectionGoesOn) {
    // A 300000-byte message against a 1000-byte limit is dropped; the text after it is still
    // delivered, and the close then gives Disconnected.
    auto server = start(R"([{"big": 300000}, {"text": "after"}, {"close": true}])");
    ASSERT_TRUE(server);
    ConnectOptions options;
    options.max_message_bytes = 1000;
    ::testing::internal::CaptureStderr();
    auto client = RemoteClient::connect(server->url(), std::nullopt, std::nullopt, options);
    ASSERT_TRUE(client) << client.error();
    auto got = receive(*client, 2);
    // The pause gives any stray command time to arrive before the next try_recv checks that there
    // is none.
    std::this_thread::sleep_for(50ms);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<remote_command::Text>(got[0]).text, "after");
    EXPECT_TRUE(std::holds_alternative<remote_command::Disconnected>(got[1]));
    EXPECT_FALSE(client->try_recv());
    EXPECT_NE(err.find("[remote] Dropped a server message: a message of 300000 bytes, over the "
                       "limit of 1000\n"),
              std::string::npos)
        << err;
}

TEST(RemoteClient, ConnectionFailures) {
    // A server that accepts and never answers the handshake.
    auto silent = start("[]", {"--silent"});
    ASSERT_TRUE(silent);
    ConnectOptions quick;
    // With a 300 ms handshake timeout, connecting to a server that never answers must fail well
    // within 5 s.
    quick.handshake_timeout = 300ms;
    const auto before = std::chrono::steady_clock::now();
    auto client = RemoteClient::connect(silent->url(), "s3cret", std::nullopt, quick);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().starts_with("WebSocket connection failed: ")) << client.error();

    // A non-WebSocket scheme or a missing scheme is refused as an invalid URL; port 1 on loopback
    // gives some other connection error, and the token must never appear in any error.
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:1/", "WebSocket connection failed: invalid URL"},
        {"127.0.0.1:1", "WebSocket connection failed: invalid URL"},
        {"ws://127.0.0.1:1/", "WebSocket connection failed: "},
    };
    for (const auto& [url, start] : cases) {
        auto failed = RemoteClient::connect(url, "s3cret", std::nullopt);
        ASSERT_FALSE(failed) << url;
        EXPECT_TRUE(failed.error().starts_with(start)) << failed.error();
        EXPECT_EQ(failed.error().find("s3cret"), std::string::npos) << failed.error();
    }
}

TEST(RemoteClient, WssChecksTheServersCertificate) {
    // The server's certificate comes from the openssl tool; an empty path means none was made.
    iap_client::testing::TestCertificate certificate;
    ASSERT_FALSE(certificate.certificate.empty()) << "the openssl tool made no certificate";
    auto server =
        start(R"([{"text": "hi"}, {"sleep": 5}])",
              {"--cert", certificate.certificate.string(), "--key", certificate.key.string()});
    ASSERT_TRUE(server);
    // Not signed by an authority the system trusts.
    auto refused = RemoteClient::connect(server->url(true), std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

    // Trusted, it carries the session.
    ::setenv("SSL_CERT_FILE", certificate.certificate.c_str(), 1);
    auto client = RemoteClient::connect(server->url(true), std::nullopt, std::nullopt);
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(client) << client.error();
    // The script sends "hi" and then sleeps 5 s, keeping the connection open while the text is
    // read.
    auto got = receive(*client, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<remote_command::Text>(got[0]).text, "hi");
}

}  // namespace
}  // namespace vezezavor::remote_client
