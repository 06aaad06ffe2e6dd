/*
 * Opens an encrypted bundle and reads files out of it. from_file loads the whole file into memory
 * and passes it, with the master secret, to from_bytes_with_secret. That method checks the header,
 * derives the key from the salt in the header, decrypts the metadata section (a 12-byte nonce
 * followed by an AES-256-GCM unit) and parses it as the manifest. The reader then keeps the bytes,
 * the manifest and the key. read_file finds an entry by virtual path, and read_file_entry decrypts
 * its chunks in order, optionally streams them through zstd capped at the entry's original size,
 * and checks the SHA-256 of the result against the entry's checksum.
 */
#include "vezezavor/rorozaduv/reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zstd.h>

#include "messages.hpp"
#include "vezezavor/rorozaduv/base64.hpp"

namespace vezezavor::rorozaduv {
namespace {

// Header layout read below, all little-endian: magic at 0, a u16 version at 8, the metadata offset
// and length as u64 at 16 and 24, and the 32-byte salt at 32. A file shorter than 96 bytes is
// refused before any of these is read.
constexpr std::size_t kHeaderSize = 96;
constexpr std::string_view kMagic = "DEVIROVE";
constexpr std::uint16_t kMaxVersion = 2;
// Each chunk nonce is the first 8 bytes of the entry's decoded nonce followed by the chunk index
// as 4 little-endian bytes, which gives the 12 bytes the cipher is set to use.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kNoncePrefixSize = 8;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// Output is grown in steps so that a size claimed by the manifest is never
// allocated before the data backs it.
constexpr std::size_t kZstdOutputStep = std::size_t{1} << 20;

VodadCartError invalid_format(std::string message) {
    return {CartErrorKind::InvalidFormat, std::move(message)};
}

VodadCartError decryption_failed(std::string message) {
    return {CartErrorKind::DecryptionFailed, std::move(message)};
}

// Little-endian reads with no bounds check, so callers must keep the whole width inside the span.
// For example, bytes 0x02 0x00 give 2.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

// Let unique_ptr free the OpenSSL and zstd contexts on every return path.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

struct ZstdCtxDeleter {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// Appends the zstd frames in `compressed` to `out`, refusing to produce more
// than `limit` bytes: a few kilobytes of zstd can describe gigabytes.
CartResult<void> decompress_capped(ZSTD_DCtx* dctx, std::span<const std::uint8_t> compressed,
                                   Bytes& out, std::uint64_t limit, std::uint64_t original_size) {
    auto zstd_error = [](std::string_view text) {
        return common::unexpected(decryption_failed(fmt::format("{}{}", msg::kZstdFailed, text)));
    };
    // Each call starts a fresh stream, so a chunk's compressed data must hold whole frames. limit
    // is what remains of the file's original size, not of this chunk.
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    std::uint64_t produced = 0;
    std::uint8_t probe = 0;
    while (true) {
        // Output grows by at most 1 MiB per pass and is cut back to what was written: with a limit
        // of 2.5 MiB the passes offer 1 MiB, 1 MiB, 0.5 MiB, then none. With no room left the
        // decoder writes into a one-byte probe, and any byte there means the data goes past the
        // limit.
        std::uint64_t room = std::min<std::uint64_t>(limit - produced, kZstdOutputStep);
        std::size_t base = out.size();
        ZSTD_outBuffer ob{};
        if (room > 0) {
            out.resize(base + room);
            ob = {out.data() + base, room, 0};
        } else {
            ob = {&probe, 1, 0};
        }
        std::size_t in_before = in.pos;
        std::size_t hint = ZSTD_decompressStream(dctx, &ob, &in);
        if (room > 0) out.resize(base + ob.pos);
        if (ZSTD_isError(hint)) return zstd_error(ZSTD_getErrorName(hint));
        if (room == 0 && ob.pos > 0) {
            return zstd_error(
                fmt::format("data exceeds the file's original size of {} bytes", original_size));
        }
        produced += room > 0 ? ob.pos : 0;
        bool input_done = in.pos == in.size;
        // A return of 0 marks a finished frame; if input is left, the loop goes on into the next
        // frame. Input used up while output space remains means the decoder is waiting for bytes
        // that are not there. A full output buffer loops again to drain more.
        if (hint == 0 && input_done) return {};
        if (input_done && ob.pos < ob.size) return zstd_error("truncated data");
        // A pass that neither reads input nor writes output would otherwise loop forever.
        if (in.pos == in_before && ob.pos == 0) return zstd_error("no progress");
    }
}

}  // namespace

// Puts the text that matches the error's kind in front of its message.
std::string VodadCartError::display() const {
    std::string_view prefix;
    switch (kind) {
        case CartErrorKind::Io:
            prefix = msg::kIoPrefix;
            break;
        case CartErrorKind::InvalidFormat:
            prefix = msg::kInvalidFormatPrefix;
            break;
        case CartErrorKind::DecryptionFailed:
            prefix = msg::kDecryptionFailedPrefix;
            break;
        case CartErrorKind::ChecksumMismatch:
            prefix = msg::kChecksumMismatchPrefix;
            break;
    }
    return fmt::format("{}{}", prefix, message);
}

// Trailing slashes are dropped and the last path component is judged. It must not be "..", it must
// contain a dot that is not its first character, and the part after the last dot must equal the
// extension ignoring ASCII case. So "games/A.RoroZaduv/" is accepted, while ".rorozaduv" and
// "a.rorozaduv.bak" are not. std::equal with both ranges also fails when the lengths differ.
bool is_rorozaduv(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view extension = name.substr(dot + 1);
    constexpr std::string_view kExtension = "rorozaduv";
    return std::equal(
        extension.begin(), extension.end(), kExtension.begin(), kExtension.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// One SHA-256 block is 32 bytes, the key length decrypt_aes_gcm requires, so one expansion block
// is enough.
CartKey derive_cart_key(std::span<const std::uint8_t, 32> salt, const CartSecret& secret) {
    // HKDF-SHA256 with one expansion block: PRK = HMAC(salt, secret), then
    // OKM = HMAC(PRK, label || 0x01).
    std::uint8_t prk[EVP_MAX_MD_SIZE];
    unsigned int prk_size = 0;
    HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()), secret.data(), secret.size(),
         prk, &prk_size);
    std::string info(kCartKeyLabel);
    info.push_back('\x01');
    CartKey key{};
    unsigned int key_size = 0;
    HMAC(EVP_sha256(), prk, static_cast<int>(prk_size),
         reinterpret_cast<const unsigned char*>(info.data()), info.size(), key.data(), &key_size);
    return key;
}

// unit is the ciphertext followed by its 16-byte tag. The key and nonce lengths are checked first,
// and a unit shorter than the tag cannot be authentic. The IV length is set before the key and
// nonce are given. Plaintext is returned only after the final call has verified the tag, and an
// empty ciphertext still has its tag checked.
CartResult<Bytes> decrypt_aes_gcm(std::span<const std::uint8_t> unit,
                                  std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce) {
    if (key.size() != kKeySize) {
        return common::unexpected(
            decryption_failed(fmt::format("{}invalid key length {} (expected {})",
                                          msg::kCreateCipherFailed, key.size(), kKeySize)));
    }
    if (nonce.size() != kNonceSize) {
        return common::unexpected(
            decryption_failed(fmt::format("{}invalid nonce length {} (expected {})",
                                          msg::kCreateCipherFailed, nonce.size(), kNonceSize)));
    }
    auto auth_failed = [] {
        return common::unexpected(
            decryption_failed(fmt::format("{}authentication failed", msg::kDecryptionFailed)));
    };
    if (unit.size() < kTagSize) return auth_failed();
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        return common::unexpected(
            decryption_failed(fmt::format("{}cipher setup failed", msg::kCreateCipherFailed)));
    }
    auto ciphertext = unit.first(unit.size() - kTagSize);
    Bytes plain(ciphertext.size());
    // The cipher's length parameters are ints; a chunk may be up to 4 GiB.
    constexpr std::size_t kStep = std::size_t{1} << 30;
    for (std::size_t done = 0; done < ciphertext.size();) {
        std::size_t step = std::min(kStep, ciphertext.size() - done);
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), plain.data() + done, &written, ciphertext.data() + done,
                              static_cast<int>(step)) != 1) {
            return auth_failed();
        }
        done += step;
    }
    std::uint8_t tag[kTagSize];
    std::memcpy(tag, unit.data() + ciphertext.size(), kTagSize);
    std::uint8_t tail[kTagSize];
    int tail_size = 0;
    // The expected tag must be set before the final call, which compares it; GCM produces no
    // further output there.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), tail, &tail_size) != 1) {
        return auth_failed();
    }
    return plain;
}

