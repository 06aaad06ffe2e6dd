// The purchase client against the loopback purchase server of the tests.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::iap_client {
namespace {

using namespace std::chrono_literals;
namespace sys = system_service;
namespace store = vezezavor::purchase;

// Upper bound for every wait in this file; each wait returns as soon as its condition holds, so
// the bound only matters when a test fails.
constexpr auto kLimit = 20s;

// Each test gets a cleared purchase store and its own server. Events the client delivers are
// appended to `heard` under `mutex`, which the test thread also takes when reading them.
class IapClientLoopback : public ::testing::Test {
  protected:
    // The store is cleared before the server starts so state from another test cannot leak in. The
    // ASSERT stops the test when the server did not start, printing the reason start() gave.
    void SetUp() override {
        reset();
        std::string error;
        server = testing::LoopbackServer::start(arguments(), error);
        ASSERT_TRUE(server) << error;
    }
    // The client goes first so its callback, which captures this, stops running and it stops
    // talking to the server before that server is killed; the process-wide store is cleared last.
    void TearDown() override {
        client.reset();
        server.reset();
        reset();
    }
    // Subclasses override this to start the server with other flags; by default it reports gem and
    // coin as restored, which the restore test expects back.
    virtual std::vector<std::string> arguments() { return {"--restored", "gem,coin"}; }
    static void reset() {
        store::set_purchase_items({});
        store::set_purchase_available(false);
        store::clear_login_state();
    }

    // Assigning to `client` destroys any client connected before.
    void connect(const std::string& endpoint) {
        client = spawn_iap_client(endpoint, [this](sys::SystemEvent event) {
            std::lock_guard lock(mutex);
            heard.push_back(std::move(event));
        });
    }
    // The events the program's queue got once there are `count` of them.
    std::vector<sys::SystemEvent> wait_for_events(std::size_t count) {
        // The lock is held only to check and copy, so the callback is never blocked during the
        // sleep. After the deadline it returns whatever was heard, possibly fewer than count.
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (heard.size() >= count) return heard;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex);
        return heard;
    }
    // Polls every 5 ms and needs a connected client; it reports whether the state was reached in
    // time.
    bool wait_for_state(ConnectionState state) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (client->state() != state && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return client->state() == state;
    }
    // Flags in the store's item order, which follows the product list, so {true, false} means the
    // first product is bought and the second is not.
    static std::vector<bool> purchased() {
        std::vector<bool> flags;
        for (std::size_t i = 0; i < store::purchase_item_count(); ++i)
            flags.push_back(store::get_purchase_item(i)->purchased);
        return flags;
    }

    std::unique_ptr<testing::LoopbackServer> server;
    std::unique_ptr<IapClient> client;
    std::mutex mutex;
    std::vector<sys::SystemEvent> heard;
};

// The product list the server sends first; tests expect it as the first event.
const std::vector<store::PurchaseItem> kProducts = {{"gem", "Gem", "Shiny gem", "$0.99", false},
                                                    {"coin", "Coin", "", "$0.10", false}};

// stdout and stderr are captured so the exact log lines can be checked at the end.
TEST_F(IapClientLoopback, AConfirmedPurchaseOpensTheCheckoutAndMarksTheItem) {
    testing::FakeOpener opener;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    connect(server->endpoint());
    // Queued before the connection is up, sent once it is.
    ASSERT_TRUE(client->send(iap_command::Purchase{"gem"}));
    // Two events: the product list, then the result of the one purchase.
    const auto events = wait_for_events(2);
    EXPECT_EQ(events, (std::vector<sys::SystemEvent>{
                          sys::SystemEvent::ProductsLoaded{kProducts},
                          sys::SystemEvent::PurchaseResult{"gem", true, std::nullopt}}))
        << "the greeting text and the frame on another channel change nothing";
    // The opener must be called once, with the checkout address as its only argument.
    EXPECT_EQ(opener.wait_for_calls(1, kLimit),
              (std::vector<std::vector<std::string>>{{"https://shop.example/checkout?item=gem"}}));
    EXPECT_TRUE(store::is_purchase_available());
    EXPECT_EQ(purchased(), (std::vector<bool>{true, false}));
    // Two reports, the product list and then the purchase result, and the second must equal the
    // report made from that event.
    const auto reports = client->take_reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], ClientReport(events[1]));
    EXPECT_EQ(client->state(), ConnectionState::Connected);
    // Destroying the client before reading stdout means nothing more can be written after the
    // captured text is taken.
    client.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[IAP] Connected to " + server->endpoint() + "\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Four purchases, each meant to get a different answer from the server. The two last succeed but
