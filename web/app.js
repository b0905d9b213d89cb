// The page around the machine: the 10 ms ticks that wall time asks for, run once per animation
// frame while a game plays (none are scheduled while it is paused, ended or hidden), the LCD
// painted from its dots, keys, gamepads and the on-screen pad handed in, the tone on an
// oscillator, games opened from disk, a link or a drop, their flash and states kept in
// IndexedDB.
import {BUTTONS, Inputs, bindKey, gamepadsMask, keyName, keysOf, loadKeys, padDirections,
        saveKeys} from './input.js';
import {Tone} from './sound.js';
import * as states from './states.js';

const TICK_MS = 10;
const MAX_TICKS = 10;  // per frame: a slow machine plays the game slower instead of catching up
const FAST = 4;        // fast forward's speed
const FILE_LIMIT = 16 << 20;  // larger files are no game image; not read into memory at all
const LCD_W = 48;
const LCD_H = 40;
const DEMO = {name: 'snake.vms', path: '/roms/snake.vms'};
const PROFILES = {standard: 0, hardware: 1};
const DEFAULT_PROFILE = 'hardware';  // the page is made for the handheld's games

const $ = (id) => document.getElementById(id);
const canvas = $('lcd');
const context = canvas.getContext('2d');
let picture = context.createImageData(LCD_W, LCD_H);
const statusLine = $('status');

// What the tests and the figures read.
const stats = window.vmuStats = {
  ready: false, game: '', running: false, paused: false, fast: false, profile: '',
  ticks: 0, played: 0, dropped: 0, frames: 0, firstFrameMs: null, synced: 0, syncing: false,
  unsaved: false, message: '', toneHz: 0, scale: 0, stateSaves: 0, smooth: false,
};
Object.defineProperty(stats, 'audio', {get: () => tone.state, enumerable: true});

let vm = null;
let game = null;  // {name, bytes, card, path}: the file as opened, and where it plays
let running = false;
let paused = false;
let fast = false;
let base = 0;     // wall time of tick 0 at the current speed
let done = 0;     // ticks run or dropped since base
let colours = null;
let messages = [];  // what the machine printed during the current call
let scheduled = 0;  // the animation frame asked for, 0 when none is

function say(text, isError) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', !!isError);
  stats.message = text;
}

