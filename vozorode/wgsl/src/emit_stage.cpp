// The vertex and fragment programs: the shared declarations, the stage's
// inputs and outputs, the functions it reaches and its main().

#include "emitter.hpp"

namespace vozorode::wgsl {

// Appends to out the function called name and everything it reaches, each one after all of its
// callees. Because seen is shared with the caller, a function listed by an earlier call is not
// listed again.
void Emitter::reachable(const std::string& name, std::vector<const FnInfo*>& out,
                        std::set<std::string>& seen) {
    // Depth-first without recursion: call chains may be as long as the
    // source allows. A function met again while its callees are still
    // open calls itself, which WGSL forbids and GLSL refuses.
    struct Frame {
        const FnInfo* fn;
        // The next callee of fn still to visit; callees is a std::set, so they are visited in
        // sorted order.
        std::set<std::string>::const_iterator next;
    };
    // The functions on the current call path, from name down to the top of the stack.
    std::set<std::string> open;
    std::vector<Frame> stack;
    const auto enter = [&](const std::string& callee) {
        const FnInfo& fn = functions_.at(callee);
        // This test must come before the seen test: a function on the path is already in seen, so
        // testing seen first would quietly skip a cycle instead of reporting it.
        if (open.count(callee))
            fail(fn.decl->line, fmt::format("'{}' calls itself, which shaders cannot do", callee));
        // A function reached by a second path was already handled, so it is not visited twice.
        if (!seen.insert(callee).second) return;
        open.insert(callee);
        stack.push_back({&fn, fn.callees.begin()});
    };
    enter(name);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next != top.fn->callees.end()) {
            // The iterator moves past the callee before enter runs, because enter may push_back
            // and reallocate the stack, leaving top dangling. The loop reads stack.back() afresh
            // on every turn.
            const std::string& callee = *top.next++;
            enter(callee);
            continue;
        }
        // All callees are done, so this is a post-order append: callees always come before their
        // callers in out.
        open.erase(top.fn->decl->name);
        out.push_back(top.fn);
        stack.pop_back();
    }
}

// The check covers every function the entry point reaches, not only the entry point itself. An
// error is reported at the line of the function that uses discard or textureSample.
void Emitter::check_stage(const FnInfo& vs, std::string_view stage) {
    std::vector<const FnInfo*> fns;
    std::set<std::string> seen;
    reachable(vs.decl->name, fns, seen);
    for (const FnInfo* fn : fns) {
        if (fn->uses_discard)
            fail(fn->decl->line, fmt::format("discard cannot be used in the {} stage", stage));
        if (fn->uses_implicit_lod)
            fail(fn->decl->line,
                 fmt::format("textureSample cannot be used in the {} stage", stage));
    }
}

// Flattens an entry-point parameter or result into IoValues. A struct without its own @location or
// @builtin expands into its members, and the access path grows as it goes. For example, vz_arg_0
// with a member whose glsl name is pos gives vz_arg_0.pos. Only one level of struct is allowed.
void Emitter::collect_io(const std::vector<Attribute>& attrs, const Type& type,
                         const std::string& access, int line, std::vector<IoValue>& out) {
    if (type.kind == Type::Kind::Struct && !find_attr(attrs, "location") &&
        !find_attr(attrs, "builtin")) {
        const StructDecl* decl = nullptr;
        for (const auto& s : module_.structs) {
            if (s.name == type.record->name) decl = &s;
        }
        // Attributes and lines come from the declaration, while types and GLSL names come from the
        // resolved record. The two are paired by index, so both lists must keep the same member
        // order.
        for (std::size_t i = 0; i < decl->members.size(); ++i) {
            const Param& m = decl->members[i];
            const Type& mt = *type.record->members[i].type;
            if (mt.kind == Type::Kind::Struct) fail(m.line, "entry point structs cannot nest");
            collect_io(m.attrs, mt, access + "." + type.record->members[i].glsl, m.line, out);
        }
        return;
    }
    IoValue v;
    v.access = access;
    v.type = type;
    v.line = line;
    if (const Attribute* loc = find_attr(attrs, "location")) {
        v.location = static_cast<int>(attr_int(*loc));
        // Any location from 0 to 15 is accepted.
        if (*v.location > 15) fail(line, "locations run from 0 to 15");
        // Only numeric scalars and vectors can be interpolated or attached to attributes, so bool
        // is rejected even though it has a numeric shape.
        if (!type.is_numeric_shape() || type.is_bool())
            fail(line, "a @location value must be a number or a vector");
    } else if (const Attribute* b = find_attr(attrs, "builtin")) {
        v.builtin = attr_word(*b);
    } else {
        fail(line, "entry point values need @location or @builtin");
    }
    out.push_back(std::move(v));
}

