// The player executable as an editor drives it with --dap: requests on its
// standard input, every message on its standard output framed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "common/testing/test_paths.hpp"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// How long a single byte may be awaited before a read gives up and fails the test.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs the player as a child process joined by two pipes: requests go into its standard input and
// framed messages are read back from its standard output. Every message parsed is kept in `seen`,
// so a test can look back at messages that until() skipped.
class Player {
  public:
    explicit Player(const std::vector<std::string>& args) {
        // in[0] becomes the child's standard input and in[1] is the parent's writing end; out[1]
        // becomes the child's standard output and out[0] is the parent's reading end.
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the writing end of its own input pipe. If it did, close_input()
        // could never give it end of input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // argv[0] is the player's path, followed by the test's arguments; the vector is ended by a
        // null pointer.
        std::vector<std::string> text{VZ_PLAYER_PATH};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("SDL_VIDEODRIVER", "no-display", 1);
        // environ passes on this process's environment, which now includes the SDL_VIDEODRIVER
        // value set just above.
        EXPECT_EQ(posix_spawn(&pid_, VZ_PLAYER_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent has already closed the child's ends. Once the child exits, no writer is left
        // on the output pipe and byte() sees end of file.
        to_ = in[1];
        from_ = out[0];
    }
    ~Player() {
        // Closing the input first lets the player see end of input. A player that wait() has not
        // reaped is then killed and reaped, so it does not outlive the test.
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(from_);
    }

    // Frames the request with a Content-Length header, then a blank line, then the JSON. For a
    // 40-byte body the header reads "Content-Length: 40". A null `arguments` leaves the field out.
    void send(int seq, const std::string& command, const Json& arguments = nullptr) {
        Json body{{"seq", seq}, {"type", "request"}, {"command", command}};
        if (!arguments.is_null()) body["arguments"] = arguments;
        const std::string text = body.dump();
        const std::string framed =
            "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
        // A short write fails the test, and ASSERT returns from this function at once.
        ASSERT_EQ(::write(to_, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
    }
    void close_input() {
        ::close(to_);
        // -1 stops the destructor from closing the descriptor a second time.
        to_ = -1;
    }
    void signal(int number) const { ::kill(pid_, number); }

    // The next message; null at end of output or after waiting too long.
    Json next() {
        std::string header;
        // Reads one byte at a time until the blank line that ends the header. A timeout or end of
        // file partway through returns null.
        while (header.find("\r\n\r\n") == std::string::npos) {
            const int c = byte();
            if (c < 0) return nullptr;
            header += static_cast<char>(c);
        }
        EXPECT_EQ(header.rfind("Content-Length: ", 0), 0u) << header;
        // 16 is the length of "Content-Length: ". stoul stops at the "\r" after the digits, so
        // "Content-Length: 123\r\n\r\n" gives 123.
        const std::size_t length = std::stoul(header.substr(16));
        std::string body;
        while (body.size() < length) {
            const int c = byte();
            if (c < 0) return nullptr;
            body += static_cast<char>(c);
        }
        // A body that is not valid JSON makes parse throw, and the test fails with that exception.
        Json message = Json::parse(body);
        seen.push_back(message);
        return message;
    }
    // Every message up to the end of the player's output.
    void read_to_end() {
        // next() returns null at end of output or after kPatience without a byte, so this loop
        // always ends.
        while (!next().is_null()) {
        }
    }
    int count_events(const std::string& name) const {
        int n = 0;
        // Responses have no "event" field, so value() gives "" and they are never counted.
        for (const Json& m : seen) n += m.value("event", "") == name ? 1 : 0;
        return n;
    }
    // The program's output as the editor got it, of one category.
    std::string output(const std::string& category) const {
        std::string text;
        for (const Json& m : seen) {
            if (m.value("event", "") == "output" && m["body"]["category"] == category)
                text += m["body"]["output"].get<std::string>();
        }
        return text;
    }

    // Reads until a message matches; null when none came.
    Json until(const std::function<bool(const Json&)>& match) {
        // Non-matching messages are consumed here and kept only in `seen`, so a later call cannot
        // find them again. That is why several tests scan `seen` instead.
        for (Json m = next(); !m.is_null(); m = next()) {
            if (match(m)) return m;
        }
        return nullptr;
    }
    Json event(const std::string& name) {
        return until([&](const Json& m) { return m.value("event", "") == name; });
    }
    Json response(int request_seq) {
        return until([&](const Json& m) { return m.value("request_seq", -1) == request_seq; });
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        // Follows the shell's convention. A normal exit gives its status, and death by a signal
        // gives 128 plus the signal number, so SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<Json> seen;

  private:
    int byte() {
        // poll wakes both for readable data and for a hang-up. After a hang-up, read returns 0 and
        // the method returns -1.
        pollfd p{from_, POLLIN, 0};
        // The deadline is set anew for each byte, so a whole message may take longer than
        // kPatience in total.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (::poll(&p, 1, 100) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the player said nothing for too long";
                return -1;
            }
        }
        unsigned char c = 0;
        return ::read(from_, &c, 1) == 1 ? c : -1;
    }

    // Zero until posix_spawn fills it in. The destructor only kills a positive pid that wait() has
    // not reaped.
    pid_t pid_ = 0;
    int to_ = -1;
    int from_ = -1;
    bool waited_ = false;
};

class DapProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and creates a new, uniquely named directory.
        std::string pattern = (fs::temp_directory_path() / "vz-dap-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored so that a failed removal does not add a failure to a test that has
        // already ended.
        fs::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode writes each "\n" exactly as given, so the line numbers the tests count match
        // the file.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    fs::path folder;
};

TEST_F(DapProcess, BreakpointInAnImportedFileVariablesAndRunToTheEnd) {
    write("main.bas", "IMPORT \"lib\"\nX = 41\nCALL GREET()\nX = X + 1\nPRINT \"x is \"; X\n");
    write("lib.bas", "SUB GREET\n  PRINT \"hi\"\nEND SUB\n");
    Player player({"--dap", folder.string()});
    player.send(1, "initialize", {{"adapterID", "vodad"}});
    // The test waits for the initialized event before it sends launch.
    ASSERT_FALSE(player.event("initialized").is_null());
    player.send(2, "launch", {{"program", (folder / "main.bas").string()}, {"stopOnEntry", true}});
    player.send(3, "setBreakpoints",
                {{"source", {{"path", (folder / "lib.bas").string()}}},
                 {"breakpoints", Json::array({{{"line", 2}}})}});
    // The breakpoint in the imported file is verified, because launch has already been sent and
    // the files are loaded.
    const Json set = player.response(3);
    ASSERT_FALSE(set.is_null());
    EXPECT_EQ(set["body"]["breakpoints"][0]["verified"], true);
    player.send(4, "configurationDone");

    // The debugger's own entry stop names the first statement.
    const Json entry = player.until([](const Json& m) {
        return m.value("event", "") == "stopped" && m["body"].contains("text");
    });
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["body"]["reason"], "entry");
    EXPECT_EQ(entry["body"]["text"], "lib.bas:1");

    player.send(5, "continue");
    const Json hit = player.event("stopped");
    ASSERT_FALSE(hit.is_null());
    EXPECT_EQ(hit["body"]["reason"], "breakpoint");
    EXPECT_EQ(hit["body"]["text"], "lib.bas:2");

    player.send(6, "threads");
    const Json threads = player.response(6);
    ASSERT_FALSE(threads.is_null());
    EXPECT_EQ(threads["body"]["threads"][0]["id"], 1);
    player.send(7, "stackTrace", {{"threadId", 1}});
    const Json stack = player.response(7);
    ASSERT_FALSE(stack.is_null());
    const Json top = stack["body"]["stackFrames"][0];
    EXPECT_EQ(top["name"], "GREET");
    EXPECT_EQ(top["line"], 2);
    EXPECT_EQ(top["source"]["name"], "lib.bas");
    // The folder is made canonical because the temporary path may pass through symbolic links, and
    // the reported path is compared against the resolved form.
    EXPECT_EQ(top["source"]["path"], (fs::canonical(folder) / "lib.bas").string());
    player.send(8, "scopes", {{"frameId", 0}});
    ASSERT_FALSE(player.response(8).is_null());
    // Reference 2 is expected to hold the globals. X is already 41, because X = 41 runs before
    // CALL GREET.
    player.send(9, "variables", {{"variablesReference", 2}});
    const Json globals = player.response(9);
    ASSERT_FALSE(globals.is_null());
    EXPECT_EQ(globals["body"]["variables"][0]["name"], "X");
    EXPECT_EQ(globals["body"]["variables"][0]["value"], "41");
    // A lowercase "x" finds X, so evaluation matches names in any case.
    player.send(10, "evaluate", {{"expression", "x"}});
    const Json value = player.response(10);
    ASSERT_FALSE(value.is_null());
    EXPECT_EQ(value["body"]["result"], "41");

    player.send(11, "stepOut");
    const Json out = player.event("stopped");
    ASSERT_FALSE(out.is_null());
    EXPECT_EQ(out["body"]["reason"], "step");
    // Stepping out of GREET stops at the line after the CALL, before X is incremented.
    EXPECT_EQ(out["body"]["text"], "main.bas:4");

    player.send(12, "continue");
    const Json exited = player.event("exited");
    ASSERT_FALSE(exited.is_null());
    EXPECT_EQ(exited["body"]["exitCode"], 0);
    player.send(13, "disconnect");
    ASSERT_FALSE(player.response(13).is_null());
    EXPECT_EQ(player.wait(), 0);

    // The program's text came as output events, before the end.
    std::string printed;
    bool terminated_before_exit = false;
    for (const Json& m : player.seen) {
        const std::string event = m.value("event", "");
        if (event == "output" && m["body"]["category"] == "stdout")
            printed += m["body"]["output"].get<std::string>();
        if (event == "terminated") terminated_before_exit = true;
        // Each exited event must come after a terminated event in the message order.
        if (event == "exited") EXPECT_TRUE(terminated_before_exit);
    }
    // The text has two spaces: one from "x is " and one that PRINT puts before 42.
    EXPECT_EQ(printed, "hi\nx is  42\n");
}

// With stopOnEntry the editor sees one stop, at the first statement, and the
// continue it answers with (successfully) runs the program on to its end.
TEST_F(DapProcess, StopOnEntryStopsOnceAndTheContinueRunsOn) {
    write("main.bas", "PRINT \"one\"\nPRINT \"two\"\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}, {"stopOnEntry", true}});
    player.send(2, "configurationDone");
    const Json entry = player.event("stopped");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["body"]["reason"], "entry");
    EXPECT_EQ(entry["body"]["description"], "Paused on entry");
    EXPECT_EQ(entry["body"]["text"], "main.bas:1");

    player.send(3, "continue");
    const Json answer = player.response(3);
    ASSERT_FALSE(answer.is_null());
    // The continue that follows the entry stop must be answered with success, not only acted upon.
    EXPECT_EQ(answer["success"], true);
    const Json exited = player.event("exited");
    ASSERT_FALSE(exited.is_null());
    EXPECT_EQ(exited["body"]["exitCode"], 0);
    player.send(4, "disconnect");
    ASSERT_FALSE(player.response(4).is_null());
    EXPECT_EQ(player.wait(), 0);

    int stops = 0;
    std::string printed;
    for (const Json& m : player.seen) {
        if (m.value("event", "") == "stopped") ++stops;
        if (m.value("event", "") == "output" && m["body"]["category"] == "stdout")
            printed += m["body"]["output"].get<std::string>();
    }
    // One stop in the whole run shows that the entry is not reported twice and that continue runs
    // to the end without stopping again.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(printed, "one\ntwo\n");
}

TEST_F(DapProcess, ASyntaxErrorIsReportedAndThePlayerFails) {
    write("main.bas", "PRINT (\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}});
    player.send(2, "configurationDone");
    const Json output = player.event("output");
    ASSERT_FALSE(output.is_null());
    EXPECT_EQ(output["body"]["category"], "stderr");
    EXPECT_FALSE(player.event("terminated").is_null());
    // No disconnect is sent; the player ends only when its input closes, and exits with status 1.
    player.close_input();
    EXPECT_EQ(player.wait(), 1);
}

TEST_F(DapProcess, DisconnectWhileRunningEndsTheProgram) {
    write("main.bas", "DO\n  DELAY 10\nLOOP\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}});
    player.send(2, "configurationDone");
    // Waiting for the answer to configurationDone means the endless loop is running before the
    // disconnect arrives.
    ASSERT_FALSE(player.response(2).is_null());
    player.send(3, "disconnect");
    ASSERT_FALSE(player.response(3).is_null());
    EXPECT_FALSE(player.event("exited").is_null());
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(DapProcess, ClosingInputWhileStoppedEndsTheRun) {
    write("main.bas", "PRINT 1\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}, {"stopOnEntry", true}});
    player.send(2, "configurationDone");
    ASSERT_FALSE(player
                     .until([](const Json& m) {
                         return m.value("event", "") == "stopped" && m["body"].contains("text");
                     })
                     .is_null());
    player.close_input();
    // End of input while stopped ends the run: the exited event is still sent, and the player
    // exits with 0.
    EXPECT_FALSE(player.event("exited").is_null());
    EXPECT_EQ(player.wait(), 0);
}

// Without a display the program's text reaches the editor as it is printed:
// while the program is stopped at a breakpoint and while it runs on.
TEST_F(DapProcess, OutputComesAsTheProgramPrints) {
    write("main.bas", "PRINT \"first\"\nX = 1\nPRINT \"second\"\nDO\n  DELAY 10\nLOOP\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}});
    player.send(2, "setBreakpoints",
                {{"source", {{"path", (folder / "main.bas").string()}}},
                 {"breakpoints", Json::array({{{"line", 2}}})}});
    player.send(3, "configurationDone");
    const Json stop = player.event("stopped");
    ASSERT_FALSE(stop.is_null());
    EXPECT_EQ(stop["body"]["text"], "main.bas:2");
    // Seen already (it may come before the stop) or still to come.
    const auto printed = [&](const std::string& text) {
        const auto is_it = [&](const Json& m) {
            return m.value("event", "") == "output" && m["body"]["output"] == text;
        };
        return std::any_of(player.seen.begin(), player.seen.end(), is_it) ||
               !player.until(is_it).is_null();
    };
    EXPECT_TRUE(printed("first\n")) << "nothing printed while stopped";
    player.send(4, "continue");
    EXPECT_TRUE(printed("second\n")) << "nothing printed while running";
    // The DO loop never ends, so no terminated event can have come before the disconnect.
    EXPECT_EQ(player.count_events("terminated"), 0);
    player.send(5, "disconnect");
    player.read_to_end();
    EXPECT_EQ(player.wait(), 0);
}

// The editor is told why the program ended, before it is told that it did.
TEST_F(DapProcess, ARuntimeErrorIsReportedToTheEditorBeforeTheEnd) {
    write("main.bas", "PRINT \"before\"\nX = 0\nPRINT 1 / X\n");
    Player player({"--dap", folder.string()});
    player.send(1, "launch", {{"program", (folder / "main.bas").string()}});
    player.send(2, "configurationDone");
    const Json exited = player.event("exited");
    ASSERT_FALSE(exited.is_null());
    // The division by zero makes the program's exit code 1, but the player still exits with 0
    // after the disconnect.
    EXPECT_EQ(exited["body"]["exitCode"], 1);
    player.send(3, "disconnect");
    player.read_to_end();
    EXPECT_EQ(player.wait(), 0);
    const std::string report = player.output("stderr");
    EXPECT_EQ(report.rfind("## Vodad-tan here!", 0), 0u) << report;
    EXPECT_NE(report.find("**Location:** line 3, column "), std::string::npos) << report;
    EXPECT_EQ(player.output("stdout").rfind("before\n", 0), 0u);
    std::vector<std::string> order;
    for (const Json& m : player.seen) {
        const std::string event = m.value("event", "");
        if (event == "output" && m["body"]["category"] == "stderr") order.push_back("report");
        if (event == "terminated" || event == "exited") order.push_back(event);
    }
    // The error report must reach the editor before both end events.
    EXPECT_EQ(order, (std::vector<std::string>{"report", "terminated", "exited"}));
}

// However the editor ends the run, running or stopped, it is told of the
// end once: one terminated and one exited event, and the player ends.
TEST_F(DapProcess, EveryEndIsToldOnce) {
    enum class End { Disconnect, Terminate, Sigterm };
    const struct {
        const char* what;
        bool stopped;
        End end;
    } cases[] = {
        {"disconnect while stopped", true, End::Disconnect},
        {"terminate while stopped", true, End::Terminate},
        {"disconnect while running", false, End::Disconnect},
        {"SIGTERM while running", false, End::Sigterm},
        {"SIGTERM while stopped", true, End::Sigterm},
    };
    // "running\n" is printed before the endless loop, so seeing it proves the program is running
    // when a case ends it.
    write("main.bas", "PRINT \"running\"\nDO\n  DELAY 10\nLOOP\n");
    for (const auto& c : cases) {
        Player player({"--dap", folder.string()});
        player.send(1, "launch",
                    {{"program", (folder / "main.bas").string()}, {"stopOnEntry", c.stopped}});
        player.send(2, "configurationDone");
        // A stopped case waits for the debugger's own stop; a running case waits for the first
        // printed line.
        if (c.stopped) {
            ASSERT_FALSE(player
                             .until([](const Json& m) {
                                 return m.value("event", "") == "stopped" &&
                                        m["body"].contains("text");
                             })
                             .is_null())
                << c.what;
        } else {
            ASSERT_FALSE(player
                             .until([](const Json& m) {
                                 return m.value("event", "") == "output" &&
                                        m["body"]["output"] == "running\n";
                             })
                             .is_null())
                << c.what;
        }
        switch (c.end) {
            case End::Disconnect:
                player.send(3, "disconnect");
                break;
            case End::Terminate:
                player.send(3, "terminate");
                // The editor ends the conversation once it has heard of the end.
                ASSERT_FALSE(player.event("exited").is_null()) << c.what;
                player.send(4, "disconnect");
                break;
            case End::Sigterm:
                // The editor's input stays open: the player must not wait for it.
                player.signal(SIGTERM);
                break;
        }
        // Every case reads to the end of output, so the counts below cover every message the
        // player sent.
        player.read_to_end();
        EXPECT_EQ(player.count_events("terminated"), 1) << c.what;
        EXPECT_EQ(player.count_events("exited"), 1) << c.what;
        EXPECT_EQ(player.wait(), 0) << c.what;
    }
}

// Nothing stands on a NEXT line: a breakpoint there goes to the next line
// where a statement stands and is answered with it, one past the last
// statement is answered unverified, and one asked for before the launch is
// answered unverified and set by a "breakpoint" event once the program is
// loaded.
TEST_F(DapProcess, ABreakpointOnALineWithoutAStatementMovesToTheNextOne) {
    write("main.bas",
          "FOR I = 1 TO 2\n"  // 1
          "  X = I\n"         // 2
          "NEXT I\n"          // 3
          "\n"                // 4
          "PRINT X\n");       // 5
    const Json source = {{"path", (folder / "main.bas").string()}};
    Player player({"--dap", folder.string()});
    player.send(1, "setBreakpoints",
                {{"source", source}, {"breakpoints", Json::array({{{"line", 4}}})}});
    const Json early = player.response(1);
    ASSERT_FALSE(early.is_null());
    EXPECT_EQ(early["body"]["breakpoints"][0]["verified"], false);
    player.send(2, "launch", {{"program", (folder / "main.bas").string()}});
    const Json changed = player.event("breakpoint");
    ASSERT_FALSE(changed.is_null());
    EXPECT_EQ(changed["body"]["reason"], "changed");
    EXPECT_EQ(changed["body"]["breakpoint"]["id"], early["body"]["breakpoints"][0]["id"]);
    EXPECT_EQ(changed["body"]["breakpoint"]["verified"], true);
    EXPECT_EQ(changed["body"]["breakpoint"]["line"], 5);

    player.send(3, "setBreakpoints",
                {{"source", source}, {"breakpoints", Json::array({{{"line", 3}}, {{"line", 6}}})}});
    const Json set = player.response(3);
    ASSERT_FALSE(set.is_null());
    EXPECT_EQ(set["body"]["breakpoints"][0]["verified"], true);
    EXPECT_EQ(set["body"]["breakpoints"][0]["line"], 5);
    EXPECT_EQ(set["body"]["breakpoints"][1]["verified"], false);
    EXPECT_EQ(set["body"]["breakpoints"][1]["line"], 6);
    player.send(4, "configurationDone");
    const Json hit = player.event("stopped");
    ASSERT_FALSE(hit.is_null());
    EXPECT_EQ(hit["body"]["reason"], "breakpoint");
    EXPECT_EQ(hit["body"]["text"], "main.bas:5");
    player.send(5, "continue");
    ASSERT_FALSE(player.event("exited").is_null());
    player.send(6, "disconnect");
    player.read_to_end();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.count_events("stopped"), 1);
    // The loop leaves X at its last value, 2, so the program prints "2\n".
    EXPECT_EQ(player.output("stdout"), "2\n");
}

}  // namespace
