/*
 * Tests VfsBus, which turns each io bus call into one VfsRequest to a shared VfsService and maps
 * the service's answer back into a result. A scripted service returns one canned answer and
 * records every request. Each bus method is wrapped as an Operation yielding a uniform ok/text
 * Outcome, so one table checks success values, passed-through error texts, the size cap and the
 * message for an answer of the wrong kind. Further tests cover file_exists, the requests sent and
 * debug_form's text.
 */
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "vezezavor/rorozaduv/vfs_service.hpp"

namespace vezezavor::vfs {
namespace {

using Answer = common::Result<VfsResponse, std::string>;

// The service sends whole files; the bus refuses what is over the cap.
constexpr io::LoadCap kTestCap{"file", 16};

// Answers every request with one scripted answer and keeps what it was asked.
class ScriptedService final : public VfsService {
  public:
    // Each call returns a copy of the same answer, so one service can serve any number of
    // requests.
    explicit ScriptedService(Answer answer) : answer_(std::move(answer)) {}
    Answer handle(VfsRequest request) override {
        // The lock serialises appends to the request log across concurrent handle calls.
        std::lock_guard lock(mutex_);
        requests.push_back(std::move(request));
        return answer_;
    }
    // Public so tests can inspect the requests, in order, after the bus returns.
    std::vector<VfsRequest> requests;

