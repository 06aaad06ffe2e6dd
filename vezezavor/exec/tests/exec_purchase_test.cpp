// The purchase statements, PURCHASE and FOR PURCHASE run from Vodad BASIC
// source, against a host whose answers each test scripts.

#include <fmt/format.h>

#include <functional>
#include <mutex>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::exec::testing {
namespace {

namespace sys = system_service;
namespace store = vezezavor::purchase;

// Answers every blocking request with what `host` says and keeps the
// requests and the runtime errors.
class ScriptedHost final : public sys::SystemServiceClient {
  public:
    // Only Error commands are kept; every other non-blocking command is simply accepted.
    common::Result<void> send(sys::SystemCommand command) override {
        std::lock_guard lock(mutex);
        if (auto* error = std::get_if<sys::SystemCommand::Error>(&command))
            errors.push_back(*error);
        return {};
    }
    // Every request is recorded, even when no script is set, and then fails with "no host".
    common::Result<sys::SystemEvent> send_blocking(sys::SystemCommand command) override {
        std::lock_guard lock(mutex);
        requests.push_back(command);
        if (!host) return common::unexpected(std::string("no host"));
        return host(command);
    }
    // The runtime never finds a pending event here, and a blocking wait always fails.
    common::Result<std::optional<sys::SystemEvent>> try_recv_event() override {
        return std::optional<sys::SystemEvent>();
    }
    common::Result<sys::SystemEvent> recv_event() override {
        return common::unexpected(std::string("no events here"));
    }

    // Guards requests and errors; errors() in the fixture takes the same lock to copy them.
    std::mutex mutex;
    // When empty, every blocking request fails.
    std::function<common::Result<sys::SystemEvent>(const sys::SystemCommand&)> host;
    std::vector<sys::SystemCommand> requests;
    std::vector<sys::SystemCommand::Error> errors;
};

// The host loop's answers when no purchase server serves the run.
common::Result<sys::SystemEvent> without_a_store(const sys::SystemCommand& command) {
    if (const auto* buy = std::get_if<sys::SystemCommand::Purchase>(&command))
        return sys::SystemEvent(sys::SystemEvent::PurchaseResult{buy->product_id, false,
                                                                 "In-app purchases not available"});
    if (std::holds_alternative<sys::SystemCommand::Restore>(command))
        return sys::SystemEvent(
            sys::SystemEvent::RestoreResult{{}, false, "Purchase restoration not available"});
    if (std::holds_alternative<sys::SystemCommand::Login>(command))
        return sys::SystemEvent(
            sys::SystemEvent::LoginResult{false, std::nullopt, "IAP Server login not available"});
    // Every other command, in these tests a logout, gets a successful LogoutResult.
    return sys::SystemEvent(sys::SystemEvent::LogoutResult{true});
}

// Handlers that keep what they were called with; each waits for its own
// call so the tests never depend on timing.
constexpr std::string_view kHandlers = R"(SUB ONBUY(ID$, OK, MSG$)
  BUYID$ = ID$
  BUYOK = OK
  BUYMSG$ = MSG$
  BUYS = BUYS + 1
END SUB
SUB ONLOGIN(OK, USER$, MSG$)
  LOGOK = OK
  LOGUSER$ = USER$
  LOGMSG$ = MSG$
  LOGINS = LOGINS + 1
END SUB
SUB ONLOGOUT(OK)
  OUTOK = OK
  LOGOUTS = LOGOUTS + 1
END SUB
BUYID$ = "-" : BUYOK = -1 : BUYMSG$ = "-" : BUYS = 0
LOGOK = -1 : LOGUSER$ = "-" : LOGMSG$ = "-" : LOGINS = 0
OUTOK = -1 : LOGOUTS = 0
CALL EVENT ONBUY() AS "purchase"
CALL EVENT ONLOGIN() AS "Login"
CALL EVENT ONLOGOUT() AS "LOGOUT"
)";

// Loops at most 500 rounds and YIELDs in each, so that event handlers can run. If the condition
// never holds, the program goes on and the expectations that follow fail.
constexpr std::string_view kWaitFor = "FOR I = 1 TO 500\nIF {} THEN EXIT FOR\nYIELD\nNEXT I\n";

