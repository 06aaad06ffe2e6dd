#pragma once
// The engine's levelled diagnostic records. The player attaches no output, so
// they are dropped unless a sink is installed (tests install one to read them).

#include <functional>
#include <string_view>

namespace vozorode::log {

enum class Level { Error, Warn, Info, Debug };

using Sink = std::function<void(Level, std::string_view target, std::string_view text)>;

// Installs the sink (an empty one drops records again). Main thread only.
void set_sink(Sink sink);
void write(Level level, std::string_view target, std::string_view text);

}  // namespace vozorode::log