// The machine names files by their place in the page's own file system; the player knows
// them by their names alone.
function plain(text) {
  return text.replace(/\/(?:games|roms|saves(?:\/cards)?)\//g, '');
}

function storage() {
  try {
    return window.localStorage;
  } catch (e) {
    return {getItem: () => null, setItem: () => {}};
  }
}

// --- saves ------------------------------------------------------------------------------

// The machine saves into /saves (a game's save files, and memory cards under cards/); the
// page keeps that folder in IndexedDB, read in at the start and copied out after every save.
// One copy at a time: a save made during one is copied by the next.
const persist = {
  ok: false, busy: false, again: false, seen: 0,
  start() {
    const FS = vm.FS;
    FS.mkdir('/saves');
    try {
      FS.mount(FS.filesystems.IDBFS, {}, '/saves');
    } catch (e) {
      FS.mkdir('/saves/cards');
      return Promise.resolve(false);
    }
    return new Promise((resolve) => FS.syncfs(true, (error) => {
      if (!FS.analyzePath('/saves/cards').exists) FS.mkdir('/saves/cards');
      resolve(this.ok = !error);
    }));
  },
  out() {
    if (!this.ok) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    this.busy = stats.syncing = true;
    vm.FS.syncfs(false, (error) => {
      this.busy = stats.syncing = false;
      if (error) say(`Saves could not be kept in this browser: ${error}`, true);
      else stats.synced++;
      if (this.again) {
        this.again = false;
        this.out();
      }
    });
  },
  // After any call that may have saved.
  check() {
    const w = vm._web_written();
    if (w !== this.seen) {
      this.seen = w;
      this.out();
    }
    stats.unsaved = vm._web_unsaved() === 1;
  },
};

function flush() {
  if (!vm) return;
  messages = [];
  vm._web_flush();
  persist.check();
  if (messages.length) say(messages.join(' '), true);
}

function flashView() {
  return vm.HEAPU8.subarray(vm._web_flash(), vm._web_flash() + vm._web_flash_size());
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// --- games --------------------------------------------------------------------------------

function kindOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function readIfThere(path) {
  return vm.FS.analyzePath(path).exists ? vm.FS.readFile(path) : null;
}

// Where a memory card plays: /saves/cards/NAME, written back there by the machine with the
// card as it came kept beside it as NAME.bak. The same card opened again goes on from the
// copy played here; another card of that name replaces it.
function placeCard(name, bytes) {
  const path = '/saves/cards/' + name;
  const here = readIfThere(path);
  const original = readIfThere(path + '.bak');
  if (here && (sameBytes(here, bytes) || (original && sameBytes(original, bytes)))) {
    return {path, resumed: !sameBytes(here, bytes)};
  }
  vm.FS.writeFile(path, bytes);
  if (original) vm.FS.unlink(path + '.bak');
  return {path, resumed: false};
}

// The machine a game plays on: the one last chosen for it, else the handheld's.
function profileOf(name) {
  const kept = storage().getItem('vmu.profile.' + name);
  return kept in PROFILES ? kept : DEFAULT_PROFILE;
}

// Loads bytes as the named game, with its save when there is one. True on success. Quiet
// leaves the status line as it is (a failed open that falls back to the last game).
function start(name, bytes, quiet) {
  running = false;
  if (paused) setPaused(false);
  const kind = kindOf(name);
  if (!['vms', 'dci', 'bin', 'vmu'].includes(kind)) {
    say(`${name}: not a game (.vms, .dci) or a memory card (.bin, .vmu)`, true);
    return false;
  }
  // The loader names a game after its file, so the name stays.
  name = name.replace(/[\/\0]/g, '_');
  const card = (kind === 'bin' || kind === 'vmu') && bytes.length === vm._web_flash_size();
  let place = {path: '/games/' + name, resumed: false};
  if (card) place = placeCard(name, bytes);
  else vm.FS.writeFile(place.path, bytes);
  messages = [];
  const profile = profileOf(name);
  applyLook(profile);
  const ok = vm.ccall('web_load', 'number', ['string', 'number'],
                      [place.path, PROFILES[profile]]) === 1;
  if (!card) vm.FS.unlink(place.path);
  persist.check();
  if (!ok) {
    say(messages.join(' ') || `${name}: can't load this game`, true);
    schedule();
    return false;
  }
  game = {name, bytes, card: vm._web_is_card() === 1, path: place.path};
  running = true;
  rebase(performance.now(), 0);
  stats.game = name;
  stats.played = 0;
  stats.profile = profile;
  $('profile').value = profile;
  $('download').disabled = false;
  showStates();
  schedule();
  if (quiet) return true;
  const machine = profile === 'standard' ? ' (the standard machine)' : '';
  if (messages.length) say(messages.join(' '));
  else if (game.card) say((place.resumed ? `${name}, the card as last played here` : name) +
                          machine);
  else say((vm._web_save_found() ? `${name}, with its save` : name) + machine);
  return true;
}

async function openFile(file) {
  if (!file) return;
  if (file.size > FILE_LIMIT) {
    say(`${file.name}: too large for a game (${file.size} bytes)`, true);
    return;
  }
  openBytes(file.name, new Uint8Array(await file.arrayBuffer()));
}

function openBytes(name, bytes) {
  const previous = game;
  if (!start(name, bytes) && previous) start(previous.name, previous.bytes, true);
}

// ?game=URL: a game from this origin, or from one that allows it.
async function openLink(link) {
  let url;
  try {
    url = new URL(link, location.href);
  } catch (e) {
    say(`${link}: not a link to a game`, true);
    return false;
  }
  const name = decodeURIComponent(url.pathname.split('/').pop() || '') || 'game.vms';
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status}`);
    const size = Number(response.headers.get('content-length'));
    if (size > FILE_LIMIT) throw new Error(`too large for a game (${size} bytes)`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > FILE_LIMIT) throw new Error(`too large for a game (${bytes.length} bytes)`);
    return start(name, bytes);
  } catch (e) {
    const why = e instanceof TypeError ? 'it could not be fetched (offline, or its site ' +
        'does not allow this page to read it)' : e.message;
    say(`${name} from ${url.host}: ${why}`, true);
    return false;
  }
}

function download() {
  if (!game) return;
  flush();
  // A card as the machine wrote it back; a game's flash as an image that plays with its saves.
  const stem = game.name.replace(/\.[^.]*$/, '');
  const bytes = game.card ? vm.FS.readFile(game.path) : flashView().slice();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes]));
  link.download = game.card ? game.name : `${stem}-flash.vms`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// --- states -------------------------------------------------------------------------------

const slot = () => Number($('slot').value);

async function showStates() {
  if (!game) return;
  const name = game.name;
  let when;
  try {
    when = await states.list(name);
  } catch (e) {
    return;
  }
  if (!game || game.name !== name) return;
  for (const option of $('slot').options) {
    const t = when[Number(option.value) - 1];
    option.textContent = `Slot ${option.value}` +
        (t ? ` · ${new Date(t).toLocaleTimeString([], {hour: '2-digit', minute: '2-digit'})}`
           : ' · empty');
  }
}

async function saveState() {
  if (!running) return;
  if (vm._web_save_state() !== 1) return;
  const bytes = vm.HEAPU8.slice(vm._web_state(), vm._web_state() + vm._web_state_size());
  const n = slot();
  try {
    await states.put(game.name, n, bytes);
    stats.stateSaves++;
    say(`State saved in slot ${n}`);
    showStates();
  } catch (e) {
    say(`The state could not be kept in this browser: ${e}`, true);
  }
}

async function loadState() {
  if (!running) return;
  const n = slot();
  const name = game.name;
  let kept;
  try {
    kept = await states.get(name, n);
  } catch (e) {
    say(`The states could not be read in this browser: ${e}`, true);
    return;
  }
  if (!kept) {
    say(`Slot ${n} is empty`, true);
    return;
  }
  if (!running || game.name !== name) return;
  const size = vm._web_state_size();
  if (kept.bytes.length !== size) {
    say(`Slot ${n}: not a state of this page`, true);
    return;
  }
  vm.HEAPU8.set(kept.bytes, vm._web_state());
  const why = vm.ccall('web_load_state', 'string', ['number'], [kept.bytes.length]);
  if (why) {
    say(`Slot ${n}: ${why}`, true);
    return;
  }
  inputs.releaseAll();
  stats.profile = vm._web_profile() === 1 ? 'hardware' : 'standard';
  applyLook(stats.profile);
  say(`State loaded from slot ${n}`);
}

// --- picture ------------------------------------------------------------------------------

// How the LCD looks, for every game: the panel's greys (smooth) with the handheld's machine
// or always or never, the palette, the dot look. Kept in local storage.
const look = {lcd: 'auto', palette: 'default', dots: false};
try {
  const kept = JSON.parse(storage().getItem('vmu.look'));
  if (kept && ['auto', 'sharp', 'smooth'].includes(kept.lcd)) look.lcd = kept.lcd;
  if (kept && typeof kept.palette === 'string') look.palette = kept.palette;
  if (kept) look.dots = !!kept.dots;
} catch (e) { /* the defaults */ }
let lookScale = 1;  // pixels per dot of the picture painted

function palettes() {
  const names = [];
  for (let n = 0; n < vm._web_palettes(); n++) {
    names.push(vm.UTF8ToString(vm._web_palette_name(n)));
  }
  return names;
}

// Hands the look to the machine's host; the profile decides what 'auto' means.
function applyLook(profile) {
  if (!vm) return;
  const smooth = look.lcd === 'smooth' || (look.lcd === 'auto' && profile === 'hardware');
  const palette = Math.max(0, palettes().indexOf(look.palette));
  lookScale = look.dots ? stats.scale : 1;
  vm._web_look(smooth ? 1 : 0, palette, look.dots ? 1 : 0, lookScale);
  stats.smooth = smooth;
  colours = {lit: rgb(vm._web_colour(1)), unlit: rgb(vm._web_colour(0))};
  const css = (c) => `rgb(${c.join(', ')})`;
  document.documentElement.style.setProperty('--lit', css(colours.lit));
  document.documentElement.style.setProperty('--unlit', css(colours.unlit));
  paint();
}

function setLook(change) {
  Object.assign(look, change);
  storage().setItem('vmu.look', JSON.stringify(look));
  applyLook(stats.profile);
}

// A picture the game drew is shown at the next frame; one that only fades on the panel (the
// shades moving on by themselves) at most every FADE_MS, which costs half the repaints.
const FADE_MS = 30;
let drawn = -1;     // the machine's redraws at the last paint
let paintedAt = 0;  // when

function paint(now) {
  if (!vm) return;
  const frames = vm._web_frames();
  if (now !== undefined && frames === drawn && now - paintedAt < FADE_MS) return;
  drawn = frames;
  paintedAt = now || performance.now();
  if (vm._web_paint() !== 1) return;
  const w = LCD_W * lookScale;
  const h = LCD_H * lookScale;
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    picture = context.createImageData(w, h);
  }
  const at = vm._web_picture();
  picture.data.set(vm.HEAPU8.subarray(at, at + w * h * 4));
  context.putImageData(picture, 0, 0);
  stats.frames++;
  if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
}

// The LCD at the largest whole number of device pixels per dot that its place on the page
// holds, so every dot is the same size, placed on whole device pixels; its border is outside.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const room = $('screen').getBoundingClientRect();
  const border = parseFloat(getComputedStyle(canvas).borderLeftWidth) || 0;
  const scale = Math.max(1, Math.floor(
      Math.min((room.width - 2 * border) / LCD_W, (room.height - 2 * border) / LCD_H) * ratio));
  const w = (LCD_W * scale) / ratio;
  const h = (LCD_H * scale) / ratio;
  const snap = (v) => Math.round(v * ratio) / ratio;
  canvas.style.width = `${w}px`;
  canvas.style.height = `${h}px`;
  canvas.style.left = `${snap(room.left + (room.width - w) / 2 - border) - room.left}px`;
  canvas.style.top = `${snap(room.top + (room.height - h) / 2 - border) - room.top}px`;
  const changed = scale !== stats.scale;
  stats.scale = scale;
  if (changed && look.dots) applyLook(stats.profile);
}

// --- the loop -----------------------------------------------------------------------------

function speed() {
  return fast ? FAST : 1;
}

// Tick `ticks` falls at wall time `now` at the current speed.
function rebase(now, ticks) {
  base = now - (ticks * TICK_MS) / speed();
  done = ticks;
}

// Frames only while a game plays and is seen.
function playing() {
  return running && !paused && !document.hidden;
}

function schedule() {
  const on = playing();
  if (on && !scheduled) {
    rebase(performance.now(), done);
    scheduled = requestAnimationFrame(frame);
  } else if (!on && scheduled) {
    cancelAnimationFrame(scheduled);
    scheduled = 0;
  }
  tone.setQuiet(!on);
  stats.running = running;
  stats.paused = paused;
  waitForGamepad();
}

function frame(now) {
  scheduled = 0;
  if (!playing()) return;
  inputs.set('gamepad', gamepadsMask());
  let due = Math.floor(((now - base) * speed()) / TICK_MS) - done;
  const most = MAX_TICKS * speed();
  if (due > most) {
    stats.dropped += due - most;
    done += due - most;
    due = most;
  }
  if (due > 0) {
    messages = [];
    running = vm._web_run(due) === 1;
    done += due;
    stats.ticks += due;
    stats.played += due;
    persist.check();
    if (!running) {
      inputs.releaseAll();
      say(`${game.name} has ended. Press any key or tap the screen to play it again.`);
    }
    // What the machine or its save store had to say (a save that could not be written).
    if (messages.length) say(messages.join(' '), true);
  }
  paint(now);
  stats.toneHz = running ? vm._web_tone_hz() : 0;
  tone.set(stats.toneHz);
  if (running) scheduled = requestAnimationFrame(frame);
  else schedule();
}

function again() {
  if (!running && game) start(game.name, game.bytes);
}

function setPaused(on) {
  if (on && (!running || paused)) return;
  paused = on;
  $('pause').setAttribute('aria-pressed', String(on));
  $('pause').textContent = on ? 'Resume' : 'Pause';
  if (on) inputs.releaseAll();
  schedule();
  if (on) say(`${game.name} is paused. Press P or Resume to go on.`);
  else if (game && running) say(game.name);
}

function setFast(on) {
  fast = on;
  stats.fast = on;
  rebase(performance.now(), done);
  $('fast').setAttribute('aria-pressed', String(on));
}

// --- sound ----------------------------------------------------------------------------------

const tone = new Tone();
const sound = {volume: 1, muted: false};
try {
  const kept = JSON.parse(storage().getItem('vmu.sound'));
  if (kept && typeof kept.volume === 'number') {
    sound.volume = Math.min(1, Math.max(0, kept.volume));
    sound.muted = !!kept.muted;
  }
} catch (e) { /* the defaults */ }

function setSound(volume, muted) {
  sound.volume = Math.min(1, Math.max(0, Math.round(volume * 10) / 10));
  sound.muted = muted;
  tone.setVolume(sound.volume, muted);
  $('mute').setAttribute('aria-pressed', String(muted));
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('volume').value = String(Math.round(sound.volume * 100));
  storage().setItem('vmu.sound', JSON.stringify(sound));
}

// Every input may be the gesture the browser wants before it plays sound.
for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
  window.addEventListener(type, () => tone.unlock(), {capture: true, passive: true});
}

// --- input --------------------------------------------------------------------------------

const inputs = new Inputs((n, down) => {
  if (vm) vm._web_key(n, down);
});
let keys = loadKeys(storage());
let binding = -1;  // the button waiting for its key in the settings, -1 for none

function showKeys() {
  const list = $('key-list');
  list.replaceChildren();
  BUTTONS.forEach((name, n) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.bind = String(n);
    const bound = keysOf(keys, n).map(keyName).join(', ') || 'none';
    b.textContent = binding === n ? `${name}: press a key…` : `${name}: ${bound}`;
    b.addEventListener('click', () => {
      binding = n;
      showKeys();
    });
    list.append(b);
  });
  const named = (n) => keysOf(keys, n).map(keyName).join(' or ') || 'no key';
  $('help').textContent = BUTTONS.map((b, n) => `${b}: ${named(n)}`).join(' · ') +
      '. P pause, Space fast, M mute, + and − volume, F5 and F9 state.' +
      ' Drop a game here to play it.';
}

// The page's own keys (the desktop program's), after the game's.
const PAGE_KEYS = {
  KeyP: () => setPaused(!paused),
  Space: () => setFast(!fast),
  KeyM: () => setSound(sound.volume, !sound.muted),
  Equal: () => setSound(sound.volume + 0.1, sound.muted),
  NumpadAdd: () => setSound(sound.volume + 0.1, sound.muted),
  Minus: () => setSound(sound.volume - 0.1, sound.muted),
  NumpadSubtract: () => setSound(sound.volume - 0.1, sound.muted),
  F5: saveState,
  F9: loadState,
  F11: toggleFullscreen,
};

window.addEventListener('keydown', (e) => {
  if (binding >= 0) {
    e.preventDefault();
    if (e.code !== 'Escape') keys = bindKey(keys, binding, e.code);
    saveKeys(storage(), keys);
    binding = -1;
    showKeys();
    return;
  }
  if ($('settings').open || e.target instanceof HTMLInputElement ||
      e.target instanceof HTMLSelectElement) {
    return;
  }
  const n = keys[e.code];
  if (!running && !e.repeat && game) {
    // Any key plays the game again.
    e.preventDefault();
    again();
    return;
  }
  if (n !== undefined) {
    e.preventDefault();
    if (!e.repeat && !paused) inputs.press('keys', n, true);
    return;
  }
  const act = PAGE_KEYS[e.code];
  if (act && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    if (!e.repeat) act();
  }
});
window.addEventListener('keyup', (e) => {
  const n = keys[e.code];
  if (n === undefined) return;
  e.preventDefault();
  inputs.press('keys', n, false);
});
window.addEventListener('blur', () => inputs.releaseAll());
document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    inputs.releaseAll();
    flush();
  }
  schedule();
});
window.addEventListener('pagehide', flush);

// Gamepads are read every frame while the game plays. Once it has ended, and only while a
// gamepad is connected, they are looked at four times a second for a button that plays again.
let padWait = 0;
function waitForGamepad() {
  const wanted = !running && game && !document.hidden && navigator.getGamepads &&
      [...navigator.getGamepads()].some((p) => p);
  if (wanted && !padWait) {
    padWait = setInterval(() => {
      if (gamepadsMask()) again();
    }, 250);
  } else if (!wanted && padWait) {
    clearInterval(padWait);
    padWait = 0;
  }
}
window.addEventListener('gamepadconnected', (e) => {
  say(`Gamepad connected: ${e.gamepad ? e.gamepad.id : 'a gamepad'}`);
  waitForGamepad();
});
window.addEventListener('gamepaddisconnected', () => {
  inputs.set('gamepad', 0);
  waitForGamepad();
});

// The on-screen pad. A finger on the cross holds the directions under it as it moves (two
// between arms); a finger on another button holds the button it is on, sliding to another
// moves the press. A short vibration marks each new press.
function buzz() {
  if (navigator.vibrate) navigator.vibrate(12);
}

const touches = new Map();  // pointer id -> buttons it holds
function touchMask() {
  let m = 0;
  for (const v of touches.values()) m |= v;
  return m;
}

function heldUnder(e) {
  const cross = $('pad').querySelector('.dpad');
  const r = cross.getBoundingClientRect();
  const inCross = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top &&
      e.clientY <= r.bottom;
  if (inCross) {
    return padDirections((e.clientX - (r.left + r.right) / 2) / (r.width / 2),
                         (e.clientY - (r.top + r.bottom) / 2) / (r.height / 2));
  }
  const hit = document.elementFromPoint(e.clientX, e.clientY);
  const button = hit && hit.closest('#pad .ab button, #pad .sys button');
  return button ? 1 << Number(button.dataset.button) : 0;
}

function showHeld() {
  const m = touchMask();
  for (const b of $('pad').querySelectorAll('button')) {
    b.classList.toggle('held', !!(m & (1 << Number(b.dataset.button))));
  }
}

function touchMoved(e) {
  if (!touches.has(e.pointerId)) return;
  const before = touchMask();
  touches.set(e.pointerId, heldUnder(e));
  const now = touchMask();
  if (now & ~before) buzz();
  inputs.set('touch', now);
  showHeld();
}

function touchEnded(e) {
  if (!touches.delete(e.pointerId)) return;
  inputs.set('touch', touchMask());
  showHeld();
}

const pad = $('pad');
pad.addEventListener('pointerdown', (e) => {
  e.preventDefault();
  if (!running) {
    again();
    return;
  }
  if (paused) return;
  pad.setPointerCapture(e.pointerId);
  touches.set(e.pointerId, 0);
  touchMoved(e);
});
pad.addEventListener('pointermove', touchMoved);
pad.addEventListener('pointerup', touchEnded);
pad.addEventListener('pointercancel', touchEnded);
pad.addEventListener('lostpointercapture', touchEnded);
pad.addEventListener('contextmenu', (e) => e.preventDefault());
canvas.addEventListener('pointerdown', again);

function usesTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  fit();
}
window.addEventListener('touchstart', usesTouch, {passive: true});
if (navigator.maxTouchPoints > 0 && matchMedia('(pointer: coarse)').matches) usesTouch();

// --- tools --------------------------------------------------------------------------------

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen({navigationUI: 'hide'}).catch((e) => {
      say(`Full screen is not allowed here: ${e.message}`, true);
    });
  }
}
document.addEventListener('fullscreenchange', () => {
  $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  fit();
});

$('file').addEventListener('change', (e) => {
  openFile(e.target.files[0]);
  e.target.value = '';
});
$('download').addEventListener('click', download);
$('pause').addEventListener('click', () => setPaused(!paused));
$('fast').addEventListener('click', () => setFast(!fast));
$('mute').addEventListener('click', () => setSound(sound.volume, !sound.muted));
$('save-state').addEventListener('click', saveState);
$('load-state').addEventListener('click', loadState);
$('fullscreen').addEventListener('click', toggleFullscreen);
$('open-settings').addEventListener('click', () => {
  showKeys();
  $('settings').showModal();
});
$('settings').addEventListener('close', () => {
  binding = -1;
  showKeys();
});
$('volume').addEventListener('input', (e) => setSound(Number(e.target.value) / 100, false));
$('keys-reset').addEventListener('click', () => {
  keys = loadKeys({getItem: () => null});
  saveKeys(storage(), keys);
  binding = -1;
  showKeys();
});
$('palette').addEventListener('change', (e) => setLook({palette: e.target.value}));
$('lcd-look').addEventListener('change', (e) => setLook({lcd: e.target.value}));
$('dots').addEventListener('change', (e) => setLook({dots: e.target.checked}));
// Another machine for the game in play: kept for the game, which starts again on it (its
// save stays).
$('profile').addEventListener('change', (e) => {
  if (!game) return;
  storage().setItem('vmu.profile.' + game.name, e.target.value);
  start(game.name, game.bytes);
});

const drop = $('drop');
let dragDepth = 0;
document.addEventListener('dragenter', (e) => {
  e.preventDefault();
  dragDepth++;
  drop.hidden = false;
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    drop.hidden = true;
  }
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  drop.hidden = true;
  openFile(e.dataTransfer.files[0]);
});

new ResizeObserver(fit).observe($('screen'));
window.addEventListener('resize', fit);
fit();
setSound(sound.volume, sound.muted);
showKeys();

// Offline after the first load: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

// --- start --------------------------------------------------------------------------------

function rgb(packed) {
  return [(packed >> 16) & 255, (packed >> 8) & 255, packed & 255];
}

const note = (text) => messages.push(plain(text));
createVmu({print: note, printErr: note}).then(async (module) => {
  vm = module;
  vm.FS.mkdir('/games');
  for (const name of palettes()) $('palette').add(new Option(name, name));
  if (!palettes().includes(look.palette)) look.palette = 'default';
  $('palette').value = look.palette;
  $('lcd-look').value = look.lcd;
  $('dots').checked = look.dots;
  const kept = await persist.start();
  const link = new URLSearchParams(location.search).get('game');
  if (!link || !(await openLink(link))) {
    const why = link ? statusLine.textContent : '';
    start(DEMO.name, vm.FS.readFile(DEMO.path), !!why);
  }
  if (!kept) say(`${statusLine.textContent} (saves last only while the page is open)`);
  stats.ready = true;
}, (error) => say(`The emulator could not start: ${error}`, true));