std::string wait_for(std::string_view condition) {
    // fmt::runtime skips compile-time format checking; the single {} takes the condition.
    return fmt::format(fmt::runtime(kWaitFor), condition);
}

// The purchase store lives outside the context, so it is reset both before and after each test.
class ExecPurchase : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_store();
        host = std::make_shared<ScriptedHost>();
        interp::NativeServices services;
        services.system_client = host;
        // The runtime is built with native services that route every system request to the
        // scripted host.
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        builtins::register_functions(ctx->functions());
    }
    void TearDown() override { reset_store(); }

    static void reset_store() {
        store::set_purchase_items({});
        store::set_purchase_available(false);
        store::clear_login_state();
    }
    static void stock(std::vector<store::PurchaseItem> items) {
        store::set_purchase_items(std::move(items));
        store::set_purchase_available(true);
    }

    // ASSERT inside this void helper returns only from the helper, and a failed parse or build
    // leaves the program unrun.
    void run_source(const std::string& source) {
        auto tree = parser::parse(source);
        ASSERT_TRUE(tree) << "syntax error in:\n" << source;
        auto built = builder::build_ast(tree->root());
        ASSERT_TRUE(built) << built.error().message;
        program = std::move(*built);
        run_with_context(program, *ctx);
    }

    std::string text(const std::string& name) { return ctx->get(name).display_text(); }
    std::int64_t number(const std::string& name) { return ctx->get(name).to_integer(); }
    // One flag per stocked item, in the order the items were stocked.
    std::vector<bool> purchased() {
        std::vector<bool> flags;
        for (std::size_t i = 0; i < store::purchase_item_count(); ++i)
            flags.push_back(store::get_purchase_item(i)->purchased);
        return flags;
    }
    std::vector<sys::SystemCommand::Error> errors() {
        std::lock_guard lock(host->mutex);
        return host->errors;
    }

    std::shared_ptr<ScriptedHost> host;
    std::unique_ptr<ExecContext> ctx;
    ast::Program program;
};

// Without a store every statement gets its "not available" answer, the
// program's handler hears of it, and the program goes on.
TEST_F(ExecPurchase, WithoutAStoreEveryStatementGetsItsAnswerAndTheProgramGoesOn) {
    // Each case gives a statement, the condition to wait for, and the global values the handler
    // must leave behind.
    const struct {
        const char* statement;
        const char* waited;
        std::vector<std::pair<const char*, const char*>> globals;
    } cases[] = {
        {"PURCHASE NEW \"gold\"",
         "BUYS = 1",
         {{"BUYID$", "gold"}, {"BUYOK", "0"}, {"BUYMSG$", "In-app purchases not available"}}},
        {"PURCHASE RESTORE",
         "BUYS = 1",
         {{"BUYID$", ""}, {"BUYOK", "0"}, {"BUYMSG$", "Purchase restoration not available"}}},
        {"PURCHASE LOGIN",
         "LOGINS = 1",
         {{"LOGOK", "0"}, {"LOGUSER$", ""}, {"LOGMSG$", "IAP Server login not available"}}},
        {"PURCHASE LOGOUT", "LOGOUTS = 1", {{"OUTOK", "1"}}},
    };
    for (const auto& c : cases) {
        // A fresh host, context and store for each case. The user is then logged in as "ann" so
        // that the case can show whether the login changed.
        SetUp();
        stock({{"gold", "Gold", "", "$1.00", false}});
        store::set_login_state(true, "ann", std::nullopt);
        host->host = without_a_store;
        run_source(std::string(kHandlers) + c.statement + "\nAFTER = 1\n" + wait_for(c.waited));
        // AFTER is set on the line right after the statement, so reaching it shows that the
        // program did not stop.
        EXPECT_EQ(number("AFTER"), 1) << c.statement;
        for (const auto& [name, value] : c.globals) EXPECT_EQ(text(name), value) << c.statement;
        // No runtime error was sent to the host.
        EXPECT_TRUE(errors().empty()) << c.statement;
        EXPECT_EQ(purchased(), std::vector<bool>{false}) << c.statement;
        // Only a logout changes the login, and it always does.
        const bool logout = std::string_view(c.statement) == "PURCHASE LOGOUT";
        EXPECT_EQ(store::is_logged_in(), !logout) << c.statement;
    }
}

