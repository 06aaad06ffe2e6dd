#pragma once
// The syntax tree of Vodad BASIC: include this one header.

#include "vezezavor/ast/bodies.hpp"
#include "vezezavor/ast/box.hpp"
#include "vezezavor/ast/definitions.hpp"
#include "vezezavor/ast/expr.hpp"
#include "vezezavor/ast/graphics_records.hpp"
#include "vezezavor/ast/stmt.hpp"
