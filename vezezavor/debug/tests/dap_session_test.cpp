// The request handler, the debug client and the session's start-up, as an
// editor sees them: requests in, responses and events out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "dap_support.hpp"
#include "vezezavor/debug/dap/client.hpp"
#include "vezezavor/debug/dap/handler.hpp"
#include "vezezavor/debug/dap/session.hpp"

namespace vezezavor::debug::dap::testing {
namespace {

// Runs the framed bytes through a real DapReader, so handler tests receive requests parsed exactly
// as an editor's would be; a failed parse is recorded as a test failure and a default DapRequest
// is returned so the test can go on.
DapRequest parsed(const std::string& framed) {
    DapReader reader(std::make_unique<MemorySource>(framed));
    auto request = reader.read();
    EXPECT_TRUE(request) << framed;
    return request ? *request : DapRequest{};
}

// A program whose statements stand on the given lines of each file.
std::shared_ptr<const StatementLines> statements_on(
    const std::map<std::string, std::vector<std::uint64_t>>& files) {
    // Each listed line becomes a Comment statement at column 1, and all statements of one file
    // share a single name pointer, so the index knows of statements on exactly those lines.
    ast::Program program;
    for (const auto& [file, lines] : files) {
        const auto name = std::make_shared<const std::string>(file);
        for (const std::uint64_t line : lines)
            program.statements.push_back(ast::StmtNode{ast::Stmt::Comment{}, name, line, 1});
    }
    // The StatementLines index is built from this program together with a Debugger made by
    // new_programmatic with nullptr.
    return std::make_shared<const StatementLines>(program, *Debugger::new_programmatic(nullptr));
}

// "set main.bas:3", "remove main.bas:5": the breakpoint commands sent.
std::vector<std::string> breakpoint_commands(const std::vector<DebugCommand>& commands) {
    std::vector<std::string> out;
    // Commands other than SetBreakpoint and RemoveBreakpoint, such as continue or step, are
    // skipped, so tests compare only the breakpoint traffic, in the order it was queued.
    for (const DebugCommand& c : commands) {
        if (auto* s = std::get_if<cmd::SetBreakpoint>(&c))
            out.push_back("set " + *s->file + ":" + std::to_string(s->line));
        if (auto* r = std::get_if<cmd::RemoveBreakpoint>(&c))
            out.push_back("remove " + *r->file + ":" + std::to_string(r->line));
    }
    return out;
}

// The handler and the client share one CommandChannel and one DapWriter, so a test sees every
// command queued for the debugger and every message sent to the editor in a single numbered
// stream.
class Handler : public ::testing::Test {
  protected:
    void handle(const std::string& framed) { handler.handle_request(parsed(framed)); }
    std::vector<DebugCommand> drained() {
        std::vector<DebugCommand> out;
        while (auto c = commands->try_recv([] {})) out.push_back(std::move(*c));
        return out;
    }
    // Summarises every message written since the fixture was made, not only the newest ones.
    std::vector<std::string> said() { return summary(messages(*out)); }