// The second item's id is "42", and the program names it by the number 42.
TEST_F(ExecPurchase, ConfirmedPurchaseMarksTheItemAndReportsSuccess) {
    stock({{"gold", "Gold", "", "$1.00", false}, {"42", "Answer", "", "$0.42", false}});
    host->host = [](const sys::SystemCommand& command) -> common::Result<sys::SystemEvent> {
        const auto& buy = std::get<sys::SystemCommand::Purchase>(command);
        return sys::SystemEvent(
            sys::SystemEvent::PurchaseResult{buy.product_id, true, std::nullopt});
    };
    run_source(std::string(kHandlers) + "PURCHASE NEW 42\n" + wait_for("BUYS = 1"));
    // The numeric argument is sent as the product id "42", and only the second item is marked.
    EXPECT_EQ(host->requests.at(0), sys::SystemCommand(sys::SystemCommand::Purchase{"42"}));
    EXPECT_EQ(text("BUYID$"), "42");
    EXPECT_EQ(number("BUYOK"), 1);
    EXPECT_EQ(text("BUYMSG$"), "");
    EXPECT_EQ(purchased(), (std::vector<bool>{false, true}));
}

// A declined result passes its message through, a failed request has "Purchase error: " put before
// its text, and any other kind of event gives a fixed message. In every case the handler is told
// the statement's id with OK = 0.
TEST_F(ExecPurchase, AFailedOrBrokenPurchaseMarksNothing) {
    const struct {
        std::function<common::Result<sys::SystemEvent>(const sys::SystemCommand&)> host;
        const char* message;
    } cases[] = {
        {[](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
             return sys::SystemEvent(sys::SystemEvent::PurchaseResult{"gold", false, "Declined"});
         },
         "Declined"},
        {[](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
             return common::unexpected(std::string("channel closed"));
         },
         "Purchase error: channel closed"},
        {[](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
             return sys::SystemEvent(sys::SystemEvent::LogoutResult{true});
         },
         "Unexpected response from system service"},
    };
    for (const auto& c : cases) {
        SetUp();
        stock({{"gold", "Gold", "", "$1.00", false}});
        host->host = c.host;
        run_source(std::string(kHandlers) + "PURCHASE NEW \"gold\"\n" + wait_for("BUYS = 1"));
        EXPECT_EQ(text("BUYID$"), "gold");
        EXPECT_EQ(number("BUYOK"), 0);
        EXPECT_EQ(text("BUYMSG$"), c.message);
        EXPECT_EQ(purchased(), std::vector<bool>{false});
    }
}

TEST_F(ExecPurchase, RestoreMarksAndReportsEachRestoredItemOnlyOnSuccess) {
    stock({{"a", "A", "", "", false}, {"b", "B", "", "", false}, {"c", "C", "", "", false}});
    host->host = [](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
        return sys::SystemEvent(sys::SystemEvent::RestoreResult{{"a", "c"}, true, std::nullopt});
    };
    // On success ONBUY hears each restored id with OK = 1, so GOTA and GOTC become 1 + 1 = 2, and
    // item b, which was not restored, stays unmarked.
    run_source(
        "SUB ONBUY(ID$, OK, MSG$)\nIF ID$ = \"a\" THEN GOTA = OK + 1\n"
        "IF ID$ = \"c\" THEN GOTC = OK + 1\nEND SUB\nGOTA = 0 : GOTC = 0\n"
        "CALL EVENT ONBUY() AS \"purchase\"\nPURCHASE RESTORE\n" +
        wait_for("GOTA = 2 AND GOTC = 2"));
    EXPECT_EQ(number("GOTA"), 2);
    EXPECT_EQ(number("GOTC"), 2);
    EXPECT_EQ(purchased(), (std::vector<bool>{true, false, true}));

    const struct {
        std::optional<std::string> error;
        const char* message;
    } failures[] = {{"Server down", "Server down"}, {std::nullopt, "Restore failed"}};
    // A failed restore tells ONBUY once, with an empty id and either the host's error or "Restore
    // failed". Item a is not marked, although the result lists it.
    for (const auto& c : failures) {
        SetUp();
        stock({{"a", "A", "", "", false}});
        // Captures c by reference; c outlives the run that calls this lambda.
        host->host = [&c](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
            return sys::SystemEvent(sys::SystemEvent::RestoreResult{{"a"}, false, c.error});
        };
        run_source(std::string(kHandlers) + "PURCHASE RESTORE\n" + wait_for("BUYS = 1"));
        EXPECT_EQ(text("BUYID$"), "");
        EXPECT_EQ(number("BUYOK"), 0);
        EXPECT_EQ(text("BUYMSG$"), c.message);
        EXPECT_EQ(purchased(), std::vector<bool>{false}) << "a failed restore marks nothing";
    }
}

