#pragma once
// What the adapter's tests share: a sink that keeps the bytes written, and
// framing of requests and parsing of the messages written.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vezezavor/debug/dap/transport.hpp"

namespace vezezavor::debug::dap::testing {

class KeptBytes final : public ByteSink {
  public:
    explicit KeptBytes(std::shared_ptr<std::string> out) : out_(std::move(out)) {}
    void write(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        out_->append(bytes);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<std::string> out_;
};

inline std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string request(int seq, const std::string& command, const std::string& arguments = "") {
    std::string body =
        R"({"seq":)" + std::to_string(seq) + R"(,"type":"request","command":")" + command + "\"";
    if (!arguments.empty()) body += ",\"arguments\":" + arguments;
    return frame(body + "}");
}

// The bodies of the framed messages, in order; fails the test on bad framing.
inline std::vector<Json> messages(const std::string& bytes) {
    std::vector<Json> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n\r\n", at);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) break;
        const std::string header = bytes.substr(at, end - at);
        EXPECT_EQ(header.rfind("Content-Length: ", 0), 0u) << header;
        const std::size_t length = std::stoul(header.substr(16));
        out.push_back(Json::parse(bytes.substr(end + 4, length)));
        at = end + 4 + length;
    }
    return out;
}

// "response initialize ok", "event stopped", "response evaluate error: ...".
inline std::vector<std::string> summary(const std::vector<Json>& messages) {
    std::vector<std::string> out;
    for (const Json& m : messages) {
        if (m["type"] == "event") {
            out.push_back("event " + m["event"].get<std::string>());
        } else if (m["success"].get<bool>()) {
            out.push_back("response " + m["command"].get<std::string>() + " ok");
        } else {
            out.push_back("response " + m["command"].get<std::string>() +
                          " error: " + m["message"].get<std::string>());
        }
    }
    return out;
}

}  // namespace vezezavor::debug::dap::testing
