// FOR PURCHASE and the four store requests. A request statement never talks
// to a store itself: it asks the player's host over the system channel,
// waits for the one answer, updates the purchase state from it and reports
// the outcome to the program's "purchase", "login" or "logout" handler. No
// purchase statement stops the program.

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "executors.hpp"
#include "executors_runtime.hpp"
#include "texts_purchase.hpp"
#include "thread_state.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::exec {
namespace {

namespace sys = system_service;
namespace store = vezezavor::purchase;

// Booleans reach handlers as the integers 1 and 0.
Value flag(bool value) {
    return Value(value ? 1 : 0);
}

// The span views the initializer list, which stays valid only for the duration of this call.
void report(std::string_view event, std::initializer_list<Value> args, ExecContext& ctx) {
    exec_event_with_args(event, std::span<const Value>(args.begin(), args.size()), ctx);
}

void report_purchase(std::string id, bool success, std::string message, ExecContext& ctx) {
    report(texts::kPurchaseEvent, {Value(std::move(id)), flag(success), Value(std::move(message))},
           ctx);
}

// Blocks until the host sends its one answer or the exchange fails.
common::Result<sys::SystemEvent> ask_host(sys::SystemCommand command, ExecContext& ctx) {
    return ctx.system_client()->send_blocking(std::move(command));
}

}  // namespace

void exec_for_purchase(const ast::Block& body, ExecContext& ctx) {
    // Cleared before the loop so an older EXIT FOR cannot end it, and again after so this loop's
    // exit does not leak out.
    ctx.clear_exiting_for();
    // EXIT FOR ends this loop like any counting FOR.
    LoopGuard guard(&LoopDepths::for_loops);
    // The count is read once; items added while the loop runs are not visited.
    const std::size_t count = store::purchase_item_count();
    for (std::size_t index = 0; index < count; ++index) {
        if (must_stop(ctx) || ctx.is_exiting_for()) break;
        // The purchase index is 0-based while the body runs and is reset to -1 afterwards.
        ctx.set_purchase_index(static_cast<std::int32_t>(index));
        exec_block(body, ctx);
        // RETURN, any EXIT and a pending GOTO each leave the loop after the current item.
        if (ctx.is_returning() || ctx.is_exiting_any() || ctx.has_goto_target()) break;
    }
    ctx.clear_exiting_for();
    ctx.set_purchase_index(-1);
}

void exec_purchase_new(const ast::Expr& product, ExecContext& ctx) {
    std::string requested = eval_expr(product, ctx).display_text();
    // If evaluating the product halted the program, nothing is sent to the host.
    if (ctx.is_halted()) return;
    auto answer = ask_host(sys::SystemCommand::Purchase{requested}, ctx);
    // A transport failure is reported under the requested id, with the prefix followed by the
    // error text.
    if (!answer) {
        report_purchase(std::move(requested), false,
                        std::string(texts::kPurchaseErrorPrefix) + answer.error(), ctx);
        return;
    }
    auto* result = std::get_if<sys::SystemEvent::PurchaseResult>(&*answer);
    if (!result) {
        report_purchase(std::move(requested), false, std::string(texts::kUnexpectedResponse), ctx);
        return;
    }
    // Both marking and the report use the id the host returned, which is not checked against the
    // requested one.
    if (result->success) store::mark_item_purchased(result->product_id);
    report_purchase(std::move(result->product_id), result->success,
                    result->error.value_or(std::string()), ctx);
}

void exec_purchase_restore(ExecContext& ctx) {
    auto answer = ask_host(sys::SystemCommand::Restore{}, ctx);
    if (!answer) {
        // Restore failures are reported as purchase events with an empty id.
        report_purchase({}, false, std::string(texts::kRestoreErrorPrefix) + answer.error(), ctx);
        return;
    }
    auto* result = std::get_if<sys::SystemEvent::RestoreResult>(&*answer);
    if (!result) {
        report_purchase({}, false, std::string(texts::kUnexpectedResponse), ctx);
        return;
    }
    if (!result->success) {
        report_purchase({}, false, result->error.value_or(std::string(texts::kRestoreFailed)), ctx);
        return;
    }
    // Each restored id is marked and reported as its own successful purchase event. An empty list
    // reports nothing.
    for (std::string& id : result->restored_ids) {
        store::mark_item_purchased(id);
        report_purchase(std::move(id), true, {}, ctx);
    }
}

void exec_purchase_login(ExecContext& ctx) {
    auto answer = ask_host(sys::SystemCommand::Login{}, ctx);
    if (!answer) {
        report(
            texts::kLoginEvent,
            {flag(false), Value(""), Value(std::string(texts::kLoginErrorPrefix) + answer.error())},
            ctx);
        return;
    }
    auto* result = std::get_if<sys::SystemEvent::LoginResult>(&*answer);
    if (!result) {
        report(texts::kLoginEvent,
               {flag(false), Value(""), Value(std::string(texts::kUnexpectedResponse))}, ctx);
        return;
    }
    // A failed login leaves the stored login state unchanged.
    if (result->success) store::set_login_state(true, result->user_name, std::nullopt);
    report(texts::kLoginEvent,
           {flag(result->success), Value(result->user_name.value_or(std::string())),
            Value(result->error.value_or(std::string()))},
           ctx);
}

void exec_purchase_logout(ExecContext& ctx) {
    auto answer = ask_host(sys::SystemCommand::Logout{}, ctx);
    // The local logout happens whatever the host answers.
    store::clear_login_state();
    // A transport failure is written to stderr and still reported as a successful logout, since
    // the local state is already cleared.
    if (!answer) {
        const std::string line = fmt::format(fmt::runtime(texts::kLogoutError), answer.error());
        std::fwrite(line.data(), 1, line.size(), stderr);
        report(texts::kLogoutEvent, {flag(true)}, ctx);
        return;
    }
    const auto* result = std::get_if<sys::SystemEvent::LogoutResult>(&*answer);
    // An answer of the wrong kind is reported as a failed logout.
    report(texts::kLogoutEvent, {flag(result && result->success)}, ctx);
}

}  // namespace vezezavor::exec