TEST_F(ExecPurchase, LoginAndLogoutKeepTheLoginState) {
    // Logins succeed as "ann"; every other request, here the logout, fails with "gone".
    host->host = [](const sys::SystemCommand& command) -> common::Result<sys::SystemEvent> {
        if (std::holds_alternative<sys::SystemCommand::Login>(command))
            return sys::SystemEvent(sys::SystemEvent::LoginResult{true, "ann", std::nullopt});
        return common::unexpected(std::string("gone"));
    };
    ::testing::internal::CaptureStderr();
    run_source(std::string(kHandlers) + "PURCHASE LOGIN\n" + wait_for("LOGINS = 1") +
               "IN = PURCHASE.LOGGEDIN : WHO$ = PURCHASE.USER$\nPURCHASE LOGOUT\n" +
               wait_for("LOGOUTS = 1") + "OUT = PURCHASE.LOGGEDIN : NOBODY$ = PURCHASE.USER$\n");
    // The failed logout is reported only on stderr. Locally the user is still logged out, so OUTOK
    // is 1 and LOGGEDIN and USER$ are cleared.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[purchase] Logout error: gone\n");
    EXPECT_EQ(host->requests.at(0), sys::SystemCommand(sys::SystemCommand::Login{}));
    EXPECT_EQ(number("LOGOK"), 1);
    EXPECT_EQ(text("LOGUSER$"), "ann");
    EXPECT_EQ(number("IN"), 1);
    EXPECT_EQ(text("WHO$"), "ann");
    EXPECT_EQ(number("OUTOK"), 1) << "the local logout happened";
    EXPECT_EQ(number("OUT"), 0);
    EXPECT_EQ(text("NOBODY$"), "");
}