    // Each framed message is appended here, under the KeptBytes mutex.
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
    std::shared_ptr<DapWriter> writer =
        std::make_shared<DapWriter>(std::make_unique<KeptBytes>(out));
    std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
    std::shared_ptr<DapDebugClient> client = std::make_shared<DapDebugClient>(commands, writer);
    DapRequestHandler handler{commands, writer, client};
};

// The writer numbers messages from 1, so the initialize response must carry seq 1 and the
// initialized event seq 2.
TEST_F(Handler, InitializeAnswersBeforeTheInitializedEvent) {
    handle(request(1, "initialize", R"({"adapterID":"x"})"));
    const auto all = messages(*out);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["seq"], 1);
    EXPECT_EQ(all[0]["request_seq"], 1);
    EXPECT_EQ(all[0]["body"]["supportsConfigurationDoneRequest"], true);
    EXPECT_EQ(all[1]["seq"], 2);
    EXPECT_EQ(all[1]["event"], "initialized");
}

TEST_F(Handler, SetBreakpointsReplacesThoseOfTheSameFile) {
    handler.set_statement_lines(statements_on({{"main.bas", {3, 5}}}));
    handle(request(1, "setBreakpoints",
                   R"({"source":{"path":"/g/main.bas"},"breakpoints":[{"line":3},{"line":5}]})"));
    handle(request(2, "setBreakpoints",
                   R"({"source":{"path":"/other/MAIN.bas"},"breakpoints":[{"line":5}]})"));
    handle(request(3, "setBreakpoints",
                   R"({"source":{"path":"/g/main.bas"},"breakpoints":[{"line":5}]})"));
    handle(request(4, "setBreakpoints", R"({"source":{"path":"/g/main.bas"}})"));
    EXPECT_EQ(breakpoint_commands(drained()),
              (std::vector<std::string>{"set main.bas:3", "set main.bas:5", "set MAIN.bas:5",
                                        "remove main.bas:3", "remove main.bas:5", "set main.bas:5",
                                        "remove main.bas:5"}));
    const auto all = messages(*out);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(
        dump_json(all[0]["body"]),
        R"({"breakpoints":[{"id":1,"line":3,"source":{"name":"main.bas","path":"/g/main.bas"},"verified":true},)"
        R"({"id":2,"line":5,"source":{"name":"main.bas","path":"/g/main.bas"},"verified":true}]})");
    EXPECT_EQ(all[2]["body"]["breakpoints"][0]["id"], 4);
    EXPECT_EQ(dump_json(all[3]["body"]), R"({"breakpoints":[]})");
    EXPECT_TRUE(client->has_pending_commands());
}

// A breakpoint goes to the first line at or below it where a statement
// stands, and is answered with that line; with none it is not set.
TEST_F(Handler, BreakpointsMoveToTheNextStatementOrStayUnverified) {
    handler.set_statement_lines(statements_on({{"main.bas", {2, 4, 7}}}));
    handle(request(1, "setBreakpoints",
                   R"({"source":{"path":"/g/main.bas"},"breakpoints":[{"line":1},{"line":4},)"
                   R"({"line":5},{"line":8},{"line":0},{"line":-1}]})"));
    // A source with no path is answered unverified and sends no command.
    handle(request(2, "setBreakpoints", R"({"source":{},"breakpoints":[{"line":2}]})"));
    EXPECT_EQ(breakpoint_commands(drained()),
              (std::vector<std::string>{"set main.bas:2", "set main.bas:4", "set main.bas:7"}));
    const auto all = messages(*out);
    ASSERT_EQ(all.size(), 2u);
    const Json& answered = all[0]["body"]["breakpoints"];
    const std::string nothing = std::string(kNoStatementFromHere);
    struct Expected {
        std::int64_t line;
        bool verified;
    };
    const Expected expected[] = {{2, true},  {4, true},  {7, true},
                                 {8, false}, {0, false}, {-1, false}};
    ASSERT_EQ(answered.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(answered[i]["line"], expected[i].line) << i;
        EXPECT_EQ(answered[i]["verified"], expected[i].verified) << i;
        // Verified entries carry no message key, so value() falls back to the empty string.
        EXPECT_EQ(answered[i].value("message", ""), expected[i].verified ? "" : nothing) << i;
    }
    EXPECT_EQ(all[1]["body"]["breakpoints"][0]["verified"], false);
}

// Before the program is loaded nothing is known of its lines: breakpoints
// are answered unverified, then set once it is, each change told with a
// "breakpoint" event carrying the id it was answered with.
TEST_F(Handler, BreakpointsAskedBeforeTheProgramIsLoadedAreSetOnceItIs) {
    handle(request(1, "setBreakpoints",
                   R"({"source":{"path":"/g/main.bas"},"breakpoints":[{"line":1},{"line":9}]})"));
    handle(request(2, "setBreakpoints",
                   R"({"source":{"path":"/g/lib.bas"},"breakpoints":[{"line":3}]})"));
    handle(request(3, "setBreakpoints",
                   R"({"source":{"path":"/g/lib.bas"},"breakpoints":[{"line":2}]})"));
    // Before the lines are known nothing reaches the debugger, not even the removal of lib.bas:3
    // when request 3 replaced it.
    EXPECT_TRUE(drained().empty());
    handler.set_statement_lines(statements_on({{"lib.bas", {2}}, {"main.bas", {3}}}));
    EXPECT_EQ(breakpoint_commands(drained()),
              (std::vector<std::string>{"set lib.bas:2", "set main.bas:3"}));
    const auto all = messages(*out);
    EXPECT_EQ(summary(all),
              (std::vector<std::string>{"response setBreakpoints ok", "response setBreakpoints ok",
                                        "response setBreakpoints ok", "event breakpoint",
                                        "event breakpoint", "event breakpoint"}));
    EXPECT_EQ(
        dump_json(all[0]["body"]["breakpoints"][0]),
        R"({"id":1,"line":1,"message":"The program is not loaded yet","source":{"name":"main.bas","path":"/g/main.bas"},"verified":false})");
    std::vector<std::string> changes;
    // The three responses come first, so the breakpoint events start at index 3; the replaced
    // lib.bas breakpoint, id 3, gets no event.
    for (std::size_t i = 3; i < all.size(); ++i) {
        const Json& b = all[i]["body"]["breakpoint"];
        EXPECT_EQ(all[i]["body"]["reason"], "changed");
        changes.push_back(std::to_string(b["id"].get<int>()) + " " +
                          b["source"]["name"].get<std::string>() + ":" +
                          std::to_string(b["line"].get<int>()) +
                          (b["verified"].get<bool>() ? " verified" : " unverified"));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"4 lib.bas:2 verified", "1 main.bas:3 verified",
                                                 "2 main.bas:9 unverified"}));
}

