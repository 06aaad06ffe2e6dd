/*
 * Builds bundle files for tests. build cuts each entry into chunks, optionally compresses each
 * chunk with zstd, and seals it with AES-256-GCM under a key derived from the salt and the secret.
 * It records every chunk's region and a JSON manifest describing the entries. finish then encrypts
 * the manifest text, places it before or after the entry data as the options ask, and fills a
 * 96-byte header naming the metadata region and the salt. All regions are returned with absolute
 * offsets, so tests can damage a chosen chunk or the metadata.
 */
#include "bundle_writer.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <zstd.h>

#include "vezezavor/rorozaduv/base64.hpp"

namespace vezezavor::rorozaduv::bundle_test {
namespace {

// Little-endian: the low byte comes first, so 0x0102 is stored as 02 then 01.
void put_u16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u64(Bytes& out, std::size_t at, std::uint64_t value) {
    // Overwrites eight bytes in place, low byte first; the caller must already have sized the
    // buffer past at+8.
    for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_u32(Bytes& out, std::uint32_t value) {
    // Appends rather than overwrites; used for the 4-byte length prefix in front of each sealed
    // chunk.
    for (std::size_t i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes zstd_compress(const Bytes& plain) {
    // ZSTD_compressBound gives the worst-case size, so a single call fits the buffer, which is
    // then shrunk to the real size; the last argument is compression level 3.
    Bytes out(ZSTD_compressBound(plain.size()));
    std::size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

Bytes encrypt_aes_gcm(const CartKey& key, const std::array<std::uint8_t, 12>& nonce,
                      const Bytes& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // The output is the ciphertext, the same length as the plaintext, followed by the 16-byte GCM
    // tag; a 5-byte chunk gives 21 bytes.
    Bytes out(plain.size() + 16);
    int len = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    // The IV length must be set before the key and nonce are supplied, which is why init runs
    // twice: once to choose the cipher, then again to load the key and nonce.
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data());
    // An empty plaintext skips the update, but Final and the tag still run, so an empty chunk
    // seals to a bare 16-byte tag.
    if (!plain.empty())
        EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(),
                          static_cast<int>(plain.size()));
    // GCM Final adds no ciphertext bytes, so the tag read next lands right after the ciphertext.
    EVP_EncryptFinal_ex(ctx.get(), out.data() + plain.size(), &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    return out;
}

std::string sha256_base64(const Bytes& content) {
    Bytes digest(32);
    unsigned int size = 0;
    // SHA-256 gives 32 bytes, which base64 encodes to 44 characters.
    EVP_Digest(content.data(), content.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return base64_encode(digest);
}

BundleWriter& BundleWriter::add(WriterEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

BundleWriter& BundleWriter::add(std::string path, std::string_view content, bool zstd,
                                std::size_t chunk_size) {
    // A chunk size of 0 keeps the whole content in one chunk, and no raw chunks are given.
    return add(WriterEntry{std::move(path), to_bytes(content), zstd, chunk_size, std::nullopt});
}

std::array<std::uint8_t, 32> BundleWriter::salt() const {
    std::array<std::uint8_t, 32> salt{};
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(options_.salt_seed * 31 + i);
    return salt;
}

BuiltBundle BundleWriter::build(const std::function<void(nlohmann::json&)>& edit) const {
    // This is the same derivation finish performs, so chunks and manifest are sealed under one
    // key.
    CartKey key = derive_cart_key(salt(), options_.secret);
    // Entry data is laid out from offset 0 here; finish() moves it to its
    // place in the file.
    Bytes data;
    BuiltBundle built;
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const WriterEntry& entry = entries_[e];
        std::vector<Bytes> chunks;
        // Raw chunks replace both the cutting and the compression, so a test can store chunks the
        // writer would never produce.
        if (entry.raw_chunks) {
            chunks = *entry.raw_chunks;
        } else {
            // With chunk size 0 the step is the whole content. Empty content never enters the
            // loop, so that entry has zero chunks.
            std::size_t step = entry.chunk_size == 0 ? entry.content.size() : entry.chunk_size;
            for (std::size_t at = 0; at < entry.content.size(); at += step) {
                auto first = entry.content.begin() + static_cast<std::ptrdiff_t>(at);
                auto last = entry.content.begin() +
                            static_cast<std::ptrdiff_t>(std::min(at + step, entry.content.size()));
                Bytes chunk(first, last);
                // Each chunk is compressed on its own, not as part of one stream for the entry.
                chunks.push_back(entry.zstd ? zstd_compress(chunk) : chunk);
            }
        }
        std::array<std::uint8_t, 12> nonce{};
        // Nonce bytes 0 to 7 carry the entry: byte i of entry e holds 0xa0+8e+i, so entry 1 starts
        // at 0xa8. Bytes 8 to 11 are set per chunk below.
        for (std::size_t i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(0xa0 + e * 8 + i);
        std::size_t data_offset = data.size();
        std::size_t stored = 0;
        std::vector<Region> regions;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k)
                nonce[8 + k] = static_cast<std::uint8_t>(i >> (8 * k));
            Bytes unit = encrypt_aes_gcm(key, nonce, chunks[i]);
            // Each region covers the 4-byte prefix plus the sealed unit. Offsets are still
            // relative to the start of the data and are shifted by base further down.
            regions.push_back({data.size(), 4 + unit.size()});
            append_u32(data, static_cast<std::uint32_t>(unit.size()));
            data.insert(data.end(), unit.begin(), unit.end());
            // compressedSize counts the sealed units, tags included, but not their length
            // prefixes.
            stored += unit.size();
        }
        built.chunks.push_back(std::move(regions));
        std::array<std::uint8_t, 12> entry_nonce = nonce;
        // The manifest records the nonce with the index bytes zeroed, which is the nonce of chunk
        // 0.
        for (std::size_t k = 0; k < 4; ++k) entry_nonce[8 + k] = 0;
        // An entry cut as one whole chunk still reports chunkSize 1048576.
        files.push_back({
            {"virtualPath", entry.path},
            {"originalSize", entry.content.size()},
            {"compressedSize", stored},
            {"compressionType", entry.zstd ? "zstd" : "none"},
            {"chunkSize", entry.chunk_size == 0 ? 1048576 : entry.chunk_size},
            {"dataOffset", data_offset},
            {"chunkCount", chunks.size()},
            {"nonce", base64_encode(entry_nonce)},
            {"checksum", sha256_base64(entry.content)},
        });
    }
    nlohmann::json manifest = {
        {"gameId", "test-game"},   {"files", files},   {"manifestVersion", 1},
        {"gameName", "Test Game"}, {"version", "1.0"},
    };
    // The offsets become absolute once the data's place is known; as long as
    // the metadata follows the data that place is right after the header.
    std::size_t base = 96;
    // Only in metadata_first mode does the data follow the metadata: header 96, nonce 12, manifest
    // text padded to `padded`, then the 16-byte tag. padded is the dump with relative offsets plus
    // 24 characters per entry and 16 spare, which leaves room for the offsets growing digits once
    // base is added.
    std::size_t padded = 0;
    if (options_.metadata_first) {
        padded = manifest.dump().size() + 24 * entries_.size() + 16;
        base = 96 + 12 + padded + 16;
    }
    for (auto& file : manifest["files"])
        file["dataOffset"] = file["dataOffset"].get<std::size_t>() + base;
    for (auto& regions : built.chunks) {
        for (auto& region : regions) region.offset += base;
    }
    // The edit sees absolute offsets and runs before the manifest is stored in built, so
    // BuiltBundle holds the edited manifest.
    if (edit) edit(manifest);
    built.manifest = manifest;
    std::string text = manifest.dump();
    // White space after the object is allowed, which keeps the metadata's
    // length fixed whatever the edit did to the digits of the offsets.
    if (options_.metadata_first) text.resize(std::max(padded, text.size()), ' ');
    return finish(std::move(data), to_bytes(text), std::move(built));
}

BuiltBundle BundleWriter::build_with_manifest_text(const Bytes& manifest_text) const {
    // There are no entries and no chunk regions; the text is encrypted as given, even if it is not
    // JSON.
    return finish(Bytes{}, manifest_text, BuiltBundle{});
}

BuiltBundle BundleWriter::finish(Bytes data, const Bytes& manifest_text, BuiltBundle built) const {
    auto salt_bytes = salt();
    CartKey key = derive_cart_key(salt_bytes, options_.secret);
    std::array<std::uint8_t, 12> nonce = {0x5e, 0x11, 0x22, 0x33, 0x44, 0x55,
                                          0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};
    // The metadata section is the nonce followed by the ciphertext and tag, so its length is 12 +
    // text length + 16.
    Bytes metadata(nonce.begin(), nonce.end());
    Bytes unit = encrypt_aes_gcm(key, nonce, manifest_text);
    metadata.insert(metadata.end(), unit.begin(), unit.end());

    // The header starts as 96 zero bytes and is filled only after layout, because it names the
    // metadata offset.
    Bytes bytes(96, 0);
    if (options_.metadata_first) {
        built.metadata = {bytes.size(), metadata.size()};
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
    } else {
        bytes.insert(bytes.end(), data.begin(), data.end());
        built.metadata = {bytes.size(), metadata.size()};
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
    }
    // copy_n takes exactly the 8 characters of the literal and drops its terminating NUL.
    std::copy_n("DEVIROVE", 8, bytes.begin());
    // The version sits in bytes 8 and 9; bytes 10 to 15 stay zero.
    put_u16(bytes, 8, options_.version);
    // Bytes 16 to 23 hold the metadata offset and 24 to 31 its length; the salt then fills 32 to
    // 63, and 64 to 95 stay zero.
    put_u64(bytes, 16, built.metadata.offset);
    put_u64(bytes, 24, built.metadata.length);
    std::copy(salt_bytes.begin(), salt_bytes.end(), bytes.begin() + 32);
    built.bytes = std::move(bytes);
    return built;
}

}  // namespace vezezavor::rorozaduv::bundle_test
