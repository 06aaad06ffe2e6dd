#pragma once
// VfsBus: the IoBus for a host that keeps the game's files somewhere other
// than the local file system. Each file operation becomes one request to the
// host's VFS service and its answer becomes the operation's result. Paths and
// texts pass through unchanged; resolving and confining them is the
// service's business. The service answers with the whole file, so a load's
// cap is checked on what it sent, before anything is made of it.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/io/io_bus.hpp"

namespace vezezavor::vfs {

struct VfsRequest {
    struct ReadText {
        std::string path;
    };
    struct ReadBinary {
        std::string path;
    };
    struct WriteText {
        std::string path;
        std::string content;
    };
    // No operation of the bus sends it; it is there for hosts that share the
    // request type with other clients.
    struct Delete {
        std::string path;
    };
    struct Exists {
        std::string path;
    };

    std::variant<ReadText, ReadBinary, WriteText, Delete, Exists> kind;
};

struct VfsResponse {
    struct Text {
        std::string content;
    };
    struct Binary {
        std::vector<std::uint8_t> data;
    };
    struct Written {};
    struct Exists {
        bool exists = false;
    };
    struct Deleted {};
    struct Error {
        std::string message;
    };

    std::variant<Text, Binary, Written, Exists, Deleted, Error> kind;
};

// The response as shown in error messages, e.g. Exists { exists: true } or
// Binary { data: [104, 105] }.
std::string debug_form(const VfsResponse& response);

// Supplied by the host. It may be called from several threads at once and
// must give each request exactly one answer or error text.
class VfsService {
  public:
    virtual ~VfsService() = default;
    virtual common::Result<VfsResponse, std::string> handle(VfsRequest request) = 0;
};

class VfsBus final : public io::IoBus {
  public:
    explicit VfsBus(std::shared_ptr<VfsService> service) : service_(std::move(service)) {}

    io::IoResult<std::string> load_text(const std::string& path,
                                        const io::LoadCap& cap) const override;
    io::IoResult<void> save_text(const std::string& path,
                                 const std::string& content) const override;
    bool file_exists(const std::string& path) const override;
    io::IoResult<std::string> load_binary_base64(const std::string& path,
                                                 const io::LoadCap& cap) const override;
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string& path,
                                                        const io::LoadCap& cap) const override;

  private:
    std::shared_ptr<VfsService> service_;
};

}  // namespace vezezavor::vfs