TEST_F(ExecPurchase, WithoutAHandlerTheStateIsStillUpdated) {
    stock({{"gold", "Gold", "", "$1.00", false}});
    host->host = [](const sys::SystemCommand&) -> common::Result<sys::SystemEvent> {
        return sys::SystemEvent(sys::SystemEvent::PurchaseResult{"gold", true, std::nullopt});
    };
    // No CALL EVENT handler is registered, yet the item is still marked and no error is sent.
    run_source("PURCHASE NEW \"gold\"\nDONE = 1\n");
    EXPECT_EQ(number("DONE"), 1);
    EXPECT_EQ(purchased(), std::vector<bool>{true});
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExecPurchase, PurchaseReadsTheStoreAndTheCurrentItem) {
    // With nothing stocked, the store unavailable and no login, every field reads as 0 or as an
    // empty string.
    run_source(
        "A = PURCHASE.AVAILABLE : L = PURCHASE.LOGGEDIN : U$ = PURCHASE.USER$\n"
        "ID$ = PURCHASE.ID : P$ = PURCHASE.PRICE : B = PURCHASE.PURCHASED\n");
    EXPECT_EQ(number("A"), 0);
    EXPECT_EQ(number("L"), 0);
    EXPECT_EQ(text("U$"), "");
    EXPECT_EQ(text("ID$"), "");
    EXPECT_EQ(text("P$"), "");
    EXPECT_EQ(number("B"), 0);

    SetUp();
    stock({{"a", "Apple", "Red", "$1.00", false}, {"b", "Bean", "", "$2.00", true}});
    // Logged in with no user name, so USER$ reads empty while LOGGEDIN is 1.
    store::set_login_state(true, std::nullopt, std::nullopt);
    // PURCHASE.NAME outside the loop and PURCHASE.ID after it are empty. Inside the loop the items
    // come in stock order, and STR$ turns PURCHASED into 0 or 1.
    run_source(
        "OUTSIDE$ = PURCHASE.NAME\nA = PURCHASE.AVAILABLE : L = PURCHASE.LOGGEDIN\n"
        "U$ = PURCHASE.USER$\nROWS$ = \"\"\n"
        "FOR PURCHASE\n"
        "  ROWS$ = ROWS$ + PURCHASE.ID + \"/\" + PURCHASE.NAME + \"/\" + PURCHASE.DESCRIPTION\n"
        "  ROWS$ = ROWS$ + \"/\" + PURCHASE.PRICE + \"/\" + STR$(PURCHASE.PURCHASED) + \";\"\n"
        "NEXT PURCHASE\nAFTER$ = PURCHASE.ID\n");
    EXPECT_EQ(text("OUTSIDE$"), "") << "no current item outside the loop";
    EXPECT_EQ(number("A"), 1);
    EXPECT_EQ(number("L"), 1);
    EXPECT_EQ(text("U$"), "");
    EXPECT_EQ(text("ROWS$"), "a/Apple/Red/$1.00/0;b/Bean//$2.00/1;");
    EXPECT_EQ(text("AFTER$"), "");
}

TEST_F(ExecPurchase, ForPurchaseRoundsAndExits) {
    stock({{"a", "", "", "", false}, {"b", "", "", "", true}, {"c", "", "", "", false}});
    // The first loop's EXIT FOR at N = 2 leaves no current item. In each K round the inner loop
    // visits a, b and c and exits at c, the last item, so T = 2 * 3 = 6 and K keeps counting.
    run_source(
        "N = 0\nFOR PURCHASE\n  N = N + 1\n  IF N = 2 THEN EXIT FOR\nNEXT PURCHASE\n"
        "STOPPED$ = PURCHASE.ID\n"
        "T = 0\nFOR K = 1 TO 2\n  FOR PURCHASE\n    T = T + 1\n"
        "    IF PURCHASE.ID = \"c\" THEN EXIT FOR\n  NEXT PURCHASE\nNEXT K\n");
    EXPECT_EQ(number("N"), 2) << "EXIT FOR in the second round ends before the third";
    EXPECT_EQ(text("STOPPED$"), "");
    EXPECT_EQ(number("T"), 6) << "an EXIT FOR in the last round ends only FOR PURCHASE";

    SetUp();
    // After SetUp() the store is empty, so the loop body never runs.
    run_source("N = 0\nFOR PURCHASE\n  N = N + 1\nNEXT PURCHASE\n");
    EXPECT_EQ(number("N"), 0) << "no items, no rounds";
}

TEST_F(ExecPurchase, AThreadStartedInsideTheLoopHasNoCurrentItem) {
    stock({{"a", "", "", "", false}});
    // The loop waits for the thread to set SEEN$. The thread reads PURCHASE.ID as empty, so the
    // current item belongs to the looping thread only.
    run_source(
        "SUB PEEK\nSEEN$ = \"[\" + PURCHASE.ID + \"]\"\nEND SUB\nSEEN$ = \"\"\n"
        "FOR PURCHASE\n  INSIDE$ = PURCHASE.ID\n  CALL THREAD PEEK() AS \"peek\"\n" +
        wait_for("SEEN$ <> \"\"") + "NEXT PURCHASE\n");
    EXPECT_EQ(text("INSIDE$"), "a");
    EXPECT_EQ(text("SEEN$"), "[]");
}

}  // namespace
}  // namespace vezezavor::exec::testing