  private:
    std::mutex mutex_;
    Answer answer_;
};

// Wraps one response variant as a successful answer.
Answer respond(decltype(VfsResponse::kind) kind) {
    return VfsResponse{std::move(kind)};
}
// Builds an answer where the service itself failed, as distinct from a VfsResponse::Error reply.
Answer fail(std::string text) {
    return common::unexpected(std::move(text));
}

struct Outcome {
    bool ok;
    std::string text;  // the result as text, or the error
};

// Adapts one bus method's result type to an Outcome, so a single case table can cover all of them.
struct Operation {
    const char* name;
    std::function<Outcome(const io::IoBus&)> call;
};

// Each operation uses a fixed path and the 16-byte cap, both of which the expected error texts
// quote.
const Operation kLoadText{"load_text", [](const io::IoBus& bus) {
                              auto r = bus.load_text("dir/f.txt", kTestCap);
                              return r ? Outcome{true, *r} : Outcome{false, r.error()};
                          }};
const Operation kSaveText{"save_text", [](const io::IoBus& bus) {
                              auto r = bus.save_text("dir/f.txt", "body");
                              return r ? Outcome{true, ""} : Outcome{false, r.error()};
                          }};
// Binary content is turned into a string byte for byte so it fits Outcome's text field.
const Operation kLoadBinary{
    "load_binary", [](const io::IoBus& bus) {
        auto r = bus.load_binary("dir/f.bin", kTestCap);
        return r ? Outcome{true, std::string(r->begin(), r->end())} : Outcome{false, r.error()};
    }};
const Operation kLoadBase64{"load_binary_base64", [](const io::IoBus& bus) {
                                auto r = bus.load_binary_base64("dir/f.bin", kTestCap);
                                return r ? Outcome{true, *r} : Outcome{false, r.error()};
                            }};

struct Case {
    const Operation* operation;
    Answer answer;
    Outcome expected;
};

// Both Error responses and service failures surface as their bare text. Any other variant becomes
// an "Unexpected VFS response for" message naming the request kind and the response's debug form.
TEST(VfsBus, MapsEachAnswerOfTheService) {
    // The cap allows exactly 16 bytes: 17-byte text and binary answers are refused with the path
    // and both counts, while 16 bytes pass. Two bytes encode to four base64 characters with
    // padding, and no bytes to an empty string.
    const Case cases[] = {
        {&kLoadText, respond(VfsResponse::Text{"hello"}), {true, "hello"}},
        {&kLoadText, respond(VfsResponse::Error{"no such file"}), {false, "no such file"}},
        {&kLoadText, fail("service down"), {false, "service down"}},
        {&kLoadText,
         respond(VfsResponse::Binary{{104, 105}}),
         {false, "Unexpected VFS response for ReadText: Binary { data: [104, 105] }"}},
        {&kLoadText,
         respond(VfsResponse::Written{}),
         {false, "Unexpected VFS response for ReadText: Written"}},
        {&kSaveText, respond(VfsResponse::Written{}), {true, ""}},
        {&kSaveText, respond(VfsResponse::Error{"read-only"}), {false, "read-only"}},
        {&kSaveText, fail("service down"), {false, "service down"}},
        {&kSaveText,
         respond(VfsResponse::Exists{false}),
         {false, "Unexpected VFS response for WriteText: Exists { exists: false }"}},
        {&kSaveText,
         respond(VfsResponse::Deleted{}),
         {false, "Unexpected VFS response for WriteText: Deleted"}},
        {&kLoadBinary,
         respond(VfsResponse::Binary{{0, 255, 10}}),
         {true, std::string("\0\xff\n", 3)}},
        {&kLoadBinary, respond(VfsResponse::Error{"gone"}), {false, "gone"}},
        {&kLoadBinary,
         respond(VfsResponse::Text{"say \"hi\"\n\x01"}),
         {false,
          "Unexpected VFS response for ReadBinary: Text { content: \"say \\\"hi\\\"\\n\\u{1}\" }"}},
        {&kLoadText,
         respond(VfsResponse::Text{"0123456789abcdefX"}),
         {false, "the file 'dir/f.txt' has 17 bytes, more than 16"}},
        {&kLoadText, respond(VfsResponse::Text{"0123456789abcdef"}), {true, "0123456789abcdef"}},
        {&kLoadBase64,
         respond(VfsResponse::Binary{std::vector<std::uint8_t>(17, 0)}),
         {false, "the file 'dir/f.bin' has 17 bytes, more than 16"}},
        {&kLoadBase64, respond(VfsResponse::Binary{{104, 105}}), {true, "aGk="}},
        {&kLoadBase64, respond(VfsResponse::Binary{}), {true, ""}},
        {&kLoadBase64, respond(VfsResponse::Error{"gone"}), {false, "gone"}},
        {&kLoadBase64, fail("service down"), {false, "service down"}},
        {&kLoadBase64,
         respond(VfsResponse::Exists{true}),
         {false, "Unexpected VFS response for ReadBinary: Exists { exists: true }"}},
    };
    // A fresh service per case lets the count check confirm that each call sends exactly one
    // request.
    for (const auto& c : cases) {
        auto service = std::make_shared<ScriptedService>(c.answer);
        VfsBus bus(service);
        Outcome got = c.operation->call(bus);
        EXPECT_EQ(got.ok, c.expected.ok) << c.operation->name << " -> " << got.text;
        EXPECT_EQ(got.text, c.expected.text) << c.operation->name;
        EXPECT_EQ(service->requests.size(), 1u) << c.operation->name;
    }
}

// Only Exists{true} yields true; Exists{false}, an error reply, a wrong variant or a service
// failure all read as false.
TEST(VfsBus, FileExistsIsTrueOnlyForATrueExistsAnswer) {
    const std::pair<Answer, bool> cases[] = {
        {respond(VfsResponse::Exists{true}), true},
        {respond(VfsResponse::Exists{false}), false},
        {respond(VfsResponse::Error{"boom"}), false},
        {respond(VfsResponse::Text{"yes"}), false},
        {fail("service down"), false},
    };
    for (const auto& [answer, expected] : cases) {
        VfsBus bus(std::make_shared<ScriptedService>(answer));
        // The failure message shows the answer's debug form, or the failure text when the service
        // failed.
        EXPECT_EQ(bus.file_exists("x"), expected)
            << (answer ? debug_form(*answer) : answer.error());
    }
}

// A path with dots, a space and a backslash reaches the service unchanged, and load_binary_base64
// sends ReadBinary just as load_binary does.
TEST(VfsBus, SendsOneRequestOfTheRightKindWithPathsUnchanged) {
    auto service = std::make_shared<ScriptedService>(respond(VfsResponse::Written{}));
    VfsBus bus(service);
    const std::string path = "../odd/ path\\x";
    (void)bus.load_text(path, kTestCap);
    (void)bus.load_binary(path, kTestCap);
    (void)bus.load_binary_base64(path, kTestCap);
    (void)bus.save_text(path, "text\r\n");
    (void)bus.file_exists(path);
    ASSERT_EQ(service->requests.size(), 5u);
    EXPECT_EQ(std::get<VfsRequest::ReadText>(service->requests[0].kind).path, path);
    EXPECT_EQ(std::get<VfsRequest::ReadBinary>(service->requests[1].kind).path, path);
    EXPECT_EQ(std::get<VfsRequest::ReadBinary>(service->requests[2].kind).path, path);
    const auto& write = std::get<VfsRequest::WriteText>(service->requests[3].kind);
    EXPECT_EQ(write.path, path);
    EXPECT_EQ(write.content, "text\r\n");
    EXPECT_EQ(std::get<VfsRequest::Exists>(service->requests[4].kind).path, path);

    // Copies of the bus share the service.
    VfsBus copy = bus;
    (void)copy.file_exists(path);
    // The copy's call lands in the same service's log, taking it from five requests to six.
    EXPECT_EQ(service->requests.size(), 6u);
}

// Text fields are quoted with tab, quote and backslash escaped, bytes are listed in decimal, and
// variants without fields print as their bare names.
TEST(VfsBus, DebugFormOfEveryResponse) {
    const std::pair<VfsResponse, const char*> cases[] = {
        {{VfsResponse::Text{"a\tb\\"}}, "Text { content: \"a\\tb\\\\\" }"},
        {{VfsResponse::Binary{}}, "Binary { data: [] }"},
        {{VfsResponse::Binary{{7}}}, "Binary { data: [7] }"},
        {{VfsResponse::Written{}}, "Written"},
        {{VfsResponse::Exists{true}}, "Exists { exists: true }"},
        {{VfsResponse::Deleted{}}, "Deleted"},
        {{VfsResponse::Error{"x"}}, "Error { message: \"x\" }"},
    };
    for (const auto& [response, expected] : cases) EXPECT_EQ(debug_form(response), expected);
}

}  // namespace
}  // namespace vezezavor::vfs
