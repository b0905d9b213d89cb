// Runs the emscripten build of web_speed.cpp: rounds of 20000 ticks of a game, per_call ticks
// a call, and gives the cycles per second of each round. In node:
//     node web_speed.js web-speed.js GAME TICKS_PER_CALL ROUNDS
// In a page: speedRounds(createSpeed, bytes, perCall, rounds) (a promise of the figures).
'use strict';
async function speedRounds(create, bytes, perCall, rounds, wasmBinary) {
  const m = await create(wasmBinary ? {wasmBinary} : {});
  m.FS.writeFile('/game.vms', bytes);
  if (m.ccall('speed_load', 'number', ['string', 'number'], ['/game.vms', 0]) !== 1) {
    throw new Error('the game did not load');
  }
  const out = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const cycles = m._speed_run(20000, perCall);
    out.push(cycles / ((performance.now() - t0) / 1000));
  }
  return out;
}

if (typeof module !== 'undefined' && require.main === module) {
  const fs = require('fs');
  const path = require('path');
  const [built, game, perCall, rounds] = process.argv.slice(2);
  const wasm = fs.readFileSync(built.replace(/\.js$/, '.wasm'));
  speedRounds(require(path.resolve(built)), fs.readFileSync(game), Number(perCall),
              Number(rounds), wasm)
      .then((figures) => figures.forEach((f) => console.log(f.toFixed(0))));
}
