#pragma once
// Strict JSON reading shared by the instrument and music-bank readers.
// nlohmann's parser keeps the last of two equal keys; both file formats
// refuse them, so the parse is watched for repeated keys per object.
// Decoding errors are thrown as DecodeError inside this component and turned
// into error values by the public readers before they return.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace vaduvozovi::json {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON value; only white space may follow it. A key given twice in
// one object is an error naming the key.
common::Result<Json, std::string> parse_strict(std::string_view text);

// A JSON object being decoded, with the path used in error texts.
class ObjectReader {
  public:
    // Throws DecodeError when value is not an object.
    ObjectReader(const Json& value, std::string path);

    // The value of key, or nullptr when it is absent. A present null is
    // returned as is; optional() treats it as absent.
    const Json* find(std::string_view key) const;
    const Json& required(std::string_view key) const;
    const Json* optional(std::string_view key) const;

    double number(std::string_view key) const;
    std::string string(std::string_view key) const;
    std::uint64_t unsigned_integer(std::string_view key, std::uint64_t max) const;

    std::string path_of(std::string_view key) const;
    const std::string& path() const { return path_; }

  private:
    const Json& object_;
    std::string path_;
};

[[noreturn]] void fail(const std::string& message);

double as_number(const Json& value, const std::string& where);
bool as_bool(const Json& value, const std::string& where);
std::string as_string(const Json& value, const std::string& where);
std::uint64_t as_unsigned(const Json& value, const std::string& where, std::uint64_t max);
const Json& as_array(const Json& value, const std::string& where);

}  // namespace vaduvozovi::json
