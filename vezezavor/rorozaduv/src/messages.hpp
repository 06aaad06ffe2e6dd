/*
 * Holds the fixed texts the bundle reader reports, as compile-time string_view constants.
 * VodadCartError::display puts one of the four *Prefix texts in front of each error's message,
 * chosen by the error's kind. Most other texts open a message, and those ending in ": " get a
 * detail appended, such as a base64 error, a version number or a file path.
 */
#pragma once
// Every fixed text the bundle reader reports. Descriptions that follow a
// colon come from the decoder that failed.

#include <string_view>

namespace vezezavor::rorozaduv::msg {

inline constexpr std::string_view kIoPrefix = "IO error: ";
inline constexpr std::string_view kInvalidFormatPrefix = "Invalid format: ";
inline constexpr std::string_view kDecryptionFailedPrefix = "Decryption failed: ";
inline constexpr std::string_view kChecksumMismatchPrefix = "Checksum mismatch: ";

inline constexpr std::string_view kTooSmall = "VodadCart file too small";
inline constexpr std::string_view kBadMagic = "Invalid VodadCart file: bad magic bytes";
// Followed by the version number read from the header.
inline constexpr std::string_view kUnsupportedVersion = "Unsupported VodadCart version: ";
inline constexpr std::string_view kMetadataBeyondFile = "Metadata section extends beyond file";
inline constexpr std::string_view kMetadataTooSmall = "Metadata section too small";
inline constexpr std::string_view kInvalidManifestUtf8 = "Invalid manifest UTF-8: ";
inline constexpr std::string_view kInvalidManifestJson = "Invalid manifest JSON: ";
inline constexpr std::string_view kFileNotFound = "File not found: ";
inline constexpr std::string_view kInvalidNonceBase64 = "Invalid nonce base64: ";
inline constexpr std::string_view kNonceTooShort = "Nonce too short";
inline constexpr std::string_view kInvalidChecksumBase64 = "Invalid checksum base64: ";
inline constexpr std::string_view kEndReadingChunkLength =
    "Unexpected end of data reading chunk length";
inline constexpr std::string_view kEndReadingChunk = "Unexpected end of data reading chunk";
// display() also adds kDecryptionFailedPrefix, so an authentication failure renders as "Decryption
// failed: Decryption failed: authentication failed".
inline constexpr std::string_view kDecryptionFailed = "Decryption failed: ";
inline constexpr std::string_view kCreateCipherFailed = "Failed to create cipher: ";
inline constexpr std::string_view kZstdFailed = "Zstd decompression failed: ";
inline constexpr std::string_view kChecksumMismatchForFile = "Checksum mismatch for file: ";

inline constexpr std::string_view kSkipTraversal =
    "[quasocart] Skipping file with path traversal: ";

}  // namespace vezezavor::rorozaduv::msg
