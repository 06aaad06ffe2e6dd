/*
 * Checks a translated program by writing its vertex and fragment stages to temporary files,
 * running the glslangValidator command on them through the shell and reading back its combined
 * output. The temporary files live in one scratch directory per process, which scratch_dir creates
 * on first use. glslang_errors gives each call its own file names and removes the files once the
 * report is read.
 */
#include "glslang.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vozorode::wgsl::testing {
namespace {

std::filesystem::path scratch_dir() {
    // The static lambda runs once per process, so the directory is created once; the process id in
    // its name keeps concurrent test processes apart.
    static const std::filesystem::path dir = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("vz_wgsl_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

bool glslang_available() {
    return std::system("glslangValidator --version > /dev/null 2>&1") == 0;
}

std::optional<std::string> glslang_errors(const GlslProgram& program) {
    static std::atomic<int> counter{0};
    // The atomic counter gives each call its own stem (p0, p1, ...), so overlapping calls never
    // write to each other's files.
    const std::string stem = "p" + std::to_string(counter++);
    const auto dir = scratch_dir();
    const auto vert = dir / (stem + ".vert");
    const auto frag = dir / (stem + ".frag");
    const auto log = dir / (stem + ".log");
    write(vert, program.vertex);
    write(frag, program.fragment);
    // -l links both stages into one program, the .vert and .frag extensions tell the tool each
    // stage, and all output goes to the log file.
    const std::string command = "glslangValidator -l '" + vert.string() + "' '" + frag.string() +
                                "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(vert);
    std::filesystem::remove(frag);
    std::filesystem::remove(log);
    // An exit status of zero means both stages were accepted, and the log is dropped.
    if (status == 0) return std::nullopt;
    return text.str();
}

}  // namespace vozorode::wgsl::testing
