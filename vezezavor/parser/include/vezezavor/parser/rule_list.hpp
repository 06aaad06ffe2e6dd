#pragma once
// The grammar's rule identifiers in grammar order, as an X-macro so the
// enumeration and the name table are written from one list. X(name) once per
// rule; the value of a rule is its place in the list.

// clang-format off
#define VZ_PARSER_RULE_LIST(X) \
    X(EOI) X(word_boundary) X(true_lit) X(false_lit) X(ident) X(number) \
    X(string) X(inner_string) X(escaped_quote) X(string_char) X(expression) \
    X(kw_or) X(kw_and) X(kw_not) X(kw_mod) X(or_expr) X(and_expr) \
    X(not_expr) X(comparison_expr) X(comparison_op) X(additive_expr) \
    X(add_op) X(multiplicative_expr) X(mul_op) X(unary_expr) X(postfix_expr) \
    X(postfix_op) X(member_access) X(subscript) X(primary) \
    X(mutation_literal) X(mutation_point_list) X(mutation_point) \
    X(coord_literal) X(range_literal) X(range_point) X(arg_list) \
    X(type_name) X(builtin_type) X(dim_stmt) X(redim_stmt) X(dim_decl) \
    X(array_bounds) X(bound_spec) X(const_stmt) X(erase_stmt) X(swap_stmt) \
    X(push_stmt) X(queue_stmt) X(io_stmt) X(print_stmt) X(print_words) \
    X(print_rate) X(print_list) X(print_sep) X(input_stmt) \
    X(input_with_cursor) X(input_prompt) X(randomize_stmt) X(control_stmt) \
    X(goto_stmt) X(label_stmt) X(if_stmt) X(if_multiline) X(if_singleline) \
    X(inline_statement) X(elseif_clause) X(else_clause) X(end_if) \
    X(while_stmt) X(do_loop_stmt) X(do_while_cond) X(do_until_cond) \
    X(loop_while_cond) X(loop_until_cond) X(for_stmt) X(for_sprites_stmt) \
    X(for_collisions_stmt) X(for_mapdata_stmt) X(for_mapdata_layer) \
    X(select_case_stmt) X(case_clause) X(case_expr_list) X(case_expr) \
    X(case_range) X(case_is) X(compare_op) X(case_else_clause) X(end_select) \
    X(pause_stmt) X(delay_stmt) X(yield_stmt) X(debugger_stmt) \
    X(cooldown_stmt) X(end_cooldown) X(exit_stmt) X(exit_for) X(exit_do) \
    X(exit_while) X(exit_sub) X(exit_function) X(runtime_stmt) \
    X(set_state_stmt) X(call_timer_stmt) X(timer_mode) X(time_unit) \
    X(call_thread_stmt) X(call_render_stmt) X(call_event_stmt) \
    X(stop_timer_stmt) X(stop_thread_stmt) X(stop_render_stmt) X(event_stmt) \
    X(function_stmt) X(define_function_stmt) X(define_sub_stmt) \
    X(declare_function_stmt) X(declare_sub_stmt) X(function_def) \
    X(end_function) X(sub_def) X(end_sub) X(param_list) X(param) \
    X(param_mode) X(return_stmt) X(call_stmt) X(call_basic_stmt) \
    X(data_block) X(data_lines) X(data_line) X(file_handle) X(open_stmt) \
    X(open_data_stmt) X(open_file_stmt) X(file_mode) X(read_stmt) \
    X(line_input_stmt) X(print_file_stmt) X(close_stmt) X(restore_stmt) \
    X(savetext_stmt) X(savejson_stmt) X(graphics_stmt) X(screen_text_stmt) \
    X(screen_text_mode) X(screen_stmt) X(begin_frame_stmt) X(end_frame_stmt) \
    X(cls_stmt) X(cls_color) X(cls_toimage) X(cls_effect) X(cls_effect_type) \
    X(cls_builtin_effect) X(cls_speed) X(cls_size) X(pset_stmt) \
    X(preset_stmt) X(line_stmt) X(line_style) X(circle_stmt) X(polygon_stmt) \
    X(polygon_opt_fill_texture) X(polygon_modifier_kw) X(polygon_modifier) \
    X(offset_mod) X(uv_modifier_kw) X(uv_modifier) X(uv_mod) \
    X(uv_coord_list) X(polygon_vertex_list) X(polygon_vertex) \
    X(loadimg_stmt) X(spritesheet_clause) X(newimage_stmt) X(asimage_stmt) \
    X(putimage_stmt) X(putimage_frame) X(putimage_modifier_kw) \
    X(putimage_modifier) X(alpha_mod) X(scale_mod) X(scaleto_mod) \
    X(rotate_mod) X(region_mod) X(map_mod) X(flipx_mod) X(flipy_mod) \
    X(getimage_stmt) X(texttoimage_stmt) X(tospritesheet_stmt) \
    X(setimage_stmt) X(create_layer_stmt) X(create_map_stmt) \
    X(create_map_speed) X(create_map_wrapx) X(create_map_wrapy) \
    X(set_layer_stmt) X(set_layer_modifier) X(set_layer_wrapx) \
    X(set_layer_wrapy) X(set_layer_shader) X(set_scroll_stmt) \
    X(set_cursor_stmt) X(reset_layers_stmt) X(gfx_color_stmt) \
    X(gfx_locate_stmt) X(locate_row) X(locate_col) X(origin_mod) \
    X(gfx_window_stmt) X(gfx_print_stmt) X(gfx_print_words) \
    X(gfx_print_rate) X(gfx_print_list) X(gfx_print_sep) X(loadfont_stmt) \
    X(setfont_stmt) X(font_reset_stmt) X(palette_stmt) X(enable_sprite_stmt) \
    X(disable_sprite_stmt) X(set_sprite_stmt) X(set_sprite_tag) \
    X(set_sprite_meta) X(set_sprite_parent) X(set_sprite_behavior) \
    X(set_sprite_pattern) X(set_sprite_shader) X(shader_params) \
    X(shader_param) X(behavior_params) X(behavior_param) \
    X(sprite_modifier_kw) X(sprite_modifier) X(sprite_layer_mod) \
    X(sprite_zorder_mod) X(sprite_location_mod) X(sprite_reset_mod) \
    X(sprite_solid_mod) X(sprite_bbox_mod) X(sprite_maxvelocity_mod) \
    X(sprite_maxacceleration_mod) X(move_sprite_stmt) X(hide_sprite_stmt) \
    X(show_sprite_stmt) X(sprite_reset_stmt) X(emit_particle_stmt) \
    X(boundary_stmt) X(boundary_add_stmt) X(boundary_modifier_kw) \
    X(boundary_modifier) X(boundary_solid_mod) X(boundary_enclosure_mod) \
    X(boundary_delete_stmt) X(boundary_clear_stmt) X(set_mutation_stmt) \
    X(set_mutationpoint_stmt) X(scene_stmt) X(end_scene) X(free_stmt) \
    X(free_mp3_stmt) X(free_wav_stmt) X(free_image_stmt) X(free_layer_stmt) \
    X(behavior_stmt) X(behavior_def) X(includes_clause) \
    X(behavior_named_block) X(end_behavior) X(block_comment) \
    X(behavior_body) X(behavior_command) X(animate_cmd) \
    X(animate_frame_item) X(animate_frame_range) X(eventson_clause) \
    X(bmove_cmd) X(absolutex_mod) X(absolutey_mod) X(bvelocity_cmd) \
    X(bacceleration_cmd) X(path_cmd) X(path_absolute_mod) X(path_point_list) \
    X(path_point) X(path_speed_mod) X(path_loop_mod) X(path_pingpong_mod) \
    X(balpha_cmd) X(bscale_cmd) X(brotate_cmd) X(behavior_loop_mod) \
    X(borigin_cmd) X(bflipx_cmd) X(bflipy_cmd) X(bfollow_cmd) X(borbit_cmd) \
    X(orbit_direction_mod) X(boscillate_cmd) X(boscillate_speed_mod) \
    X(boscillate_decay_mod) X(persistent_mod) X(bshake_cmd) X(bblink_cmd) \
    X(bimage_cmd) X(bshader_cmd) X(variant_expression) X(param_ref) \
    X(variance_mod) X(varianceint_mod) X(pattern_stmt) X(pattern_def) \
    X(end_pattern) X(pattern_loop_mod) X(pattern_body) X(pattern_step) \
    X(pattern_step_keyword) X(pattern_behavior_step) \
    X(pattern_duration_clause) X(pattern_when_clause) \
    X(pattern_command_step) X(pattern_show_cmd) X(pattern_hide_cmd) \
    X(pattern_disable_cmd) X(pattern_solid_cmd) X(pattern_ghost_cmd) \
    X(pattern_fade_cmd) X(pattern_retag_cmd) X(pattern_gotopattern_cmd) \
    X(pattern_bevent_cmd) X(shader_stmt) X(shader_def) X(end_shader) \
    X(shader_body) X(shader_comment) X(shader_use) X(shader_param_type) \
    X(shader_default_value) X(shader_color_literal) X(shader_when) \
    X(end_when) X(shader_stmts) X(shader_stmt_line) X(shader_set_color) \
    X(shader_assign) X(shader_expr) X(shader_unary) X(shader_term) \
    X(shader_swizzle_expr) X(swizzle_component) X(shader_swizzle) \
    X(shader_builtin) X(shader_binop) X(shader_call) X(shader_func) \
    X(shader_args) X(audio_stmt) X(loadwav_stmt) X(loadmp3_stmt) \
    X(playwav_stmt) X(playwav_at) X(playmp3_stmt) X(playmp3_positional) \
    X(playmp3_modifiers) X(playmp3_loop_mod) X(playmp3_volume_mod) \
    X(fademp3_stmt) X(fade_direction) X(stopwav_stmt) X(stopmp3_stmt) \
    X(play_stmt) X(play_background) X(sound_stmt) X(beep_stmt) \
    X(stop_play_stmt) X(playmusic_stmt) X(stopmusic_stmt) X(pausemusic_stmt) \
    X(resumemusic_stmt) X(fademusic_stmt) X(sync_stmt) X(call_player_stmt) \
    X(call_host_stmt) X(stop_player_stmt) X(stop_host_stmt) \
    X(quasonet_block) X(end_quasonet) X(quasonet_item) \
    X(quasonet_player_sprites) X(quasonet_host_sprites) \
    X(quasonet_particles) X(quasonet_tick_rate) X(quasonet_player_data) \
    X(quasonet_host_data) X(quasonet_data_field) X(net_stmt) X(gamepad_stmt) \
    X(gamepad_on) X(gamepad_off) X(gamepad_map) X(gamepad_setimage) \
    X(gamepad_alpha) X(gamepad_reset) X(gamepad_physical_on) \
    X(gamepad_physical_off) X(gamepad_dpad_joystick) X(gamepad_dpad_buttons) \
    X(purchase_stmt) X(for_purchase_stmt) X(purchase_new_stmt) \
    X(purchase_restore_stmt) X(purchase_login_stmt) X(purchase_logout_stmt) \
    X(program) X(statement) X(type_def) X(type_field) X(data_stmt) \
    X(comment_stmt) X(block) X(assignment) X(lvalue) X(lvalue_postfix) \
    X(lvalue_member) X(lvalue_subscript) X(end_stmt) X(EOL) X(WHITESPACE) \
    X(trailing_comment)
// clang-format on
