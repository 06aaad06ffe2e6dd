// The rule table: which builder makes the statement of each statement rule.
// One entry per rule; grouping rules are looked through, payload-free
// statements are made here.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// One line per rule reads best as a table.
// clang-format off
Stmt build_stmt(ParseNode node, std::uint64_t line, std::uint64_t column) {
    // Maps each concrete statement rule to its Stmt. line and column reach only build_cooldown,
    // which keeps them as the statement's identity. Grouping rules must already have been looked
    // through by the caller, or they land in the default case.
    switch (node.rule()) {
    // -- payload-free statements
    case Rule::comment_stmt: return Stmt::Comment{};
    // These statements carry no payload, so their children are never read. A comment also becomes
    // a Comment statement rather than being dropped, which keeps its position in the program.
    case Rule::pause_stmt: return Stmt::Pause{};
    case Rule::yield_stmt: return Stmt::Yield{};
    case Rule::debugger_stmt: return Stmt::Debugger{};
    // EXIT statements are made without checking that an enclosing FOR, DO, WHILE, SUB or FUNCTION
    // exists; this table does no such check.
    case Rule::exit_for: return Stmt::ExitFor{};
    case Rule::exit_do: return Stmt::ExitDo{};
    case Rule::exit_while: return Stmt::ExitWhile{};
    case Rule::exit_sub: return Stmt::ExitSub{};
    case Rule::exit_function: return Stmt::ExitFunction{};
    // END becomes a statement of its own, like the other payload-free rules in this group.
    case Rule::end_stmt: return Stmt::End{};
    case Rule::begin_frame_stmt: return Stmt::BeginFrame{};
    case Rule::end_frame_stmt: return Stmt::EndFrame{};
    case Rule::reset_layers_stmt: return Stmt::ResetLayers{};
    case Rule::font_reset_stmt: return Stmt::FontReset{};
    case Rule::beep_stmt: return Stmt::Beep{};
    case Rule::stop_play_stmt: return Stmt::StopPlay{};
    case Rule::stopmusic_stmt: return Stmt::StopMusic{};
    case Rule::pausemusic_stmt: return Stmt::PauseMusic{};
    case Rule::resumemusic_stmt: return Stmt::ResumeMusic{};
    case Rule::sync_stmt: return Stmt::Sync{};
    case Rule::gamepad_on: return Stmt::GamepadOn{};
    case Rule::gamepad_off: return Stmt::GamepadOff{};
    case Rule::gamepad_reset: return Stmt::GamepadReset{};
    case Rule::gamepad_physical_on: return Stmt::GamepadPhysicalOn{};
    case Rule::gamepad_physical_off: return Stmt::GamepadPhysicalOff{};
    case Rule::gamepad_dpad_joystick: return Stmt::GamepadDpadJoystick{};
    case Rule::gamepad_dpad_buttons: return Stmt::GamepadDpadButtons{};
    case Rule::purchase_restore_stmt: return Stmt::PurchaseRestore{};
    case Rule::purchase_login_stmt: return Stmt::PurchaseLogin{};
    case Rule::purchase_logout_stmt: return Stmt::PurchaseLogout{};

    // -- control flow
    case Rule::if_stmt: return build_if(node);
    // Control-flow builders receive the concrete rule node and read its children themselves.
    case Rule::while_stmt: return build_while(node);
    case Rule::do_loop_stmt: return build_do_loop(node);
    case Rule::for_stmt: return build_for(node);
    case Rule::select_case_stmt: return build_select_case(node);
    case Rule::goto_stmt: return build_goto(node);
    case Rule::label_stmt: return build_label(node);

    // -- declarations and assignment
    case Rule::dim_stmt: return build_dim(node);
    // Each declaration or assignment rule has its own builder; the table adds nothing but the
    // dispatch.
    case Rule::redim_stmt: return build_redim(node);
    case Rule::const_stmt: return build_const(node);
    case Rule::erase_stmt: return build_erase(node);
    case Rule::swap_stmt: return build_swap(node);
    case Rule::push_stmt: return build_push(node);
    case Rule::queue_stmt: return build_queue(node);
    case Rule::assignment: return build_assignment(node);
    case Rule::type_def: return build_type_def(node);

    // -- procedures
    case Rule::define_function_stmt: return build_define_function(node);
    // DECLARE FUNCTION uses the DEFINE FUNCTION builder, so both syntaxes produce an identical
    // DefineFunction. The tree does not tell them apart.
    case Rule::declare_function_stmt: return build_define_function(node);
    case Rule::define_sub_stmt: return build_define_sub(node);
    // Likewise, DECLARE SUB and DEFINE SUB both yield DefineSub.
    case Rule::declare_sub_stmt: return build_define_sub(node);
    // Unlike the DEFINE and DECLARE forms, FUNCTION and SUB definitions carry a built body.
    case Rule::function_def: return build_function_def(node);
    case Rule::sub_def: return build_sub_def(node);
    case Rule::return_stmt: return build_return(node);

    // -- runtime services
    case Rule::call_stmt: return build_call_stmt(node);
    // call_stmt alone goes through a second dispatch, in build_call_stmt, because CALL has five
    // forms. The STOP rules each map directly.
    case Rule::stop_timer_stmt: return build_stop_timer(node);
    case Rule::stop_thread_stmt: return build_stop_thread(node);
    case Rule::stop_render_stmt: return build_stop_render(node);
    case Rule::event_stmt: return build_event(node);
    case Rule::set_state_stmt: return build_set_state(node);
    case Rule::delay_stmt: return build_delay(node);
    // COOLDOWN is the only builder given the statement's position; it stores it as the cooldown's
    // identity.
    case Rule::cooldown_stmt: return build_cooldown(node, line, column);
    case Rule::scene_stmt: return build_scene(node);
    case Rule::randomize_stmt: return build_randomize(node);

    // -- console, files and DATA
    case Rule::print_stmt: return build_print(node);
    // Console, file and DATA rules each dispatch to one builder.
    case Rule::input_stmt: return build_input(node);
    case Rule::print_file_stmt: return build_print_file(node);
    case Rule::line_input_stmt: return build_line_input(node);
    case Rule::open_data_stmt: return build_open_data(node);
    case Rule::open_file_stmt: return build_open_file(node);
    case Rule::read_stmt: return build_read(node);
    case Rule::close_stmt: return build_close(node);
    case Rule::restore_stmt: return build_restore(node);
    case Rule::savetext_stmt: return build_savetext(node);
    case Rule::savejson_stmt: return build_savejson(node);
    // A DATA block is built as a statement of its own, like any other rule in this table.
    case Rule::data_block: return build_data_block(node);

    // -- network, gamepad and purchase
    case Rule::call_player_stmt: return build_call_player(node);
    // Network, gamepad and purchase rules that carry arguments. Their argument-free forms are made
    // in the payload-free group above.
    case Rule::call_host_stmt: return build_call_host(node);
    case Rule::stop_player_stmt: return build_stop_player(node);
    case Rule::stop_host_stmt: return build_stop_host(node);
    // The whole quasonet block is handed to one builder as a single statement.
    case Rule::quasonet_block: return build_quasonet_block(node);
    case Rule::gamepad_map: return build_gamepad_map(node);
    case Rule::gamepad_setimage: return build_gamepad_setimage(node);
    case Rule::gamepad_alpha: return build_gamepad_alpha(node);
    case Rule::for_purchase_stmt: return build_for_purchase(node);
    case Rule::purchase_new_stmt: return build_purchase_new(node);

    // -- audio
    case Rule::loadwav_stmt: return build_loadwav(node);
    // Each audio rule maps to its own builder, one entry per rule.
    case Rule::loadmp3_stmt: return build_loadmp3(node);
    case Rule::playwav_stmt: return build_playwav(node);
    case Rule::playmp3_stmt: return build_playmp3(node);
    case Rule::fademp3_stmt: return build_fademp3(node);
    case Rule::stopwav_stmt: return build_stopwav(node);
    case Rule::stopmp3_stmt: return build_stopmp3(node);
    case Rule::play_stmt: return build_play(node);
    case Rule::sound_stmt: return build_sound(node);
    case Rule::playmusic_stmt: return build_playmusic(node);
    case Rule::fademusic_stmt: return build_fademusic(node);

    // -- graphics and sprites
    case Rule::screen_text_stmt: return build_screen_text(node);
    // Graphics rules dispatch one to one. screen_text_stmt is matched separately from screen_stmt
    // because it is a different rule.
    case Rule::screen_stmt: return build_screen(node);
    case Rule::cls_stmt: return build_cls(node);
    case Rule::pset_stmt: return build_pset(node);
    case Rule::preset_stmt: return build_preset(node);
    case Rule::line_stmt: return build_line(node);
    case Rule::circle_stmt: return build_circle(node);
    case Rule::polygon_stmt: return build_polygon(node);
    case Rule::loadimg_stmt: return build_loadimg(node);
    case Rule::newimage_stmt: return build_newimage(node);
    case Rule::asimage_stmt: return build_asimage(node);
    case Rule::putimage_stmt: return build_putimage(node);
    case Rule::getimage_stmt: return build_getimage(node);
    case Rule::texttoimage_stmt: return build_texttoimage(node);
    case Rule::tospritesheet_stmt: return build_tospritesheet(node);
    case Rule::setimage_stmt: return build_setimage(node);
    case Rule::create_layer_stmt: return build_create_layer(node);
    case Rule::create_map_stmt: return build_create_map(node);
    case Rule::set_layer_stmt: return build_set_layer(node);
    case Rule::set_scroll_stmt: return build_set_scroll(node);
    case Rule::set_cursor_stmt: return build_set_cursor(node);
    case Rule::gfx_color_stmt: return build_gfx_color(node);
    case Rule::gfx_locate_stmt: return build_gfx_locate(node);
    case Rule::gfx_window_stmt: return build_gfx_window(node);
    case Rule::gfx_print_stmt: return build_gfx_print(node);
    case Rule::loadfont_stmt: return build_loadfont(node);
    case Rule::setfont_stmt: return build_setfont(node);
    case Rule::palette_stmt: return build_palette(node);
    case Rule::enable_sprite_stmt: return build_enable_sprite(node);
    case Rule::disable_sprite_stmt: return build_disable_sprite(node);
    case Rule::set_sprite_stmt: return build_set_sprite(node);
    case Rule::move_sprite_stmt: return build_move_sprite(node);
    case Rule::hide_sprite_stmt: return build_hide_sprite(node);
    case Rule::show_sprite_stmt: return build_show_sprite(node);
    case Rule::sprite_reset_stmt: return build_sprite_reset(node);
    case Rule::emit_particle_stmt: return build_emit_particle(node);
    case Rule::boundary_stmt: return build_boundary_stmt(node);
    case Rule::set_mutation_stmt: return build_set_mutation_behavior(node);
    case Rule::set_mutationpoint_stmt: return build_set_mutationpoint(node);
    case Rule::free_stmt: return build_free(node);
    // The sprite, collision and map-data loops build statements with bodies; their nested
    // positions are remapped like any other block.
    case Rule::for_sprites_stmt: return build_for_sprites(node);
    case Rule::for_collisions_stmt: return build_for_collisions(node);
    case Rule::for_mapdata_stmt: return build_for_mapdata(node);

    // -- behaviour, pattern and shader definitions
    case Rule::behavior_def: return build_behavior_def(node);
    // Behaviour, pattern and shader definitions are each one statement.
    case Rule::pattern_def: return build_pattern_def(node);
    case Rule::shader_def: return build_shader_def(node);

    // Any rule without an entry ends the build, including tokens such as ident or a grouping node
    // that reached here. internal_error never returns, so the switch needs no return after it.
    default:
        internal_error(errors::kUnexpectedStatementRule, node.rule());
    }
}
// clang-format on

bool is_grouping_rule(Rule rule) {
    // These rules only wrap one concrete statement rule. Adding a rule here makes
    // build_statement_from_rule descend through it instead of dispatching on it.
    switch (rule) {
        case Rule::io_stmt:
        case Rule::control_stmt:
        case Rule::exit_stmt:
        case Rule::runtime_stmt:
        case Rule::function_stmt:
        case Rule::open_stmt:
        case Rule::graphics_stmt:
        case Rule::behavior_stmt:
        case Rule::pattern_stmt:
        case Rule::shader_stmt:
        case Rule::audio_stmt:
        case Rule::net_stmt:
        case Rule::gamepad_stmt:
        case Rule::purchase_stmt:
        case Rule::data_stmt:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Descends through any depth of nested grouping rules, always into child 0. A grouping node with
// no child throws "Missing child in" plus that rule's name. The position passed in is the
// statement's, not the inner node's.
StmtNode build_statement_from_rule(ParseNode node, std::uint64_t line, std::uint64_t column) {
    while (is_grouping_rule(node.rule())) node = required_child(node);
    // The file is left null; build_ast keeps it that way, and a source map fills it afterwards.
    return StmtNode{build_stmt(node, line, column), nullptr, line, column};
}

}  // namespace vezezavor::builder
