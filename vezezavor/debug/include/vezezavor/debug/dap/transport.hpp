#pragma once
// The framing of the Debug Adapter Protocol conversation: each message is a
// "Content-Length: N" header block and N bytes of JSON. `DapReader` takes
// one request at a time from the editor; `DapWriter` is shared by every part
// of the adapter that speaks to it and keeps each message whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/debug/dap/types.hpp"

namespace vezezavor::debug::dap {

inline constexpr std::string_view kLengthHeader = "Content-Length: ";
// A body longer than this ends the conversation rather than being
// allocated: no request comes anywhere near it.
inline constexpr std::uint64_t kMaxBodyBytes = 64ull << 20;
// A header line longer than this is not a header.
inline constexpr std::size_t kMaxHeaderLineBytes = 64 * 1024;

inline constexpr std::string_view kParseFailedPrefix = "[dap] Failed to parse request: ";
inline constexpr std::string_view kRawJsonPrefix = "[dap] Raw JSON: ";
inline constexpr std::string_view kBodyTooLarge =
    "[dap] Content-Length {} exceeds the limit of {} bytes";
inline constexpr std::string_view kTruncatedBody =
    "[dap] Input ended inside a message body ({} of {} bytes)";
inline constexpr std::string_view kNoLength = "[dap] Header block without a Content-Length";
inline constexpr std::string_view kHeaderTooLong = "[dap] Header line longer than {} bytes";
inline constexpr std::string_view kHeaderNotUtf8 = "[dap] Header line is not valid UTF-8";

// Where the reader's bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes; 0 at end of input; negative on a read error.
    virtual long read(char* buffer, std::size_t size) = 0;
};

// Reads a file descriptor (retrying interrupted reads).
class FdSource final : public ByteSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    long read(char* buffer, std::size_t size) override;

  private:
    int fd_;
};

// Reads from memory, for tests and the fuzzer.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    long read(char* buffer, std::size_t size) override;

  private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

// Why no request came: `message` is empty at a clean end of input, else
// the diagnostic lines (each ending with a line feed) for standard error.
struct ReadFailure {
    std::string message;
};

class DapReader {
  public:
    explicit DapReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    common::Result<DapRequest, ReadFailure> read();
    // As `read`, writing a failure's message to standard error; none means
    // the conversation is over.
    std::optional<DapRequest> read_request();

  private:
    // One line up to and including its line feed; none at end of input.
    common::Result<std::optional<std::string>, ReadFailure> read_line();
    // false when input ended first.
    bool read_exact(char* out, std::size_t size, std::size_t& got);
    bool fill();

    std::unique_ptr<ByteSource> source_;
    char buffer_[8192];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Where the writer's bytes go.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes everything it can; failures are the writer's to ignore.
    virtual void write(std::string_view bytes) = 0;
};

class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    void write(std::string_view bytes) override;

  private:
    int fd_;
};

class DapWriter {
  public:
    explicit DapWriter(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}

    void send_event(std::string_view event, const std::optional<Json>& body = std::nullopt);
    void send_response(std::int64_t request_seq, std::string_view command,
                       const std::optional<Json>& body = std::nullopt);
    void send_error_response(std::int64_t request_seq, std::string_view command,
                             std::string_view message);
    // One serialised body with its header, whole on the wire.
    void send_raw(std::string_view body);

  private:
    std::int64_t next_seq() { return seq_.fetch_add(1); }

    std::mutex mutex_;
    std::unique_ptr<ByteSink> sink_;
    std::atomic<std::int64_t> seq_{1};
};

}  // namespace vezezavor::debug::dap
