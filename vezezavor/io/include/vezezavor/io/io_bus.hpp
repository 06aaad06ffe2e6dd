#pragma once
// The one door through which a running program reaches files. The root
// execution context holds a shared IoBus and every child context (language
// threads, timers, event handlers) shares the same object, so every operation
// may be called from several threads at once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor::io {

// A single-line message the caller puts into its own runtime error.
using IoError = std::string;

template <typename T>
using IoResult = common::Result<T, IoError>;

// The most bytes one load may read, and the word its refusal calls the file
// by. The size is checked before anything is read, so a huge file costs
// nothing; the caps of the game's loads are in load_caps.hpp.
struct LoadCap {
    std::string_view kind;
    std::uint64_t max_bytes = 0;
};

// A file over its cap: the kind, the requested path, the file's size, the cap.
inline constexpr std::string_view kFileTooLargeMessage = "the {} '{}' has {} bytes, more than {}";

// The refusal of a file of `size` bytes under `cap`.
IoError file_too_large(const LoadCap& cap, std::string_view path, std::uint64_t size);

// Paths are the text the program supplied, unchanged; resolving them is the
// implementation's business. Implementations keep no per-call state and
// print nothing.
class IoBus {
  public:
    virtual ~IoBus() = default;

    // The loads refuse a file larger than `cap` with `file_too_large`.
    // The whole file as text.
    virtual IoResult<std::string> load_text(const std::string& path, const LoadCap& cap) const = 0;
    // Creates or truncates the file and writes `content` byte for byte.
    virtual IoResult<void> save_text(const std::string& path, const std::string& content) const = 0;
    // Whether a save to `path` would be allowed (inside the sandbox, a valid
    // name), without writing anything; a refusal reads like save_text's.
    virtual IoResult<void> check_save_path(const std::string& path) const {
        (void)path;
        return {};
    }
    // Never fails: anything that cannot be confirmed counts as absent.
    virtual bool file_exists(const std::string& path) const = 0;
    // The file's bytes as standard base64 (RFC 4648 alphabet, "=" padding,
    // no line breaks).
    virtual IoResult<std::string> load_binary_base64(const std::string& path,
                                                     const LoadCap& cap) const = 0;
    // The file's bytes as they are.
    virtual IoResult<std::vector<std::uint8_t>> load_binary(const std::string& path,
                                                            const LoadCap& cap) const = 0;
};

using IoBusRef = std::shared_ptr<IoBus>;

}  // namespace vezezavor::io
