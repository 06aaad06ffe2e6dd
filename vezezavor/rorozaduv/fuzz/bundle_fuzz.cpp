// libFuzzer target for the bundle reader.
//
// Input layout: one mode byte, then the payload.
//   bit 0 clear: the payload is a whole bundle file. Random bytes rarely get
//                past authentication, so this mostly exercises the header.
//   bit 0 set:   the payload is manifest text, a NUL, then chunk plaintexts,
//                each as a 16-bit little-endian length, the chunk's index
//                within its entry (one byte) and its bytes. The harness
//                encrypts them under the entry nonce of twelve zero bytes
//                ("AAAAAAAAAAAAAAAA") and stores them from offset 96, the
//                manifest after them, so the fuzzer reaches the manifest
//                reader, the chunk walk and zstd.
//   bit 1 set:   also extract the bundle into a scratch folder and check that
//                nothing appeared beside it.
// Refused entries print a skip line each; run with -close_fd_mask=2 to keep
// the fuzzer's own output readable (sanitizer reports still show).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bundle_writer.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace {

using namespace vezezavor::rorozaduv;
namespace fs = std::filesystem;

void put_u64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes assemble(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 32> salt{};
    CartKey key = derive_cart_key(salt, bundle_test::kTestSecret);
    const std::uint8_t* end = data + size;
    const std::uint8_t* nul = data;
    while (nul < end && *nul != 0) ++nul;
    Bytes manifest(data, nul);
    Bytes bytes(96, 0);
    std::copy_n("DEVIROVE", 8, bytes.begin());
    std::array<std::uint8_t, 12> nonce{};
    for (const std::uint8_t* at = nul == end ? end : nul + 1; end - at >= 3;) {
        std::size_t length =
            std::min<std::size_t>(at[0] | (at[1] << 8), static_cast<std::size_t>(end - at - 3));
        std::uint32_t index = at[2];
        Bytes chunk(at + 3, at + 3 + length);
        at += 3 + length;
        for (std::size_t k = 0; k < 4; ++k)
            nonce[8 + k] = static_cast<std::uint8_t>(index >> (8 * k));
        Bytes unit = bundle_test::encrypt_aes_gcm(key, nonce, chunk);
        for (std::size_t k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * k)));
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    std::array<std::uint8_t, 12> manifest_nonce{};
    manifest_nonce[0] = 0xee;
    Bytes unit = bundle_test::encrypt_aes_gcm(key, manifest_nonce, manifest);
    put_u64(bytes, 16, bytes.size());
    put_u64(bytes, 24, 12 + unit.size());
    bytes.insert(bytes.end(), manifest_nonce.begin(), manifest_nonce.end());
    bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

const fs::path& scratch() {
    static const fs::path path =
        fs::temp_directory_path() / ("vz-bundle-fuzz-" + std::to_string(::getpid()));
    return path;
}

void extract_and_check(const VodadCartReader& reader) {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    fs::create_directories(scratch());
    (void)reader.extract_to(scratch() / "game");
    for (const auto& item : fs::directory_iterator(scratch())) {
        if (item.path().filename() != "game") {
            std::fprintf(stderr, "extraction escaped its folder: %s\n", item.path().c_str());
            std::abort();
        }
    }
    fs::remove_all(scratch(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t mode = data[0];
    Bytes bundle = (mode & 1) ? assemble(data + 1, size - 1) : Bytes(data + 1, data + size);
    auto reader =
        VodadCartReader::from_bytes_with_secret(std::move(bundle), bundle_test::kTestSecret);
    if (!reader) {
        (void)reader.error().display();
        return 0;
    }
    for (const auto& entry : reader->manifest().files) (void)reader->read_file(entry.virtual_path);
    if (mode & 2) extract_and_check(*reader);
    return 0;
}
