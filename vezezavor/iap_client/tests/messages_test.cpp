// The purchase messages: the exact bytes of every command frame, the strict
// reading of the server's events, and what each event does to the purchase
// state and reports.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/testing/hex.hpp"
#include "event_codec.hpp"
#include "messages.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::iap_client {
namespace {

namespace sys = system_service;
namespace store = vezezavor::purchase;
using common::testing::from_hex;
using common::testing::to_hex;

// The frame header of a purchase message with an N-byte payload.
std::string header(std::size_t n) {
    // Frame header with only byte 6 set from n, so n must fit in a byte; for example, the two-byte
    // Restore payload gives the twelve-byte frame checked below.
    return "00 06 00 00 00 00 " + to_hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(n)}) +
           " 00 00 00";
}

TEST(IapMessages, CommandFramesAreExact) {
    struct Case {
        const char* what;
        IapCommand command;
        std::string payload;
    };
    Case cases[] = {
        {"restore", iap_command::Restore{}, "12 00"},
        {"logout", iap_command::Logout{}, "22 00"},
        {"purchase", iap_command::Purchase{"abc"}, "0A 05 0A 03 61 62 63"},
        {"purchase of an empty id", iap_command::Purchase{""}, "0A 00"},
        {"login with an empty credential", iap_command::Login{"", std::nullopt, std::nullopt},
         "1A 02 0A 00"},
        {"login from the dialog", iap_command::Login{std::nullopt, "ann", "pw"},
         "1A 09 12 03 61 6E 6E 1A 02 70 77"},
        {"login with nothing", iap_command::Login{}, "1A 00"},
    };
    for (const Case& c : cases) {
        // The round trip through from_hex and to_hex puts the expected payload in the same spacing
        // and case as the encoded frame.
        const std::string payload = to_hex(from_hex(c.payload));
        const std::size_t size = from_hex(c.payload).size();
        // An empty payload adds no separating space after the header.
        EXPECT_EQ(to_hex(encode_command(c.command)),
                  to_hex(from_hex(header(size))) + (size ? " " + payload : ""))
            << c.what;
    }
    // The Restore frame whole: twelve bytes.
    EXPECT_EQ(encode_command(iap_command::Restore{}),
              from_hex("00 06 00 00 00 00 02 00 00 00 12 00"));
}

// Byte 0 holds the flags, byte 1 the channel, and byte 6 the payload size, so payloads must be
// under 256 bytes; channel 6 matches what header() writes.
std::vector<std::uint8_t> framed(std::string_view payload_hex, std::uint8_t channel = 6,
                                 std::uint8_t flags = 0) {
    std::vector<std::uint8_t> payload = from_hex(payload_hex);
    std::vector<std::uint8_t> out = {
        flags, channel, 7, 0, 0, 0, static_cast<std::uint8_t>(payload.size()), 0, 0, 0};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(IapMessages, EventsAreReadStrictly) {
    // A products member, then an error member: the last member decides.
    auto last = decode_event(framed("0A 04 0A 02 0A 00 2A 05 0A 01 45 12 00"));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->event_case(), IapEventProto::kError);
    EXPECT_EQ(last->error().code(), "E");

    // A purchase_complete without field 3 has no error text; with an empty
    // one it has an empty text.
    auto absent = decode_event(framed("1A 05 0A 01 67 10 01"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->purchase_complete().has_error_message());
    auto empty = decode_event(framed("1A 07 0A 01 67 10 00 1A 00"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->purchase_complete().has_error_message());
    EXPECT_EQ(empty->purchase_complete().error_message(), "");

    // A product without field 5 is not purchased; the frame's flags and
    // request id do not matter.
    auto product = decode_event(framed("0A 05 0A 03 0A 01 61", 6, 0xFF));
    ASSERT_TRUE(product);
    EXPECT_FALSE(product->products().products(0).purchased());

    // An event without a member decodes and means nothing.
    auto nothing = decode_event(framed(""));
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->event_case(), IapEventProto::EVENT_NOT_SET);

    // Every entry must make decode_event return nothing: bad text, the wrong channel, a truncated
    // header, a length past the end, a wrong wire type, and a broken varint.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } refused[] = {
        {"invalid UTF-8 in a string", framed("2A 03 0A 01 FF")},
        {"another channel", framed("2A 03 0A 01 45", 1)},
        {"not a frame", from_hex("00 06 00 00")},
        {"a length past the end", framed("2A 09 0A 01 45")},
        {"a known field with another wire type", framed("2A 02 08 01")},
        {"a malformed varint", framed("1A 03 10 FF FF")},
    };
    for (const auto& r : refused) EXPECT_FALSE(decode_event(r.bytes)) << r.what;
}