// are not in the product list, so they mark nothing, and their checkout pages are refused, hence
// two refusal lines.
TEST_F(IapClientLoopback, RefusalsAndUnsafeCheckoutPagesMarkOrOpenNothingWrong) {
    testing::FakeOpener opener;
    ::testing::internal::CaptureStderr();
    connect(server->endpoint());
    for (const char* id : {"coal", "vip", "js", "dash"})
        ASSERT_TRUE(client->send(iap_command::Purchase{id}));
    // Five events: the product list plus one per purchase.
    const auto events = wait_for_events(5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(events, (std::vector<sys::SystemEvent>{
                          sys::SystemEvent::ProductsLoaded{kProducts},
                          sys::SystemEvent::PurchaseResult{"coal", false, "Card declined"},
                          sys::SystemEvent::LoginRequired{"vip"},
                          sys::SystemEvent::PurchaseResult{"js", true, std::nullopt},
                          sys::SystemEvent::PurchaseResult{"dash", true, std::nullopt}}));
    EXPECT_EQ(purchased(), (std::vector<bool>{false, false}));
    // No call is expected, so there is nothing to wait for; the pause gives a wrongly started
    // opener time to write its record before calls() is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(opener.calls().empty()) << "a javascript: or -x page is never opened";
    const std::string refused =
        "[IAP] Checkout page not opened: only http:// and https:// addresses are opened\n";
    EXPECT_EQ(err, refused + refused);
}

// Restore, then a failed and a successful login, then logout, each answered by the server in turn.
TEST_F(IapClientLoopback, RestoreLoginAndLogoutGoThroughTheServer) {
    connect(server->endpoint());
    ASSERT_TRUE(client->send(iap_command::Restore{}));
    ASSERT_TRUE(client->send(iap_command::Login{std::nullopt, "ann", "wrong"}));
    ASSERT_TRUE(client->send(iap_command::Login{std::nullopt, "ann", "s3cret"}));
    const auto events = wait_for_events(4);
    EXPECT_EQ(events, (std::vector<sys::SystemEvent>{
                          sys::SystemEvent::ProductsLoaded{kProducts},
                          sys::SystemEvent::RestoreResult{{"gem", "coin"}, true, std::nullopt},
                          sys::SystemEvent::LoginResult{false, std::nullopt, "Wrong password"},
                          sys::SystemEvent::LoginResult{true, "ann", std::nullopt}}));
    // The successful restore marks both products as bought.
    EXPECT_EQ(purchased(), (std::vector<bool>{true, true}));
    EXPECT_EQ(store::get_username(), "ann");
    ASSERT_TRUE(client->send(iap_command::Logout{}));
    // wait_for_events returns all five events heard so far; the last must be the logout.
    EXPECT_EQ(wait_for_events(5).back(), sys::SystemEvent(sys::SystemEvent::LogoutResult{true}));
    EXPECT_FALSE(store::is_logged_in());
    // The server logs one line per command; a login line carries the user name but not the
    // password.
    EXPECT_EQ(server->wait_for_received(4, kLimit),
              (std::vector<std::string>{"restore", "login ann", "login ann", "logout"}));
}

// The purchase id drop makes the server close the connection.
TEST_F(IapClientLoopback, AServerThatClosesEndsTheClient) {
    ::testing::internal::CaptureStdout();
    connect(server->endpoint());
    ASSERT_TRUE(client->send(iap_command::Purchase{"drop"}));
    ASSERT_TRUE(wait_for_state(ConnectionState::Ended));
    // Once the state is Ended, send refuses new commands.
    EXPECT_FALSE(client->send(iap_command::Purchase{"gem"}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[IAP] Connected to " + server->endpoint() + "\n[IAP] Server closed connection\n");
    EXPECT_EQ(purchased(), (std::vector<bool>{false, false}));
}

TEST_F(IapClientLoopback, AConnectionThatCannotBeMadeSaysSoOnce) {
    // A plain server does not speak TLS; nothing listens on port 1.
    for (const std::string& endpoint :
         {std::string("ws://127.0.0.1:1/iap"), server->endpoint(true), std::string("http://x/")}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        connect(endpoint);
        ASSERT_TRUE(wait_for_state(ConnectionState::Ended)) << endpoint;
        EXPECT_FALSE(client->send(iap_command::Purchase{"gem"}));
        // The client is destroyed before the captures are read so its whole output is included.
        client.reset();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << endpoint;
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string prefix = "[IAP] Client error: Failed to connect to IAP server: ";
        // rfind from position 0 finding the prefix at 0 means the text starts with it.
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// The server sends kFlood refusals after the product list; three times the cap makes the client
// hit it several times.
class IapClientFlood : public IapClientLoopback {
  protected:
    std::vector<std::string> arguments() override { return {"--flood", std::to_string(kFlood)}; }
    static constexpr std::size_t kFlood = 3 * kMaxWaitingReports;
};

// A server that sends events faster than the host takes them is held back:
// no more than kMaxWaitingReports wait at any time, none is lost, and they
// come in the order sent.
TEST_F(IapClientFlood, AFloodIsSlowedNotStored) {
    connect(server->endpoint());
    // The product list and the first refusals, then the client stops
    // reading until the host takes them.
    ASSERT_EQ(wait_for_events(kMaxWaitingReports).size(), kMaxWaitingReports);
    std::vector<ClientReport> taken = client->take_reports();
    EXPECT_EQ(taken.size(), kMaxWaitingReports);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // Collects until every event is taken; no batch may exceed the cap, and the loop sleeps only
    // when a batch was empty.
    while (taken.size() < kFlood + 1 && std::chrono::steady_clock::now() < deadline) {
        std::vector<ClientReport> more = client->take_reports();
        EXPECT_LE(more.size(), kMaxWaitingReports);
        taken.insert(taken.end(), more.begin(), more.end());
        if (more.empty()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(taken.size(), kFlood + 1);
    // Entry i must be the refusal whose id is i minus one, which proves order and that none was
    // lost.
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], ClientReport(sys::SystemEvent(sys::SystemEvent::PurchaseResult{
                                std::to_string(i - 1), false, std::nullopt})));
    }
    // The callback also heard every event, not only the reports.
    EXPECT_EQ(wait_for_events(kFlood + 1).size(), kFlood + 1);
}

class IapClientLongLists : public IapClientLoopback {
  protected:
    std::vector<std::string> arguments() override {
        // One huge product list followed by three refusals, four events in all.
        return {"--flood", "3", "--flood-products", "65000"};
    }
};

// A list of 65000 products is 130 KB on the wire and far more once read:
// one such report waiting is enough to hold the rest back.
TEST_F(IapClientLongLists, WaitingReportsAreBoundedByTheirSizeToo) {
    connect(server->endpoint());
    // The list and the first refusal arrive together; after they are taken, each later wait sees
    // one more event and exactly one report is waiting.
    ASSERT_EQ(wait_for_events(2).size(), 2u);
    EXPECT_EQ(client->take_reports().size(), 2u);
    for (std::size_t heard = 3; heard <= 4; ++heard) {
        ASSERT_EQ(wait_for_events(heard).size(), heard);
        EXPECT_EQ(client->take_reports().size(), 1u);
    }
}

// `certificate` is a member, so it is made before SetUp calls arguments(). If openssl failed, no
// TLS flags are passed and the test fails at its first check with a clear message.
class IapClientTls : public IapClientLoopback {
  protected:
    std::vector<std::string> arguments() override {
        if (certificate.certificate.empty()) return {};
        return {"--cert", certificate.certificate.string(), "--key", certificate.key.string()};
    }
    testing::TestCertificate certificate;
};

// wss:// checks the server's certificate against the trusted authorities;
// SSL_CERT_FILE names the file of trusted certificates in place of the
// system's.
TEST_F(IapClientTls, SecureServersMustBeTrusted) {
    ASSERT_FALSE(certificate.certificate.empty()) << "the openssl tool made no certificate";
    ::setenv("SSL_CERT_FILE", "/nonexistent", 1);
    ::testing::internal::CaptureStderr();
    // With SSL_CERT_FILE naming no file, no authority trusts the test certificate, so the
    // connection must fail.
    connect(server->endpoint(true));
    ASSERT_TRUE(wait_for_state(ConnectionState::Ended));
    client.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[IAP] Client error: Failed to connect to IAP server: "), std::string::npos)
        << err;

    ::setenv("SSL_CERT_FILE", certificate.certificate.c_str(), 1);
    // Now the test certificate itself is the trusted file, so the handshake succeeds and the
    // product list arrives.
    connect(server->endpoint(true));
    EXPECT_EQ(wait_for_events(1).at(0),
              sys::SystemEvent(sys::SystemEvent::ProductsLoaded{kProducts}));
    EXPECT_EQ(client->state(), ConnectionState::Connected);
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace vezezavor::iap_client
