/*
 * Turns the host's commands into framed protocol-buffer bytes on the purchase channel, and
 * received frames back into events. encode_command builds the payload through emit_command and
 * protowire's writer, wraps it in a Frame, and zeroes the payload copy. receive_event runs
 * decode_event (frame, channel, then a checked parse against the event descriptor) and hands the
 * result to handle_event. handle_event first changes the process-wide purchase state in
 * vezezavor::purchase and only then reports through the callback, so a callback already sees the
 * new state. A server error event is printed and returned instead of reported.
 */
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "event_codec.hpp"
#include "messages.hpp"
#include "protowire/checked_parse.hpp"
#include "protowire/writer.hpp"
#include "vezezavor/purchase/purchase.hpp"
#include "vezezavor_transport/frame.hpp"

namespace vezezavor::iap_client {
namespace {

namespace sys = system_service;
namespace store = vezezavor::purchase;
using vezezavor_transport::Frame;
using vezezavor_transport::FrameChannel;

constexpr std::string_view kServerError = "[IAP] Server error: {} - {}\n";
constexpr std::string_view kCheckoutRefused =
    "[IAP] Checkout page not opened: only http:// and https:// addresses are opened\n";
// The address has passed the opener's checks (visible ASCII only), so it can
// be shown for the player to open by hand.
constexpr std::string_view kCheckoutNoOpener =
    "[IAP] Checkout page not opened: no xdg-open was found on PATH; open {} in a browser\n";
constexpr std::string_view kCheckoutNotStarted =
    "[IAP] Checkout page not opened: xdg-open could not be started; open {} in a browser\n";

// IapCommandProto members and their fields.
constexpr std::uint32_t kPurchase = 1;
constexpr std::uint32_t kRestore = 2;
constexpr std::uint32_t kLogin = 3;
constexpr std::uint32_t kLogout = 4;
// Field numbers count within each nested message, so kProductId and kCredentials can both be 1:
// one sits inside the Purchase member, the other inside Login.
constexpr std::uint32_t kProductId = 1;
constexpr std::uint32_t kCredentials = 1;
constexpr std::uint32_t kUsername = 2;
constexpr std::uint32_t kPassword = 3;

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Writing through a volatile pointer keeps the compiler from dropping the zeroing as a dead store
// before the vector's memory is freed.
void wipe(std::vector<std::uint8_t>& bytes) {
    volatile std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
}

// Each command becomes exactly one top-level field whose number names the kind, holding a nested
// message. Restore and Logout send an empty nested message, so the field's presence alone carries
// the request.
template <typename Sink>
void emit_command(Sink& out, const IapCommand& command) {
    std::visit(
        [&out](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, iap_command::Purchase>) {
                out.message(kPurchase, [&c](auto& m) { m.text(kProductId, c.product_id); });
            } else if constexpr (std::is_same_v<C, iap_command::Restore>) {
                out.message(kRestore, [](auto&) {});
            } else if constexpr (std::is_same_v<C, iap_command::Login>) {
                out.message(kLogin, [&c](auto& m) {
                    m.optional_text(kCredentials, c.credentials);
                    m.optional_text(kUsername, c.user_name);
                    m.optional_text(kPassword, c.password);
                });
            } else {
                out.message(kLogout, [](auto&) {});
            }
        },
        command);
}

// A function-local static is built once, on first use, with thread-safe initialisation, and every
// later parse reuses it.
const protowire::MessageChecker& event_checker() {
    static const protowire::MessageChecker checker(*IapEventProto::descriptor());
    return checker;
}

// Follows proto2 presence rather than the text: an unset field gives nullopt, while a field set to
// "" stays an empty string.
std::optional<std::string> optional_text(bool present, const std::string& text) {
    if (!present) return std::nullopt;
    return text;
}

}  // namespace