// Builds the whole GLSL 330 source for one stage. Fragment inputs are checked against
// vertex_outputs_, and only the vertex pass fills it, so the vertex stage must be built first.
std::string Emitter::stage_text(const FnInfo& entry_fn, bool vertex) {
    const FnDecl& f = *entry_fn.decl;
    std::string out = "#version 330 core\n";
    if (uses_fmod_) {
        // Truncating division makes the result take the sign of a. For example, vz_fmod(-7.0, 3.0)
        // = -7 - 3*trunc(-2.33) = -1, whereas GLSL mod floors and gives 2.
        out += "float vz_fmod(float a, float b) { return a - b * trunc(a / b); }\n";
        for (int n = 2; n <= 4; ++n)
            out += fmt::format(
                "vec{0} vz_fmod(vec{0} a, vec{0} b) {{ return a - b * trunc(a / b); }}\n", n);
    }
    if (uses_imod_) {
        out += "int vz_imod(int a, int b) { return b == 0 ? 0 : a - b * (a / b); }\n";
        for (int n = 2; n <= 4; ++n)
            out += fmt::format(
                "ivec{0} vz_imod(ivec{0} a, ivec{0} b) {{ return a - b * (a / b); }}\n", n);
    }
    // Each struct is written before anything that uses it, since GLSL only sees types declared
    // above the point of use.
    for (const StructInfo* s : struct_order_) {
        out += fmt::format("struct {} {{\n", s->glsl);
        for (const auto& m : s->members)
            out += fmt::format("    {} {};\n", glsl_name(*m.type), m.glsl);
        out += "};\n";
    }
    if (uniform_block_) {
        out += fmt::format("layout(std140) uniform {} {{\n", kUniformBlockName);
        for (const auto& m : uniform_block_->members) {
            const Type& t = *m.type;
            // GLSL puts an array's size after the member name, so the element type and the size
            // are written apart.
            if (t.kind == Type::Kind::Array)
                out += fmt::format("    {} {}[{}];\n", glsl_name(*t.elem), m.glsl, t.size);
            else
                out += fmt::format("    {} {};\n", glsl_name(t), m.glsl);
        }
        out += "} vz_uniforms;\n";
    }
    for (const int b : {1, 3, 4, 5, 6, 7})
        out += fmt::format("uniform sampler2D {}{};\n", kTextureUniformPrefix, b);
    // Globals come after the structs and uniforms so that they can refer to them.
    out += globals_text_;

    // Inputs and outputs of the stage.
    std::vector<IoValue> inputs;
    std::string call_args;
    std::string setup;
    // Each parameter becomes a local vz_arg_i in main(), which setup fills from the stage inputs.
    // These locals are passed in order, so two parameters give the call_args "vz_arg_0, vz_arg_1".
    for (std::size_t i = 0; i < f.params.size(); ++i) {
        const Type& t = entry_fn.params[i];
        const std::string arg = fmt::format("vz_arg_{}", i);
        setup += fmt::format("    {} {};\n", glsl_name(t), arg);
        std::vector<IoValue> values;
        collect_io(f.params[i].attrs, t, arg, f.params[i].line, values);
        for (auto& v : values) inputs.push_back(v);
        call_args += (i > 0 ? ", " : "") + arg;
    }
    std::vector<IoValue> outputs;
    if (!entry_fn.result.is_void())
        collect_io(f.result_attrs, entry_fn.result, "vz_result", f.line, outputs);

    std::string io;
    // Catches a location used twice among the inputs. It is cleared before the outputs are
    // checked, because an input and an output may share a number.
    std::set<int> used;
    for (const auto& v : inputs) {
        if (v.location) {
            if (!used.insert(*v.location).second)
                fail(v.line, fmt::format("@location({}) is used twice", *v.location));
            // GLSL does not interpolate integers, so integer varyings must be flat on both sides.
            const std::string flat = !vertex && v.type.is_integer() ? "flat " : "";
            // Vertex inputs are attribute slots named vz_in_N. Fragment inputs are named vz_loc_N
            // to match the vertex outputs of the same name, since GLSL links varyings by name.
            io += vertex
                      ? fmt::format("layout(location = {}) in {} vz_in_{};\n", *v.location,
                                    glsl_name(v.type), *v.location)
                      : fmt::format("{}in {} vz_loc_{};\n", flat, glsl_name(v.type), *v.location);
            setup += fmt::format("    {} = {}{};\n", v.access, vertex ? "vz_in_" : "vz_loc_",
                                 *v.location);
            if (!vertex) {
                auto match = vertex_outputs_.find(*v.location);
                if (match == vertex_outputs_.end() || !same_type(match->second, v.type))
                    fail(v.line,
                         fmt::format("@location({}) does not match an output of the vertex stage",
                                     *v.location));
            }
            continue;
        }
        std::string source;
        // gl_VertexID and gl_InstanceID are ints, so each is converted to uint.
        if (vertex && v.builtin == "vertex_index")
            source = "uint(gl_VertexID)";
        else if (vertex && v.builtin == "instance_index")
            source = "uint(gl_InstanceID)";
        else if (!vertex && v.builtin == "position")
            source = "vz_frag_position()";
        else if (!vertex && v.builtin == "front_facing")
            source = "gl_FrontFacing";
        else
            fail(v.line, fmt::format("@builtin({}) is not supported as a {} input", v.builtin,
                                     vertex ? "vertex" : "fragment"));
        setup += fmt::format("    {} = {};\n", v.access, source);
    }
    std::string finish;
    bool has_position = false;
    used.clear();
    for (const auto& v : outputs) {
        if (v.location) {
            if (!used.insert(*v.location).second)
                fail(v.line, fmt::format("@location({}) is used twice", *v.location));
            if (vertex) {
                const std::string flat = v.type.is_integer() ? "flat " : "";
                io += fmt::format("{}out {} vz_loc_{};\n", flat, glsl_name(v.type), *v.location);
                finish += fmt::format("    vz_loc_{} = {};\n", *v.location, v.access);
                // Records each output's type so the fragment pass can check its inputs against it.
                vertex_outputs_[*v.location] = v.type;
            } else {
                io += fmt::format("layout(location = {}) out {} vz_out_{};\n", *v.location,
                                  glsl_name(v.type), *v.location);
                finish += fmt::format("    vz_out_{} = {};\n", *v.location, v.access);
            }
            continue;
        }
        // Each builtin output is accepted only with its exact type: position must be vec4<f32> and
        // frag_depth must be f32.
        if (vertex && v.builtin == "position" &&
            same_type(v.type, Type::vector_of(Scalar::F32, 4))) {
            has_position = true;
            finish += fmt::format("    gl_Position = {};\n", v.access);
        } else if (!vertex && v.builtin == "frag_depth" &&
                   same_type(v.type, Type::scalar_of(Scalar::F32))) {
            finish += fmt::format("    gl_FragDepth = {};\n", v.access);
        } else {
            fail(v.line, fmt::format("@builtin({}) is not supported as a {} output", v.builtin,
                                     vertex ? "vertex" : "fragment"));
        }
    }
    // The check runs after the loop, so it also holds when the result is a struct whose position
    // is one of its members.
    if (vertex && !has_position) fail(f.line, "vs_main must return a @builtin(position) vec4<f32>");
    out += io;
    if (!vertex) {
        // The y of the fragment position is remapped as u.x + u.y * gl_FragCoord.y. For example,
        // with u = (100, -1), a y of 10.5 becomes 89.5.
        out += fmt::format("uniform vec2 {};\n", kFragmentYUniform);
        out += fmt::format(
            "vec4 vz_frag_position() {{ return vec4(gl_FragCoord.x, {0}.x + {0}.y * "
            "gl_FragCoord.y, "
            "gl_FragCoord.z, gl_FragCoord.w); }}\n",
            kFragmentYUniform);
    }

    std::vector<const FnInfo*> fns;
    std::set<std::string> seen;
    reachable(f.name, fns, seen);
    // Prototypes come first so that the bodies compile in any order.
    for (const FnInfo* fn : fns) out += fn->prototype + ";\n";
    for (const FnInfo* fn : fns) out += fn->text;

    // main() declares and fills the argument locals, calls the entry function, then copies the
    // result fields to the stage outputs in finish.
    out += "void main() {\n" + setup;
    if (entry_fn.result.is_void()) {
        out += fmt::format("    {}({});\n", entry_fn.glsl, call_args);
    } else {
        out += fmt::format("    {} vz_result = {}({});\n", glsl_name(entry_fn.result),
                           entry_fn.glsl, call_args);
    }
    out += finish + "}\n";
    return out;
}

}  // namespace vozorode::wgsl
