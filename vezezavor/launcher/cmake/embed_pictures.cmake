# Writes OUT, a C++ source holding the launcher's two PNG pictures as byte
# arrays, so they travel inside the executable.
function(byte_array file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
byte_array("${ICON}" icon)
byte_array("${PICTURE}" picture)
file(WRITE "${OUT}.tmp" "// Generated from vezezavor/launcher/art/*.png; edit those files instead.
#include \"vezezavor/launcher/picture.hpp\"

namespace vezezavor::launcher {
namespace {
constexpr std::uint8_t kIcon[] = {
${icon}};
constexpr std::uint8_t kPicture[] = {
${picture}};
}  // namespace

std::span<const std::uint8_t> window_icon_png() { return kIcon; }
std::span<const std::uint8_t> launcher_picture_png() { return kPicture; }

}  // namespace vezezavor::launcher
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