// handle_event works on the process-wide purchase store, so it is cleared before and after each
// test.
class IapEvents : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        store::set_purchase_items({});
        store::set_purchase_available(false);
        store::clear_login_state();
    }
    // Applies the event; what the callback heard.
    std::vector<sys::SystemEvent> apply(const IapEventProto& event,
                                        std::optional<ServerError>* error = nullptr) {
        std::vector<sys::SystemEvent> heard;
        auto returned =
            handle_event(event, [&heard](sys::SystemEvent e) { heard.push_back(std::move(e)); });
        if (error) *error = std::move(returned);
        return heard;
    }
    static std::vector<bool> purchased() {
        std::vector<bool> flags;
        for (std::size_t i = 0; i < store::purchase_item_count(); ++i)
            flags.push_back(store::get_purchase_item(i)->purchased);
        return flags;
    }
};

// Fields left unset come back as empty strings and false; the second product is bought only
// because its flag is set.
TEST_F(IapEvents, ProductsFillTheStateAndMakePurchasesAvailable) {
    IapEventProto event;
    auto* list = event.mutable_products();
    auto* gem = list->add_products();
    gem->set_id("gem");
    gem->set_name("Gem");
    gem->set_description("Shiny");
    gem->set_price("$0.99");
    auto* coin = list->add_products();
    coin->set_id("coin");
    coin->set_purchased(true);
    const std::vector<store::PurchaseItem> items = {{"gem", "Gem", "Shiny", "$0.99", false},
                                                    {"coin", "", "", "", true}};
    EXPECT_EQ(apply(event), std::vector<sys::SystemEvent>{sys::SystemEvent::ProductsLoaded{items}});
    EXPECT_TRUE(store::is_purchase_available());
    EXPECT_EQ(store::get_purchase_item(1), items[1]);
}

TEST_F(IapEvents, OutcomesChangeTheStateBeforeTheyAreReported) {
    store::set_purchase_items({{"a", "", "", "", false}, {"b", "", "", "", false}});
    IapEventProto refused;
    refused.mutable_purchase_complete()->set_product_id("a");
    refused.mutable_purchase_complete()->set_error_message("Declined");
    EXPECT_EQ(
        apply(refused),
        (std::vector<sys::SystemEvent>{sys::SystemEvent::PurchaseResult{"a", false, "Declined"}}));
    EXPECT_EQ(purchased(), (std::vector<bool>{false, false}));

    // A restore that failed restores nothing, whatever it lists.
    IapEventProto failed_restore;
    failed_restore.mutable_restore_complete()->add_restored_ids("a");
    failed_restore.mutable_restore_complete()->add_restored_ids("b");
    EXPECT_EQ(apply(failed_restore), (std::vector<sys::SystemEvent>{sys::SystemEvent::RestoreResult{
                                         {"a", "b"}, false, std::nullopt}}));
    EXPECT_EQ(purchased(), (std::vector<bool>{false, false}));
    // The same event with success set now marks both listed products.
    failed_restore.mutable_restore_complete()->set_success(true);
    (void)apply(failed_restore);
    EXPECT_EQ(purchased(), (std::vector<bool>{true, true}));

    IapEventProto bought;
    bought.mutable_purchase_complete()->set_product_id("b");
    bought.mutable_purchase_complete()->set_success(true);
    // The items are reset so the check sees a mark made by this event, not one left by the
    // restore.
    store::set_purchase_items({{"a", "", "", "", false}, {"b", "", "", "", false}});
    // The check runs inside the callback, so it proves the item is marked before the report is
    // made.
    sys::SystemEventCallback check = [](sys::SystemEvent) {
        EXPECT_TRUE(store::get_purchase_item(1)->purchased) << "marked before the report";
    };
    (void)handle_event(bought, check);

    IapEventProto login;
    login.mutable_login_complete()->set_success(true);
    EXPECT_EQ(apply(login), (std::vector<sys::SystemEvent>{
                                sys::SystemEvent::LoginResult{true, std::nullopt, std::nullopt}}));
    EXPECT_TRUE(store::is_logged_in());
    // A successful login with no user name leaves the user name unset.
    EXPECT_FALSE(store::get_username());

    IapEventProto logout;
    logout.mutable_logout_complete()->set_success(false);
    EXPECT_EQ(apply(logout), std::vector<sys::SystemEvent>{sys::SystemEvent::LogoutResult{false}});
    // Even a logout that reports failure leaves the store logged out.
    EXPECT_FALSE(store::is_logged_in());

    IapEventProto wants_login;
    wants_login.mutable_login_required()->set_product_id("vip");
    EXPECT_EQ(apply(wants_login),
              std::vector<sys::SystemEvent>{sys::SystemEvent::LoginRequired{"vip"}});
}

