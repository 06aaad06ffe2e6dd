#pragma once
// The sound statements: clips (LOADWAV ... FREE WAV), tones and MML (SOUND,
// BEEP, PLAY) and the music bank (PLAYMUSIC ... FADEMUSIC). Each evaluates
// its expressions and makes its calls on the run's audio bus; a failure is
// the statement's runtime error.

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

void exec_sound(const ast::Stmt::Sound& s, ExecContext& ctx);
void exec_beep(ExecContext& ctx);
void exec_play(const ast::Stmt::Play& s, ExecContext& ctx);
void exec_stop_play(ExecContext& ctx);
void exec_loadwav(const ast::Stmt::LoadWav& s, ExecContext& ctx);
void exec_loadmp3(const ast::Stmt::LoadMp3& s, ExecContext& ctx);
void exec_playwav(const ast::Stmt::PlayWav& s, ExecContext& ctx);
void exec_playmp3(const ast::Stmt::PlayMp3& s, ExecContext& ctx);
void exec_stopwav(const ast::Stmt::StopWav& s, ExecContext& ctx);
void exec_stopmp3(const ast::Stmt::StopMp3& s, ExecContext& ctx);
void exec_fademp3(const ast::Stmt::FadeMp3& s, ExecContext& ctx);
void exec_playmusic(const ast::Stmt::PlayMusic& s, ExecContext& ctx);
void exec_stopmusic(ExecContext& ctx);
void exec_pausemusic(ExecContext& ctx);
void exec_resumemusic(ExecContext& ctx);
void exec_fademusic(const ast::Stmt::FadeMusic& s, ExecContext& ctx);
// FREE WAV and FREE MP3.
void exec_free_audio(const ast::Stmt::Free& s, ExecContext& ctx);

}  // namespace vezezavor::exec
