/*
 * Frames Debug Adapter Protocol messages over byte streams. DapReader pulls chunks from a source
 * into its fixed buffer and splits out the header lines. It takes the length value from those
 * headers, reads exactly that many body bytes and hands the text to dap::read_request. Every
 * failure comes back as a ReadFailure, and read_request prints its message to stderr unless the
 * message is empty. DapWriter goes the other way: it wraps each serialized event or response in
 * the same length header and writes the whole frame to its sink under a mutex, so frames sent from
 * several threads through one writer do not interleave.
 */
#include "vezezavor/debug/dap/transport.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text_support.hpp"

namespace vezezavor::debug::dap {
namespace {

using common::unexpected;

// True only when replacement leaves the text unchanged, that is, when it holds no malformed
// sequence.
bool valid_utf8(std::string_view text) {
    return replace_invalid_utf8(text) == text;
}

}  // namespace

// Retries reads cut short by a signal; returns the byte count, 0 at end of file, or a negative
// value on any other error.
long FdSource::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

// Serves the held bytes in order; once offset_ reaches the end every call returns 0, which fill
// treats as end of input.
long MemorySource::read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
}

// Refills only when the window [begin_, end_) is drained, so buffered bytes are never overwritten;
// a zero or negative read reports end of input.
bool DapReader::fill() {
    if (begin_ < end_) return true;
    const long n = source_->read(buffer_, sizeof buffer_);
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

// The returned line keeps its line feed. It is gathered across as many buffer fills as needed,
// taking bytes up to and including the first '\n' in each chunk, so bytes past it stay buffered
// for the next call.
common::Result<std::optional<std::string>, ReadFailure> DapReader::read_line() {
    std::string line;
    for (;;) {
        if (!fill()) {
            // Input ended; a partial line without its line feed is dropped.
            return std::optional<std::string>();
        }
        const char* start = buffer_ + begin_;
        const void* nl = std::memchr(start, '\n', end_ - begin_);
        const std::size_t take =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : end_ - begin_;
        line.append(start, take);
        begin_ += take;
        // The limit is checked after each append, so a line is rejected as soon as its gathered
        // part exceeds kMaxHeaderLineBytes, even before its line feed is seen.
        if (line.size() > kMaxHeaderLineBytes)
            return unexpected(
                ReadFailure{fmt::format(fmt::runtime(kHeaderTooLong), kMaxHeaderLineBytes) + "\n"});
        if (nl) return std::optional<std::string>(std::move(line));
    }
}

// Copies from the buffer first, then from fresh fills; on false, got tells how many bytes arrived,
// for the truncation message.
bool DapReader::read_exact(char* out, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        if (!fill()) return false;
        const std::size_t take = std::min(size - got, end_ - begin_);
        std::memcpy(out + got, buffer_ + begin_, take);
        begin_ += take;
        got += take;
    }
    return true;
}

// Header lines are UTF-8 checked and trimmed, and a blank line ends them but needs a length to
// have been seen. Other headers are ignored, a length whose value does not parse is skipped, and
// when several parse the last one wins.
common::Result<DapRequest, ReadFailure> DapReader::read() {
    std::optional<std::uint64_t> length;
    bool any_header = false;
    for (;;) {
        auto line = read_line();
        if (!line) return unexpected(line.error());
        if (!*line) {
            // End of input: clean between messages, worth a word inside one.
            if (any_header) return unexpected(ReadFailure{std::string(kNoLength) + "\n"});
            // An empty message stands for a clean end, and read_request prints nothing for it.
            return unexpected(ReadFailure{});
        }
        if (!valid_utf8(**line)) return unexpected(ReadFailure{std::string(kHeaderNotUtf8) + "\n"});
        const std::string_view trimmed = trim(**line);
        if (trimmed.empty()) {
            if (!length) return unexpected(ReadFailure{std::string(kNoLength) + "\n"});
            break;
        }
        any_header = true;
        if (trimmed.substr(0, kLengthHeader.size()) == kLengthHeader) {
            if (auto n = parse_unsigned(trimmed.substr(kLengthHeader.size()))) length = n;
        }
    }
    // length is set here, since the loop only breaks after the check above.
    if (*length > kMaxBodyBytes) {
        return unexpected(
            ReadFailure{fmt::format(fmt::runtime(kBodyTooLarge), *length, kMaxBodyBytes) + "\n"});
    }
    std::string body(static_cast<std::size_t>(*length), '\0');
    std::size_t got = 0;
    if (!read_exact(body.data(), body.size(), got)) {
        return unexpected(
            ReadFailure{fmt::format(fmt::runtime(kTruncatedBody), got, body.size()) + "\n"});
    }
    // Invalid bytes in the body become replacement characters before parsing, and the raw text in
    // a parse-failure message is this replaced text.
    const std::string text = replace_invalid_utf8(body);
    auto request = dap::read_request(text);
    if (!request) {
        return unexpected(ReadFailure{std::string(kParseFailedPrefix) + request.error() + "\n" +
                                      std::string(kRawJsonPrefix) + text + "\n"});
    }
    return std::move(*request);
}

std::optional<DapRequest> DapReader::read_request() {
    auto request = read();
    if (request) return std::move(*request);
    const std::string& message = request.error().message;
    if (!message.empty()) std::fwrite(message.data(), 1, message.size(), stderr);
    return std::nullopt;
}

// Loops over short writes and retries on EINTR; any other error or a zero-byte write returns with
// the rest unwritten.
void FdSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The frame is built outside the lock; only the single sink write is serialized.
void DapWriter::send_raw(std::string_view body) {
    std::string frame = fmt::format("{}{}\r\n\r\n", kLengthHeader, body.size());
    frame.append(body);
    std::lock_guard lock(mutex_);
    sink_->write(frame);
}

// Each send takes a fresh sequence number from next_seq.
void DapWriter::send_event(std::string_view event, const std::optional<Json>& body) {
    send_raw(write_event(next_seq(), event, body));
}

void DapWriter::send_response(std::int64_t request_seq, std::string_view command,
                              const std::optional<Json>& body) {
    send_raw(write_response(next_seq(), request_seq, true, command, std::nullopt, body));
}

// Error responses carry success false and the message, with no body.
void DapWriter::send_error_response(std::int64_t request_seq, std::string_view command,
                                    std::string_view message) {
    send_raw(write_response(next_seq(), request_seq, false, command, std::string(message),
                            std::nullopt));
}

}  // namespace vezezavor::debug::dap