// frame.encode copies the payload into the frame bytes, so the payload is zeroed here. Zeroing the
// returned bytes is left to the caller.
std::vector<std::uint8_t> encode_command(const IapCommand& command) {
    Frame frame;
    frame.channel = static_cast<std::uint8_t>(FrameChannel::Iap);
    frame.payload = protowire::encode([&command](auto& out) { emit_command(out, command); });
    auto bytes = frame.encode();
    wipe(frame.payload);
    // A command is a few hundred bytes at most, far below what a frame holds.
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// Checks run cheapest first: frame layout, then channel, then the payload parse. Failing any one
// of them yields nullopt with no message.
std::optional<IapEventProto> decode_event(std::span<const std::uint8_t> bytes) {
    auto frame = Frame::decode(bytes);
    if (!frame || frame->channel != static_cast<std::uint8_t>(FrameChannel::Iap))
        return std::nullopt;
    IapEventProto event;
    if (!event_checker().parse(frame->payload, event)) return std::nullopt;
    return event;
}

std::optional<ServerError> handle_event(const IapEventProto& event,
                                        const sys::SystemEventCallback& callback) {
    const auto report = [&callback](sys::SystemEvent e) {
        if (callback) callback(std::move(e));
    };
    switch (event.event_case()) {
        // set_purchase_items runs before items is moved into the report, which needs it left
        // intact until then.
        case IapEventProto::kProducts: {
            std::vector<store::PurchaseItem> items;
            for (const ::iap::IapProductProto& p : event.products().products()) {
                items.push_back(store::PurchaseItem{p.id(), p.name(), p.description(), p.price(),
                                                    p.purchased()});
            }
            store::set_purchase_items(items);
            store::set_purchase_available(true);
            report(sys::SystemEvent::ProductsLoaded{std::move(items)});
            return std::nullopt;
        }
        // Nothing is reported for this event. Only the URL-carrying messages print the address,
        // because acceptable_url already limited it to visible ASCII. A refused address may hold
        // control characters, so it is never printed.
        case IapEventProto::kPurchaseStarted: {
            const std::string& url = event.purchase_started().checkout_url();
            switch (open_checkout_url(url)) {
                case CheckoutOutcome::Opened:
                    break;
                case CheckoutOutcome::Refused:
                    write_stderr(kCheckoutRefused);
                    break;
                case CheckoutOutcome::NoOpener:
                    write_stderr(fmt::format(fmt::runtime(kCheckoutNoOpener), url));
                    break;
                case CheckoutOutcome::NotStarted:
                    write_stderr(fmt::format(fmt::runtime(kCheckoutNotStarted), url));
                    break;
            }
            return std::nullopt;
        }
        // Every completion is reported, but the item is marked purchased only on success. A failed
        // purchase leaves the store as it was.
        case IapEventProto::kPurchaseComplete: {
            const ::iap::PurchaseCompleteEvent& done = event.purchase_complete();
            if (done.success()) store::mark_item_purchased(done.product_id());
            report(sys::SystemEvent::PurchaseResult{
                done.product_id(), done.success(),
                optional_text(done.has_error_message(), done.error_message())});
            return std::nullopt;
        }
        case IapEventProto::kRestoreComplete: {
            const ::iap::RestoreCompleteEvent& done = event.restore_complete();
            std::vector<std::string> ids(done.restored_ids().begin(), done.restored_ids().end());
            // A restore that failed restores nothing, whatever ids it lists.
            if (done.success()) {
                for (const std::string& id : ids) store::mark_item_purchased(id);
            }
            report(sys::SystemEvent::RestoreResult{
                std::move(ids), done.success(),
                optional_text(done.has_error_message(), done.error_message())});
            return std::nullopt;
        }
        // Goes to the caller, not the callback. In client.cpp it becomes a host report only and
        // never reaches the program's queue.
        case IapEventProto::kError:
            write_stderr(fmt::format(fmt::runtime(kServerError), event.error().code(),
                                     event.error().message()));
            return ServerError{event.error().code(), event.error().message()};
        case IapEventProto::kLoginRequired:
            report(sys::SystemEvent::LoginRequired{event.login_required().product_id()});
            return std::nullopt;
        // Only a successful login changes the store, and it records no credential text. A failed
        // login is still reported with its error message.
        case IapEventProto::kLoginComplete: {
            const ::iap::LoginCompleteEvent& done = event.login_complete();
            std::optional<std::string> user = optional_text(done.has_username(), done.username());
            if (done.success()) store::set_login_state(true, user, std::nullopt);
            report(sys::SystemEvent::LoginResult{
                done.success(), std::move(user),
                optional_text(done.has_error_message(), done.error_message())});
            return std::nullopt;
        }
        // The login state is cleared whatever success the event carries, and only then is the
        // result reported.
        case IapEventProto::kLogoutComplete:
            store::clear_login_state();
            report(sys::SystemEvent::LogoutResult{event.logout_complete().success()});
            return std::nullopt;
        // An event with no member set, including one whose member this build does not know, is
        // dropped without a word.
        case IapEventProto::EVENT_NOT_SET:
            break;
    }
    return std::nullopt;
}

std::optional<ServerError> receive_event(std::span<const std::uint8_t> bytes,
                                         const sys::SystemEventCallback& callback) {
    std::optional<IapEventProto> event = decode_event(bytes);
    if (!event) return std::nullopt;
    return handle_event(*event, callback);
}

}  // namespace vezezavor::iap_client
