#pragma once

#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// Writes the trace line of a statement about to run to standard error.
void write_trace(ExecContext& ctx, const ast::StmtNode& node);

}  // namespace vezezavor::exec