// The decoded nonce must have at least 12 bytes, though only its first 8 are used. A zstd context
// is created only for compressed entries and is reused across chunks.
CartResult<Bytes> read_file_entry(std::span<const std::uint8_t> bundle, const FileEntry& entry,
                                  const CartKey& key) {
    auto nonce = base64_decode(entry.nonce);
    if (!nonce)
        return common::unexpected(
            invalid_format(fmt::format("{}{}", msg::kInvalidNonceBase64, nonce.error())));
    if (nonce->size() < kNonceSize)
        return common::unexpected(invalid_format(std::string(msg::kNonceTooShort)));
    auto checksum = base64_decode(entry.checksum);
    if (!checksum) {
        return common::unexpected(
            invalid_format(fmt::format("{}{}", msg::kInvalidChecksumBase64, checksum.error())));
    }

    std::unique_ptr<ZSTD_DCtx, ZstdCtxDeleter> dctx;
    if (entry.compression_type == CompressionType::Zstd) {
        dctx.reset(ZSTD_createDCtx());
        if (!dctx)
            return common::unexpected(
                decryption_failed(fmt::format("{}out of memory", msg::kZstdFailed)));
    }

    std::array<std::uint8_t, kNonceSize> chunk_nonce{};
    std::copy_n(nonce->begin(), kNoncePrefixSize, chunk_nonce.begin());
    Bytes content;
    const std::uint64_t size = bundle.size();
    std::uint64_t position = entry.data_offset;
    for (std::uint32_t index = 0; index < entry.chunk_count; ++index) {
        // Every bound is compared as a remainder so that no offset from the
        // manifest is ever added up past the end of the file.
        if (position > size || size - position < 4) {
            return common::unexpected(invalid_format(std::string(msg::kEndReadingChunkLength)));
        }
        // Each chunk is a 4-byte little-endian length followed by that many bytes of GCM unit. In
        // a 100-byte bundle, a chunk at 98 fails the check above because only 2 bytes remain.
        std::uint32_t length = read_u32(bundle, position);
        if (size - position - 4 < length) {
            return common::unexpected(invalid_format(std::string(msg::kEndReadingChunk)));
        }
        // Bytes 8 to 11 of the nonce are the chunk index, little-endian, so chunk 1 uses 01 00 00
        // 00.
        for (std::size_t i = 0; i < 4; ++i)
            chunk_nonce[kNoncePrefixSize + i] = static_cast<std::uint8_t>(index >> (8 * i));
        auto plain = decrypt_aes_gcm(bundle.subspan(position + 4, length), key, chunk_nonce);
        if (!plain) return common::unexpected(std::move(plain).error());
        // Empty plaintext chunks add nothing. Compressed chunks go through decompress_capped with
        // the room left under original_size. Plain chunks are moved in when they are the first and
        // appended after that.
        if (dctx && !plain->empty()) {
            std::uint64_t limit =
                content.size() >= entry.original_size ? 0 : entry.original_size - content.size();
            auto done = decompress_capped(dctx.get(), *plain, content, limit, entry.original_size);
            if (!done) return common::unexpected(std::move(done).error());
        } else if (content.empty()) {
            content = std::move(*plain);
        } else {
            content.insert(content.end(), plain->begin(), plain->end());
        }
        position += 4 + std::uint64_t{length};
    }
    // Content longer than original_size is cut to it before hashing. Shorter content is left as it
    // is, and the checksum then decides.
    if (content.size() > entry.original_size) content.resize(entry.original_size);

    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    bool hashed = EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(),
                             nullptr) == 1;
    // The decoded checksum must match the SHA-256 digest in both length (32) and bytes. A hashing
    // failure is reported as a mismatch too.
    if (!hashed || checksum->size() != digest_size ||
        !std::equal(checksum->begin(), checksum->end(), digest)) {
        return common::unexpected(
            VodadCartError{CartErrorKind::ChecksumMismatch,
                           fmt::format("{}{}", msg::kChecksumMismatchForFile, entry.virtual_path)});
    }
    return content;
}

