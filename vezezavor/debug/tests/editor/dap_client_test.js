// The player's --dap mode driven by the protocol's reference test client, as
// an editor would drive it: stop on entry, a breakpoint in an imported file,
// variables, evaluate, next, and continue to the end.
//
// node dap_client_test.js <node_modules folder> <player> <scratch folder>

'use strict';
const path = require('path');
const fs = require('fs');
const assert = require('assert');

const [modules, player, scratch] = process.argv.slice(2);
const { DebugClient } = require(path.join(modules, '@vscode/debugadapter-testsupport'));

const game = path.join(scratch, 'game');
fs.rmSync(game, { recursive: true, force: true });
fs.mkdirSync(game, { recursive: true });
fs.writeFileSync(path.join(game, 'main.bas'),
    'IMPORT "lib"\nX = 41\nCALL GREET()\nX = X + 1\nPRINT "x is "; X\n');
fs.writeFileSync(path.join(game, 'lib.bas'), 'SUB GREET\n  PRINT "hi"\nEND SUB\n');
const launcher = path.join(scratch, 'run-dap.sh');
fs.writeFileSync(launcher, 'exec "$VZ_PLAYER" --dap "$VZ_GAME"\n');

async function main() {
    const env = Object.assign({}, process.env, {
        VZ_PLAYER: player,
        VZ_GAME: game,
        SDL_VIDEODRIVER: 'offscreen',
        SDL_AUDIODRIVER: 'dummy',
        // llvmpipe's threads outlive the window; the leak scan at exit can trip on them.
        ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
    });
    const dc = new DebugClient('sh', launcher, 'vodad', { env }, true);
    dc.defaultTimeout = 60000;
    const stops = [];
    const waiting = [];
    dc.on('stopped', (event) => {
        // The session's own notice of the entry stop carries no position.
        if (!event.body.text) return;
        const next = waiting.shift();
        if (next) next(event); else stops.push(event);
    });
    const nextStop = () => stops.length ? Promise.resolve(stops.shift())
        : new Promise((resolve) => waiting.push(resolve));

    await dc.start();
    const initialized = dc.waitForEvent('initialized');
    await dc.initializeRequest();
    await initialized;
    await dc.launchRequest({ program: path.join(game, 'main.bas'), stopOnEntry: true });
    const set = await dc.setBreakpointsRequest({
        source: { path: path.join(game, 'lib.bas') }, breakpoints: [{ line: 2 }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    await dc.configurationDoneRequest();

    const entry = await nextStop();
    assert.strictEqual(entry.body.reason, 'entry');

    await dc.continueRequest({ threadId: 1 });
    const hit = await nextStop();
    assert.strictEqual(hit.body.reason, 'breakpoint');
    assert.strictEqual(hit.body.text, 'lib.bas:2');
    const threads = await dc.threadsRequest();
    assert.strictEqual(threads.body.threads[0].id, 1);
    const stack = await dc.stackTraceRequest({ threadId: 1 });
    const top = stack.body.stackFrames[0];
    assert.strictEqual(top.name, 'GREET');
    assert.strictEqual(top.line, 2);
    assert.strictEqual(fs.realpathSync(top.source.path), fs.realpathSync(path.join(game, 'lib.bas')));
    const scopes = await dc.scopesRequest({ frameId: top.id });
    const globals = scopes.body.scopes.find((s) => s.name === 'Globals');
    const vars = await dc.variablesRequest({ variablesReference: globals.variablesReference });
    assert.deepStrictEqual(vars.body.variables.map((v) => [v.name, v.value]), [['X', '41']]);
    const value = await dc.evaluateRequest({ expression: 'x' });
    assert.strictEqual(value.body.result, '41');

    await dc.nextRequest({ threadId: 1 });
    const stepped = await nextStop();
    assert.strictEqual(stepped.body.reason, 'step');
    assert.strictEqual(stepped.body.text, 'main.bas:4');

    const terminated = dc.waitForEvent('terminated');
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    await terminated;
    assert.strictEqual((await exited).body.exitCode, 0);
    await dc.stop();
    console.log('dap client test passed');
}

main().then(() => process.exit(0), (error) => {
    console.error(error);
    process.exit(1);
});