// Variables reference 7, which no scope hands out, is answered with an empty list, while reference
// 1 (Locals) fails with "not stopped". Scopes are answered without the debugger, and continue and
// stepIn are acknowledged as soon as they are queued.
TEST_F(Handler, RequestsAnsweredAtOnce) {
    handle(request(1, "launch", R"({"gameDir":"/g"})"));
    handle(request(2, "variables", R"({"variablesReference":7})"));
    handle(request(3, "restart"));
    handle(request(4, "scopes", R"({"frameId":0})"));
    handle(request(5, "continue"));
    handle(request(6, "stepIn"));
    handle(request(7, "evaluate", "{}"));
    // Nothing is stopped: queries are answered at once, not left waiting.
    handle(request(8, "threads"));
    handle(request(9, "stackTrace", R"({"threadId":1})"));
    handle(request(10, "variables", R"({"variablesReference":1})"));
    handle(request(11, "configurationDone"));
    EXPECT_EQ(said(),
              (std::vector<std::string>{
                  "response launch error: Invalid launch arguments: missing field `program`",
                  "response variables ok",
                  "response restart error: Unsupported command: restart",
                  "response scopes ok",
                  "response continue ok",
                  "response stepIn ok",
                  "response evaluate error: Invalid arguments: missing field `expression`",
                  "response threads ok",
                  "response stackTrace error: not stopped",
                  "response variables error: not stopped",
                  "response configurationDone ok",
              }));
    const auto all = messages(*out);
    EXPECT_EQ(dump_json(all[1]["body"]), R"({"variables":[]})");
    EXPECT_EQ(dump_json(all[3]["body"]),
              R"({"scopes":[{"expensive":false,"name":"Locals","variablesReference":1},)"
              R"({"expensive":false,"name":"Globals","variablesReference":2}]})");
    EXPECT_EQ(dump_json(all[4]["body"]), R"({"allThreadsContinued":true})");
    EXPECT_EQ(dump_json(all[7]["body"]), R"({"threads":[{"id":1,"name":"Main"}]})");
    // The launch failed to parse, so no arguments are kept for the session to take.
    EXPECT_FALSE(handler.take_launch_args());
    EXPECT_TRUE(handler.configuration_done());
    // Only continue and stepIn reach the debugger; the rejected and unsupported requests queue
    // nothing.
    EXPECT_EQ(drained().size(), 2u);  // continue and step
}

