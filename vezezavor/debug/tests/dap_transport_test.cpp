// The adapter's framing and message records.

#include <gtest/gtest.h>

#include "dap_support.hpp"
#include "vezezavor/debug/dap/transport.hpp"
#include "vezezavor/debug/dap/types.hpp"

namespace vezezavor::debug::dap::testing {
namespace {

// Each read in turn: the request's command, or "!" + the start of the
// failure's message ("!" alone for a clean end of input).
std::vector<std::string> read_all(const std::string& bytes) {
    DapReader reader(std::make_unique<MemorySource>(bytes));
    std::vector<std::string> out;
    // The loop ends only on a failed read, so every list ends in a "!" entry; an empty failure
    // message marks a clean end of input.
    for (;;) {
        auto request = reader.read();
        if (!request) {
            out.push_back("!" + request.error().message);
            return out;
        }
        out.push_back(request->command);
    }
}

TEST(DapReader, Framing) {
    const std::string ok = R"({"seq":1,"type":"request","command":"a"})";
    struct Case {
        const char* name;
        std::string bytes;
        // The expected prefixes of read_all's results, one per read, including the final failure.
        std::vector<std::string> reads;
    };
    // Header rules traced by these cases: the last Content-Length whose value parses wins; the
    // name is case-sensitive; exactly one blank must follow the colon; a leading plus is accepted;
    // a minus or a value past 64 bits makes the line not count; blanks around a line and bare line
    // feeds are accepted. Body rules: trailing white space inside the length is allowed, but other
    // trailing bytes fail; nesting past 128 levels, a repeated key, and a floating or overflowing
    // seq are refused; the array form is read by position; invalid UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {"two messages back to back", frame(ok) + request(2, "b"), {"a", "b", "!"}},
        {"empty object lacks its keys", frame("{}"), {"![dap] Failed to parse request: missing f"}},
        {"the last length that parses wins",
         "Content-Length: 3\r\nContent-Type: x\r\nContent-Length: " + std::to_string(ok.size()) +
             "\r\nContent-Length: nope\r\n\r\n" + ok,
         {"a", "!"}},
        {"a lower-case length is not one",
         "content-length: 2\r\n\r\n{}",
         {"![dap] Header block without a Content-Len"}},
        {"no blank or two blanks after the colon",
         "Content-Length:2\r\nContent-Length:  2\r\n\r\n{}",
         {"![dap] Header block without a Content-Len"}},
        {"a plus sign is accepted",
         "Content-Length: +" + std::to_string(ok.size()) + "\r\n\r\n" + ok,
         {"a", "!"}},
        {"a minus sign is ignored",
         "Content-Length: -1\r\n\r\n",
         {"![dap] Header block without a Content-Len"}},
        {"too large for 64 bits is ignored",
         "Content-Length: 18446744073709551616\r\n\r\n",
         {"![dap] Header block without a Content-Len"}},
        {"blanks around the header and bare line feeds",
         "  Content-Length: " + std::to_string(ok.size()) + "  \n\n" + ok,
         {"a", "!"}},
        {"white space after the object inside the length", frame(ok + " \r\n\t"), {"a", "!"}},
        {"anything else after the object",
         frame(ok + "x"),
         {"![dap] Failed to parse request: [json.exc"}},
        {"input ends inside the body",
         "Content-Length: 50\r\n\r\n{\"seq\"",
         {"![dap] Input ended inside a message body"}},
        {"input ends inside the header",
         "Content-Length: 5\r\n",
         {"![dap] Header block without a Content-Len"}},
        {"a length over the cap ends the conversation",
         "Content-Length: 67108865\r\n\r\n",
         {"![dap] Content-Length 67108865 exceeds th"}},
        {"nesting deeper than 128 levels",
         frame(R"({"seq":1,"type":"r","command":"a","arguments":)" + std::string(130, '[') +
               std::string(130, ']') + "}"),
         {"![dap] Failed to parse request: recursion"}},
        {"a key given twice",
         frame(R"({"seq":1,"seq":2,"type":"r","command":"a"})"),
         {"![dap] Failed to parse request: duplicate"}},
        {"a floating-point seq",
         frame(R"({"seq":1.0,"type":"r","command":"a"})"),
         {"![dap] Failed to parse request: invalid t"}},
        {"a seq beyond 64 bits signed",
         frame(R"({"seq":9223372036854775808,"type":"r","command":"a"})"),
         {"![dap] Failed to parse request: invalid v"}},
        {"the array form of a request", frame(R"([4,"request","c"])"), {"c", "!"}},
        {"invalid UTF-8 in a string becomes U+FFFD",
         frame("{\"seq\":1,\"type\":\"r\",\"command\":\"a\xff\"}"),
         {"a\xEF\xBF\xBD", "!"}},
        {"nothing at all", "", {"!"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = read_all(c.bytes);
        ASSERT_EQ(got.size(), c.reads.size()) << c.name;
        // Only prefixes are compared, so a failure message needs to match only as far as its
        // expected start.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].substr(0, c.reads[i].size()), c.reads[i]) << c.name;
        // A bare "!" as the expected last read would be a prefix of every failure, so a case that
        // ends in a real failure must also expect a non-empty message there.
        if (got.back() == "!") continue;
        EXPECT_NE(c.reads.back(), "!") << c.name << ": " << got.back();
    }
}

// The message gives the problem on one line and the raw body on a second, each ending in a
// newline.
TEST(DapReader, FailureMessagesNameTheProblemAndTheBody) {
    DapReader reader(std::make_unique<MemorySource>(frame("{}")));
    auto request = reader.read();
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message,
              "[dap] Failed to parse request: missing field `seq`\n[dap] Raw JSON: {}\n");
}

TEST(DapRecords, Arguments) {
    struct Case {
        const char* name;
        const char* json;
        const char* error;  // "" when it reads
    };
    // A null gameDir reads as absent, but a null stopOnEntry is an error rather than false. The
    // array form gives program, gameDir and stopOnEntry by position, and a top-level null is
    // rejected.
    const Case launches[] = {
        {"only program", R"({"program":"/g/main.bas"})", ""},
        {"null game folder", R"({"program":"p","gameDir":null})", ""},
        {"array form", R"(["p","/g",true])", ""},
        {"missing program", R"({"gameDir":"/g"})", "missing field `program`"},
        {"null stopOnEntry", R"({"program":"p","stopOnEntry":null})",
         "invalid type for `stopOnEntry`: expected a boolean, found null"},
        {"null arguments", "null", "invalid type: null, expected struct LaunchArguments"},
    };
    for (const Case& c : launches) {
        auto args = read_launch_arguments(Json::parse(c.json));
        // A successful read is mapped to the empty string, so one field describes both outcomes.
        EXPECT_EQ(args ? "" : args.error(), c.error) << c.name;
    }
    auto only = read_launch_arguments(Json::parse(R"({"program":"p","gameDir":null})"));
    ASSERT_TRUE(only);
    EXPECT_FALSE(only->game_dir);
    EXPECT_FALSE(only->stop_on_entry);
    auto array = read_launch_arguments(Json::parse(R"(["p","/g",true])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->game_dir, "/g");
    EXPECT_TRUE(array->stop_on_entry);

    // The breakpoints key may be missing, but not null. The source is required, and each
    // breakpoint needs a line.
    const Case breakpoints[] = {
        {"no breakpoints key", R"({"source":{"path":"/g/a.bas"}})", ""},
        {"no source", R"({"breakpoints":[]})", "missing field `source`"},
        {"null breakpoints", R"({"source":{},"breakpoints":null})",
         "invalid type for `breakpoints`: expected an array, found null"},
        {"a breakpoint without a line", R"({"source":{},"breakpoints":[{"column":3}]})",
         "missing field `line`"},
    };
    for (const Case& c : breakpoints) {
        auto args = read_set_breakpoints_arguments(Json::parse(c.json));
        EXPECT_EQ(args ? "" : args.error(), c.error) << c.name;
    }
}

// The writer's own seq counts every message from 1, whatever the request_seq. Body is left out
// when none is given, and an error response carries success false and a message instead of a body.
TEST(DapWriter, EnvelopesAndSequenceNumbers) {
    auto out = std::make_shared<std::string>();
    DapWriter writer(std::make_unique<KeptBytes>(out));
    writer.send_response(7, "initialize", capabilities_body());
    writer.send_event("initialized");
    writer.send_error_response(8, "launch", "Invalid launch arguments: x");
    writer.send_response(9, "next");
    writer.send_event("exited", exited_body(0));
    const std::string capabilities =
        R"({"exceptionBreakpointFilters":[],"supportsConditionalBreakpoints":false,)"
        R"("supportsConfigurationDoneRequest":true,"supportsEvaluateForHovers":true,)"
        R"("supportsFunctionBreakpoints":false,"supportsSetVariable":false,)"
        R"("supportsStepBack":false,"supportsTerminateRequest":true})";
    EXPECT_EQ(
        *out,
        frame(
            R"({"seq":1,"type":"response","request_seq":7,"success":true,"command":"initialize","body":)" +
            capabilities + "}") +
            frame(R"({"seq":2,"type":"event","event":"initialized"})") +
            frame(
                R"({"seq":3,"type":"response","request_seq":8,"success":false,"command":"launch","message":"Invalid launch arguments: x"})") +
            frame(
                R"({"seq":4,"type":"response","request_seq":9,"success":true,"command":"next"})") +
            frame(R"({"seq":5,"type":"event","event":"exited","body":{"exitCode":0}})"));
}

// Absent optional fields are omitted: a frame with no source has no source key. Body keys come out
// in byte order, while stopped_body supplies threadId 1 and allThreadsStopped true itself.
TEST(DapRecords, BodiesKeepKeysInByteOrderAndLeaveOutAbsentOnes) {
    StoppedEventBody stopped;
    stopped.reason = "breakpoint";
    stopped.text = "main.vodad:12";
    EXPECT_EQ(
        dump_json(stopped_body(stopped)),
        R"({"allThreadsStopped":true,"reason":"breakpoint","text":"main.vodad:12","threadId":1})");
    StackFrame frame;
    frame.name = "main";
    frame.line = 3;
    frame.column = 1;
    EXPECT_EQ(dump_json(stack_frame_json(frame)), R"({"column":1,"id":0,"line":3,"name":"main"})");
    // Dumping a string that holds an invalid byte writes U+FFFD in its place, the same replacement
    // the reader makes.
    EXPECT_EQ(dump_json(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace vezezavor::debug::dap::testing