// A server error reaches no callback; it is written as one line with code and message and handed
// back as the return value.
TEST_F(IapEvents, ServerErrorsAreWrittenAndHandedToTheHostOnly) {
    IapEventProto error;
    error.mutable_error()->set_code("E42");
    error.mutable_error()->set_message("boom");
    std::optional<ServerError> returned;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(apply(error, &returned).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[IAP] Server error: E42 - boom\n");
    EXPECT_EQ(returned, (ServerError{"E42", "boom"}));

    // An event with no member calls the callback with nothing.
    EXPECT_TRUE(apply(IapEventProto{}).empty());
}

// A folder of the test's own, the only entry of PATH while it lives.
class OnlyOnPath {
  public:
    // PATH becomes this folder alone, so an opener is found only if a test puts one there; the old
    // value is saved for the destructor.
    OnlyOnPath() {
        std::string name = (std::filesystem::temp_directory_path() / "vz-path-XXXXXX").string();
        if (::mkdtemp(name.data())) folder_ = name;
        if (const char* path = std::getenv("PATH")) old_path_ = path;
        ::setenv("PATH", folder_.c_str(), 1);
    }
    ~OnlyOnPath() {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string old_path_;
};

TEST_F(IapEvents, ACheckoutPageThatDoesNotOpenSaysWhy) {
    // A purchase_started event carrying the given checkout address.
    const auto started = [](const char* url) {
        IapEventProto event;
        event.mutable_purchase_started()->set_product_id("gem");
        event.mutable_purchase_started()->set_checkout_url(url);
        return event;
    };
    // Each such event must report nothing to the callback; only its stderr output is returned.
    const auto stderr_of = [&](const IapEventProto& event) {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(apply(event).empty());
        return ::testing::internal::GetCapturedStderr();
    };
    const IapEventProto page = started("https://shop.example/pay?item=gem");
    {
        // The only folder on PATH is empty, so no opener can be found.
        OnlyOnPath empty;
        EXPECT_EQ(stderr_of(page),
                  "[IAP] Checkout page not opened: no xdg-open was found on PATH; open "
                  "https://shop.example/pay?item=gem in a browser\n");
        EXPECT_EQ(stderr_of(started("javascript:alert(1)")),
                  "[IAP] Checkout page not opened: only http:// and https:// addresses are "
                  "opened\n")
            << "a refused address is refused before any opener is looked for";
    }
    {
        // An empty executable file: found, but the system cannot run it.
        OnlyOnPath broken;
        // An empty file with execute permission: found on PATH, but it cannot be started.
        const std::filesystem::path opener = broken.folder() / "xdg-open";
        std::ofstream{opener};
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        EXPECT_EQ(stderr_of(page),
                  "[IAP] Checkout page not opened: xdg-open could not be started; open "
                  "https://shop.example/pay?item=gem in a browser\n");
    }
}

}  // namespace
}  // namespace vezezavor::iap_client