TEST_F(Handler, QueriesWhileStoppedAreAnsweredByTheDebuggerInOrder) {
    // The stopped event's text is built from the file and the line only; column 3 and the
    // statement text do not appear in its body.
    client->send_event(event::Stopped{stop::Breakpoint{}, "main.vodad", 12, 3, "PRINT X"});
    handle(request(2, "variables", R"({"variablesReference":2})"));
    handle(request(3, "variables", R"({"variablesReference":1})"));
    handle(request(4, "threads"));
    handle(request(5, "stackTrace"));
    handle(request(6, "evaluate", R"({"expression":"nope"})"));
    EXPECT_EQ(drained().size(), 5u);
    // The debugger's answers, as it would send them.
    client->send_event(event::Variables{{{"G", "1", "INTEGER", "global"}}});
    client->send_event(event::Variables{{{"L", "\"s\"", "STRING", "local"}}});
    client->send_event(event::Variables{{{"DROPPED", "0", "INTEGER", "local"}}});
    client->send_event(event::Threads{});
    client->send_event(
        event::StackTrace{{{"SHOW", "lib/util.bas", 4, 0}, {"main", std::nullopt, 0, 0}}});
    // A result marked as not found becomes an error response that names the expression as the
    // result gives it, NOPE.
    client->send_event(event::EvaluateResult{"NOPE", "0", "INTEGER", false});
    client->send_event(event::Continued{});
    const auto all = messages(*out);
    EXPECT_EQ(summary(all),
              (std::vector<std::string>{
                  "event stopped", "response variables ok", "response variables ok",
                  "response threads ok", "response stackTrace ok",
                  "response evaluate error: Variable 'NOPE' not found", "event continued"}));
    EXPECT_EQ(
        dump_json(all[0]["body"]),
        R"({"allThreadsStopped":true,"reason":"breakpoint","text":"main.vodad:12","threadId":1})");
    EXPECT_EQ(all[1]["request_seq"], 2);
    EXPECT_EQ(
        dump_json(all[1]["body"]),
        R"({"variables":[{"name":"G","type":"INTEGER","value":"1","variablesReference":0}]})");
    EXPECT_EQ(all[2]["request_seq"], 3);
    EXPECT_EQ(dump_json(all[3]["body"]), R"({"threads":[{"id":1,"name":"Main"}]})");
    // The expected stack-frame path is absolute, so the test needs the process's working
    // directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(
        dump_json(all[4]["body"]),
        R"({"stackFrames":[{"column":1,"id":0,"line":4,"name":"SHOW","source":{"name":"util.bas","path":")" +
            std::string(cwd) +
            R"(/lib/util.bas"}},{"column":1,"id":1,"line":0,"name":"main"}],"totalFrames":2})");
    EXPECT_EQ(dump_json(all[6]["body"]), R"({"allThreadsContinued":true,"threadId":1})");
    EXPECT_FALSE(client->is_stopped());
}

TEST_F(Handler, AQueryTakenAfterAResumeIsAnsweredNotLost) {
    // With no file given, the stopped body has no text key, as the last assertion checks.
    client->send_event(event::Stopped{stop::Step{}, std::nullopt, 1, 1, std::nullopt});
    handle(request(2, "continue"));
    handle(request(3, "stackTrace"));
    // The debugger takes the continue and resumes before it sees the query.
    auto first = client->try_recv_command();
    ASSERT_TRUE(first && std::holds_alternative<cmd::Continue>(*first));
    client->send_event(event::Continued{});
    EXPECT_FALSE(client->try_recv_command());
    EXPECT_FALSE(client->has_pending_commands());
    EXPECT_EQ(summary(messages(*out)),
              (std::vector<std::string>{"event stopped", "response continue ok", "event continued",
                                        "response stackTrace error: not stopped"}));
    EXPECT_FALSE(messages(*out)[0]["body"].contains("text"));
}

// Disconnect sets the shared stop flag and is acknowledged, with nothing else written.
TEST_F(Handler, DisconnectWhileRunningStopsTheProgram) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    handler.set_stop_flag(stop);
    handle(request(1, "disconnect"));
    EXPECT_TRUE(stop->load());
    EXPECT_EQ(said(), (std::vector<std::string>{"response disconnect ok"}));
}

// SetUp records the starting directory and makes a fresh temporary folder. TearDown returns to the
// starting directory before deleting the folder, because starting a session may change into the
// game folder.
class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd = here;
        char pattern[] = "/tmp/vz-dap-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::unique_ptr<DapSession> start(const std::string& input) {
        return DapSession::initialize(std::make_unique<MemorySource>(input),
                                      std::make_unique<KeptBytes>(out));
    }

    std::filesystem::path cwd;
    std::filesystem::path folder;
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
};