VodadCartReader::VodadCartReader(Bytes bytes, VodadCartManifest manifest, CartKey key)
    : bytes_(std::move(bytes)), manifest_(std::move(manifest)), key_(key) {
    // Entries are keyed by virtual path; if the manifest lists a path twice, insert_or_assign
    // keeps the later entry.
    for (const auto& entry : manifest_.files) entries_.insert_or_assign(entry.virtual_path, entry);
}

// Reads the whole file into memory before any parsing. errno is saved before close, which may
// change it, and the descriptor is closed on every path. A directory is refused with EISDIR.
// st_size only sizes the reservation; reading goes on until end of file and retries when a read is
// interrupted.
CartResult<VodadCartReader> VodadCartReader::from_file(const std::filesystem::path& path) {
    auto io_error = [&](int error) {
        return common::unexpected(VodadCartError{
            CartErrorKind::Io,
            fmt::format("cannot read '{}': {}", path.string(), std::strerror(error))});
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return io_error(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return io_error(EISDIR);
    }
    Bytes bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[1 << 16];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return io_error(error);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);

    // The secret is fetched only after the file is read, and a failure to get it is reported as
    // InvalidFormat with its own text.
    auto secret = cart_master_secret();
    if (!secret) return common::unexpected(invalid_format(secret.error()));
    return from_bytes_with_secret(std::move(bytes), *secret);
}

