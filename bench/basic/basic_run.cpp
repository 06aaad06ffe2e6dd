// Runs one Vodad BASIC file through the real front end and the interpreter,
// with the statement budget on, printing to standard output: the driver that
// compare.sh times beside Lua.

#include <cstdio>

#include "front_end.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s program.bas\n", argv[0]);
        return 2;
    }
    auto program = bench_basic::load_program(argv[1]);
    if (!program) return 2;
    auto ctx = bench_basic::make_context();
    if (!ctx) return 2;
    vezezavor::exec::run_with_context(*program, *ctx);
    std::fflush(stdout);
    return ctx->is_halted() ? 1 : 0;
}