// configurationDone arrives before launch here, and initialize returns once it has both. The
// threads request after them is neither read nor answered. Program x.bas does not exist, but its
// folder becomes the game root; of main.vodad and main.bas, the .vodad file is the one loaded.
TEST_F(Session, StartUpEndsWithTheSecondOfLaunchAndConfigurationDone) {
    write("main.vodad", "A = 1\n");
    write("main.bas", "B = 2\n");
    const std::string launch =
        R"({"program":")" + (folder / "x.bas").string() + R"(","stopOnEntry":true})";
    auto session = start(request(1, "initialize") + request(2, "configurationDone") +
                         request(3, "launch", launch) + request(4, "threads"));
    ASSERT_TRUE(session);
    // Both sides are canonical paths, so the check holds whatever form the temporary path took.
    EXPECT_EQ(session->game_root, std::filesystem::canonical(folder));
    ASSERT_EQ(session->program.statements.size(), 1u);
    EXPECT_EQ(*session->program.statements[0].file, "main.vodad");
    EXPECT_EQ(summary(messages(*out)),
              (std::vector<std::string>{"response initialize ok", "event initialized",
                                        "response configurationDone ok", "response launch ok"}));
    // Ending the session writes a terminated event, then a message whose body carries exit code 0.
    session->send_terminated(0);
    const auto all = messages(*out);
    EXPECT_EQ(all[4]["event"], "terminated");
    EXPECT_EQ(dump_json(all[5]["body"]), R"({"exitCode":0})");
}

// Each failure makes the start return null. The editor still gets a successful launch response,
// then a stderr output event ending in a newline, then terminated. The configurationDone that
// follows is never answered.
TEST_F(Session, FailuresAreReportedToTheEditor) {
    write("game.bas", "PRINT (\n");
    struct Case {
        const char* name;
        std::string launch;
        const char* output_start;
    };
    const Case cases[] = {
        {"a syntax error", R"({"program":")" + (folder / "game.bas").string() + "\"}",
         "## Vodad-tan here!"},
        {"no main file", R"({"program":"x","gameDir":")" + folder.string() + "\"}",
         "No main.vodad or main.bas found in \""},
        {"no such folder", R"({"program":"/nonexistent/dir/main.bas"})",
         "Failed to change to game directory \"/nonexistent/dir\": "},
    };
    for (const Case& c : cases) {
        out->clear();
        // A failed start may already have changed into the game folder, so every case starts again
        // from the original directory.
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        // The program is loaded once the launch names it.
        EXPECT_FALSE(start(request(1, "launch", c.launch) + request(2, "configurationDone")))
            << c.name;
        const auto all = messages(*out);
        EXPECT_EQ(summary(all), (std::vector<std::string>{"response launch ok", "event output",
                                                          "event terminated"}))
            << c.name;
        ASSERT_EQ(all.size(), 3u) << c.name;
        EXPECT_EQ(all[1]["body"]["category"], "stderr") << c.name;
        const std::string text = all[1]["body"]["output"];
        // rfind with position 0 tests only whether the text starts with the expected prefix.
        EXPECT_EQ(text.rfind(c.output_start, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(Session, ABareProgramNameRunsInTheCurrentFolder) {
    write("solo.bas", "PRINT 1\n");
    // The program name has no folder part, so the current folder, entered here, serves as the game
    // folder, and solo.bas itself is loaded even though no main file exists.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    auto session =
        start(request(1, "launch", R"({"program":"solo.bas"})") + request(2, "configurationDone"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->program.statements.size(), 1u);
}

TEST_F(Session, EndOfInputBeforeTheLaunchEndsQuietly) {
    // Input ends before any launch: no session is returned, and no error or terminated event is
    // written.
    EXPECT_FALSE(start(request(1, "initialize")));
    EXPECT_EQ(summary(messages(*out)),
              (std::vector<std::string>{"response initialize ok", "event initialized"}));
}

}  // namespace
}  // namespace vezezavor::debug::dap::testing