CartResult<VodadCartReader> VodadCartReader::from_bytes_with_secret(Bytes bytes,
                                                                    const CartSecret& secret) {
    std::span<const std::uint8_t> file(bytes);
    if (file.size() < kHeaderSize)
        return common::unexpected(invalid_format(std::string(msg::kTooSmall)));
    if (!std::equal(kMagic.begin(), kMagic.end(), file.begin())) {
        return common::unexpected(invalid_format(std::string(msg::kBadMagic)));
    }
    std::uint16_t version = read_u16(file, 8);
    if (version > kMaxVersion) {
        return common::unexpected(
            invalid_format(fmt::format("{}{}", msg::kUnsupportedVersion, version)));
    }
    std::uint64_t metadata_offset = read_u64(file, 16);
    std::uint64_t metadata_length = read_u64(file, 24);
    CartKey key = derive_cart_key(file.subspan<32, 32>(), secret);
    // Offset and length are compared as remainders so their sum never overflows. For example,
    // offset 90 with length 20 in a 100-byte file fails because only 10 bytes remain.
    if (metadata_offset > file.size() || metadata_length > file.size() - metadata_offset) {
        return common::unexpected(invalid_format(std::string(msg::kMetadataBeyondFile)));
    }
    // The section is a 12-byte nonce followed by the GCM unit. A section of fewer than 28 bytes
    // passes this check but then fails authentication.
    if (metadata_length < kNonceSize)
        return common::unexpected(invalid_format(std::string(msg::kMetadataTooSmall)));
    auto section = file.subspan(metadata_offset, metadata_length);
    auto plaintext = decrypt_aes_gcm(section.subspan(kNonceSize), key, section.first(kNonceSize));
    if (!plaintext) return common::unexpected(std::move(plaintext).error());
    auto manifest = parse_manifest(*plaintext);
    if (!manifest) return common::unexpected(std::move(manifest).error());
    // The bytes move into the reader, and later read_file calls slice that buffer using the
    // manifest's offsets.
    return VodadCartReader(std::move(bytes), std::move(*manifest), key);
}

// A path missing from the manifest is reported as InvalidFormat, not Io.
CartResult<Bytes> VodadCartReader::read_file(std::string_view virtual_path) const {
    auto found = entries_.find(virtual_path);
    if (found == entries_.end()) {
        return common::unexpected(
            invalid_format(fmt::format("{}{}", msg::kFileNotFound, virtual_path)));
    }
    return read_file_entry(bytes_, found->second, key_);
}

}  // namespace vezezavor::rorozaduv
