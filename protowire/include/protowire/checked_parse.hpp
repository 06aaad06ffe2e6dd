#pragma once
// Reads a peer's protocol-buffers message strictly before the protocol-buffers
// runtime parses it. The runtime alone keeps a defined field that arrives with
// a foreign wire type as an unknown field, and says nothing of where a
// message went wrong; a peer's bytes are untrusted, so they are first walked
// against the message's schema with the checks below, and only bytes that
// pass are parsed.
//
// Include this only beside a generated .pb.h: its interface names the
// runtime's message types.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/expected.hpp"
#include "protowire/wire_error.hpp"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace protowire {

struct Limits {
    // Every embedded message, and every level of a skipped group, takes one
    // unit; the top-level message's fields are read with the whole budget.
    int nesting = 100;
    // Embedded messages and repeated strings in one payload. Each costs two
    // bytes on the wire at least but up to a few hundred in memory once
    // decoded and converted, so the count bounds what one payload can make
    // the receiver allocate. Far above what one frame of a game sends.
    std::size_t max_elements = std::size_t{1} << 16;
};

// The checks, per field, over the whole schema reachable from one message
// type. Built once (it walks the descriptors) and shared by every parse.
class MessageChecker {
  public:
    explicit MessageChecker(const google::protobuf::Descriptor& root, Limits limits = {});
    ~MessageChecker();
    MessageChecker(const MessageChecker&) = delete;
    MessageChecker& operator=(const MessageChecker&) = delete;

    // Checks the bytes only.
    common::Result<void, WireError> check(std::span<const std::uint8_t> bytes) const;

    // Checks the bytes and, when they pass, parses them into `out`, which
    // must be a fresh message of the root type. On failure `out` is left
    // cleared.
    common::Result<void, WireError> parse(std::span<const std::uint8_t> bytes,
                                          google::protobuf::Message& out) const;

    struct Schema;

  private:
    std::unique_ptr<const Schema> schema_;
    Limits limits_;
};

}  // namespace protowire
