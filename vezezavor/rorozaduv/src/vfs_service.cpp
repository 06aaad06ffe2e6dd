/*
 * Turns a request/response VFS service into typed file operations: each VfsBus method builds one
 * VfsRequest, sends it, and accepts only the reply variant it expects. Most methods go through
 * ask, which folds both a failed handle call and a VfsResponse::Error reply into the error string,
 * so callers only need to match their success variant. Any other reply becomes an "Unexpected VFS
 * response for <request>: <debug form>" error. The load methods also check the caller's LoadCap,
 * and load_binary_base64 layers base64 encoding over load_binary.
 */
#include "vezezavor/rorozaduv/vfs_service.hpp"

#include <fmt/format.h>

#include "common/string_escape.hpp"
#include "vezezavor/rorozaduv/base64.hpp"

namespace vezezavor::vfs {
namespace {

constexpr std::string_view kUnexpectedResponse = "Unexpected VFS response for ";

// Visitor with one overload per response alternative, applied by std::visit in debug_form;
// std::visit will not compile if an alternative of the variant has no matching overload here.
struct DebugForm {
    std::string operator()(const VfsResponse::Text& r) const {
        return "Text { content: " + common::debug_quoted(r.content) + " }";
    }
    std::string operator()(const VfsResponse::Binary& r) const {
        // Doubled braces are literal braces in a fmt format string; the bytes are joined with ", "
        // between the square brackets.
        return fmt::format("Binary {{ data: [{}] }}", fmt::join(r.data, ", "));
    }
    std::string operator()(const VfsResponse::Written&) const { return "Written"; }
    std::string operator()(const VfsResponse::Exists& r) const {
        return fmt::format("Exists {{ exists: {} }}", r.exists);
    }
    std::string operator()(const VfsResponse::Deleted&) const { return "Deleted"; }
    std::string operator()(const VfsResponse::Error& r) const {
        return "Error { message: " + common::debug_quoted(r.message) + " }";
    }
};

// Sends one request and hands back the answer, turning an Error response and
// a failure of the service itself alike into the error text.
io::IoResult<VfsResponse> ask(VfsService& service, VfsRequest request) {
    auto answer = service.handle(std::move(request));
    if (!answer) return common::unexpected(std::move(answer).error());
    // An Error reply leaves here as a failure, so no caller of ask ever receives
    // VfsResponse::Error among its answers.
    if (auto* error = std::get_if<VfsResponse::Error>(&answer->kind)) {
        return common::unexpected(std::move(error->message));
    }
    return std::move(*answer);
}

std::string unexpected_response(std::string_view request, const VfsResponse& response) {
    // For example, a Written reply to a text read gives "Unexpected VFS response for ReadText:
    // Written".
    return fmt::format("{}{}: {}", kUnexpectedResponse, request, debug_form(response));
}

}  // namespace

// Renders a response as "Kind { field: value }", or as the bare kind name for Written and Deleted.
std::string debug_form(const VfsResponse& response) {
    return std::visit(DebugForm{}, response.kind);
}

io::IoResult<std::string> VfsBus::load_text(const std::string& path, const io::LoadCap& cap) const {
    auto answer = ask(*service_, {VfsRequest::ReadText{path}});
    if (!answer) return common::unexpected(std::move(answer).error());
    if (auto* text = std::get_if<VfsResponse::Text>(&answer->kind)) {
        // The cap is checked only after the whole text has arrived; a size exactly equal to
        // max_bytes still passes.
        if (text->content.size() > cap.max_bytes)
            return common::unexpected(io::file_too_large(cap, path, text->content.size()));
        return std::move(text->content);
    }
    // Any success variant other than Text, for example Binary, is reported with its debug form.
    return common::unexpected(unexpected_response("ReadText", *answer));
}

io::IoResult<void> VfsBus::save_text(const std::string& path, const std::string& content) const {
    auto answer = ask(*service_, {VfsRequest::WriteText{path, content}});
    if (!answer) return common::unexpected(std::move(answer).error());
    // Only Written counts as success, and an empty IoResult<void> signals it.
    if (std::holds_alternative<VfsResponse::Written>(answer->kind)) return {};
    return common::unexpected(unexpected_response("WriteText", *answer));
}

bool VfsBus::file_exists(const std::string& path) const {
    // Unlike the other methods this bypasses ask: a failed call, an Error reply or any reply other
    // than Exists all read as "does not exist" rather than as an error.
    auto answer = service_->handle({VfsRequest::Exists{path}});
    if (!answer) return false;
    auto* exists = std::get_if<VfsResponse::Exists>(&answer->kind);
    return exists != nullptr && exists->exists;
}

io::IoResult<std::string> VfsBus::load_binary_base64(const std::string& path,
                                                     const io::LoadCap& cap) const {
    // The cap is applied by load_binary to the raw bytes, not to the longer base64 text. For
    // example, a 3-byte cap admits 3 bytes, which encode to 4 characters.
    auto data = load_binary(path, cap);
    if (!data) return common::unexpected(std::move(data).error());
    return rorozaduv::base64_encode(*data);
}

io::IoResult<std::vector<std::uint8_t>> VfsBus::load_binary(const std::string& path,
                                                            const io::LoadCap& cap) const {
    auto answer = ask(*service_, {VfsRequest::ReadBinary{path}});
    if (!answer) return common::unexpected(std::move(answer).error());
    if (auto* binary = std::get_if<VfsResponse::Binary>(&answer->kind)) {
        // Same rule as load_text, applied to the byte count: a size equal to max_bytes is
        // accepted.
        if (binary->data.size() > cap.max_bytes)
            return common::unexpected(io::file_too_large(cap, path, binary->data.size()));
        return std::move(binary->data);
    }
    return common::unexpected(unexpected_response("ReadBinary", *answer));
}

}  // namespace vezezavor::vfs
