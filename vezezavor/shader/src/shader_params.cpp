// The parameters of a SHADER attachment, split into numbers and images.

#include "vezezavor/shader/shader.hpp"

namespace vezezavor::shader {

void ShaderParamMaps::add(const std::string& name, const Value& value) {
    if (value.is_string()) {
        numbers.erase(name);
        images[name] = value.display_text();
    } else {
        images.erase(name);
        numbers[name] = static_cast<float>(value.to_float());
    }
}

}  // namespace vezezavor::shader
