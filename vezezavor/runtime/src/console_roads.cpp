// The text-output and line-input roads: over the graphics channel, where the
// host decides where the text goes, or straight to the standard streams.

#include <cctype>
#include <cstdio>
#include <string>

#include "vezezavor/runtime/runtime.hpp"
#include "vozorode_protocol/service.hpp"

namespace vezezavor::runtime {
namespace {

namespace proto = vozorode_protocol;

// Hands each print to the graphics channel unchanged; where the text shows is left to the host
// serving the channel.
class ChannelTextOutput final : public interp::TextOutput {
  public:
    explicit ChannelTextOutput(std::shared_ptr<proto::GfxServiceClient> client)
        : client_(std::move(client)) {}
    common::Result<void> print(proto::PrintCmd command) override {
        return client_->send(proto::GfxCommand(std::move(command)));
    }

  private:
    std::shared_ptr<proto::GfxServiceClient> client_;
};

class ChannelLineInput final : public interp::LineInput {
  public:
    explicit ChannelLineInput(std::shared_ptr<proto::GfxServiceClient> client)
        : client_(std::move(client)) {}
    common::Result<std::optional<std::string>> read_line(
        proto::StartLineInputCmd request) override {
        // A failure of the channel itself comes back as an error, not as a given-up input.
        auto answer = client_->send_blocking(proto::GfxCommand(std::move(request)));
        if (!answer) return common::unexpected(answer.error());
        if (const auto* done = answer->get_if<proto::GfxEvent::LineInputComplete>()) {
            return std::optional<std::string>(done->text);
        }
        // Any answer other than a completed line counts as the input given up and yields an empty
        // optional.
        return std::optional<std::string>();
    }

  private:
    std::shared_ptr<proto::GfxServiceClient> client_;
};

class StandardTextOutput final : public interp::TextOutput {
  public:
    common::Result<void> print(proto::PrintCmd command) override {
        // The newline is added here unless the command asks for none; only text left without one
        // is flushed at once, so a partial line shows before the program goes on.
        if (!command.no_newline) command.text += '\n';
        std::fwrite(command.text.data(), 1, command.text.size(), stdout);
        if (command.no_newline) std::fflush(stdout);
        return {};
    }
};

// The prompt as given, then one line with its trailing white space removed;
// the end of input gives the input up.
class StandardLineInput final : public interp::LineInput {
  public:
    common::Result<std::optional<std::string>> read_line(
        proto::StartLineInputCmd request) override {
        // The prompt gets no line break and is flushed so it shows before the read blocks.
        if (request.prompt) std::fwrite(request.prompt->data(), 1, request.prompt->size(), stdout);
        std::fflush(stdout);
        std::string line;
        // Tells an empty line from the end of input: a bare line break returns "", end of input
        // with nothing read returns none, and a last line without a break is still returned.
        bool any = false;
        for (int c = std::getchar(); c != EOF; c = std::getchar()) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return std::optional<std::string>();
        // Only trailing white space goes, a carriage return from a CRLF line included; leading
        // spaces stay.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        return std::optional<std::string>(std::move(line));
    }
};

}  // namespace

// Each call makes a new road; the channel roads share the given client, the standard ones hold
// nothing.
std::shared_ptr<interp::TextOutput> text_output_over(
    std::shared_ptr<proto::GfxServiceClient> client) {
    return std::make_shared<ChannelTextOutput>(std::move(client));
}

std::shared_ptr<interp::LineInput> line_input_over(
    std::shared_ptr<proto::GfxServiceClient> client) {
    return std::make_shared<ChannelLineInput>(std::move(client));
}

std::shared_ptr<interp::TextOutput> standard_text_output() {
    return std::make_shared<StandardTextOutput>();
}

std::shared_ptr<interp::LineInput> standard_line_input() {
    return std::make_shared<StandardLineInput>();
}

}  // namespace vezezavor::runtime
