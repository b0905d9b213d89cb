'use strict';
// The page around the machine: one call into it per animation frame with the 10 ms ticks that
// wall time asks for, the LCD painted from its dots, keys and on-screen buttons handed in, the
// tone on an oscillator, games opened from disk, their flash kept in IndexedDB.
(() => {
  const TICK_MS = 10;
  const MAX_TICKS = 10;  // per frame: a slow machine plays the game slower instead of catching up
  const FILE_LIMIT = 16 << 20;  // larger files are no game image; not read into memory at all
  const LCD_W = 48;
  const LCD_H = 40;
  const DEMO = {name: 'snake.vms', path: '/roms/snake.vms'};
  // The desktop program's keys, as buttons 0 up, 1 down, 2 left, 3 right, 4 A, 5 B, 6 MODE,
  // 7 SLEEP.
  const KEYS = {
    ArrowUp: 0, ArrowDown: 1, ArrowLeft: 2, ArrowRight: 3,
    ControlLeft: 4, AltLeft: 5, Escape: 6, Enter: 7,
  };

  const $ = (id) => document.getElementById(id);
  const canvas = $('lcd');
  const context = canvas.getContext('2d');
  const picture = context.createImageData(LCD_W, LCD_H);
  const statusLine = $('status');

  // What the tests and the figures read.
  const stats = window.vmuStats = {
    ready: false, game: '', running: false, ticks: 0, dropped: 0, frames: 0,
    firstFrameMs: null, synced: 0, syncing: false, unsaved: false, message: '',
    toneHz: 0, audio: 'none',
  };

  let vm = null;
  let game = null;  // {name, bytes, card, path}: the file as opened, and where it plays
  let running = false;
  let base = 0;     // wall time of tick 0
  let done = 0;     // ticks run or dropped since base
  let lastFrames = -1;
  let colours = null;
  let messages = [];  // what the machine printed during the current call

  function say(text, isError) {
    statusLine.textContent = text;
    statusLine.classList.toggle('error', !!isError);
    stats.message = text;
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

  // Loads bytes as the named game, with its save when there is one. True on success. Quiet
  // leaves the status line as it is (a failed open that falls back to the last game).
  function start(name, bytes, quiet) {
    running = false;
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
    const ok = vm.ccall('web_load', 'number', ['string'], [place.path]) === 1;
    if (!card) vm.FS.unlink(place.path);
    persist.check();
    if (!ok) {
      say(messages.join(' ') || `${name}: can't load this game`, true);
      return false;
    }
    game = {name, bytes, card: vm._web_is_card() === 1, path: place.path};
    running = true;
    base = performance.now();
    done = 0;
    stats.game = name;
    $('download').disabled = false;
    if (quiet) return true;
    if (messages.length) say(messages.join(' '));
    else if (game.card) say(place.resumed ? `${name}, the card as last played here` : name);
    else say(vm._web_save_found() ? `${name}, with its save` : name);
    return true;
  }

  async function openFile(file) {
    if (!file) return;
    if (file.size > FILE_LIMIT) {
      say(`${file.name}: too large for a game (${file.size} bytes)`, true);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const previous = game;
    if (!start(file.name, bytes) && previous) start(previous.name, previous.bytes, true);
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

  // --- picture and sound --------------------------------------------------------------------

  function paint() {
    const frames = vm._web_frames();
    if (frames === lastFrames) return;
    lastFrames = frames;
    const dots = vm.HEAPU8.subarray(vm._web_dots(), vm._web_dots() + LCD_W * LCD_H);
    const px = picture.data;
    for (let i = 0; i < dots.length; i++) {
      const c = dots[i] ? colours.lit : colours.unlit;
      px[4 * i] = c[0];
      px[4 * i + 1] = c[1];
      px[4 * i + 2] = c[2];
      px[4 * i + 3] = 255;
    }
    context.putImageData(picture, 0, 0);
    stats.frames++;
    if (stats.firstFrameMs === null) stats.firstFrameMs = performance.now();
  }

  // Whole device pixels per dot, as many as fit, so every dot is the same size.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const padShown = getComputedStyle($('pad')).display !== 'none';
    const roomW = document.documentElement.clientWidth - 60;
    const roomH = window.innerHeight - (padShown ? 340 : 150);
    const scale = Math.max(1, Math.floor(Math.min(roomW / LCD_W, roomH / LCD_H) * ratio));
    canvas.style.width = `${(LCD_W * scale) / ratio}px`;
  }

  // Browsers start sound only after a gesture: the first key or tap makes the oscillator.
  const tone = {
    context: null, oscillator: null, gain: null, hz: 0,
    begin() {
      if (this.context) {
        if (this.context.state === 'suspended') this.context.resume();
        return;
      }
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      this.context = new Context();
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain).connect(this.context.destination);
      this.oscillator.start();
    },
    set(hz) {
      if (!this.context || hz === this.hz) return;
      this.hz = hz;
      const t = this.context.currentTime;
      if (hz > 0) this.oscillator.frequency.setValueAtTime(hz, t);
      this.gain.gain.setValueAtTime(hz > 0 ? 0.12 : 0, t);
    },
  };

  // --- the loop -----------------------------------------------------------------------------

  function frame(now) {
    requestAnimationFrame(frame);
    if (running) {
      let due = Math.floor((now - base) / TICK_MS) - done;
      if (due > MAX_TICKS) {
        stats.dropped += due - MAX_TICKS;
        done += due - MAX_TICKS;
        due = MAX_TICKS;
      }
      if (due > 0) {
        messages = [];
        running = vm._web_run(due) === 1;
        done += due;
        stats.ticks += due;
        persist.check();
        if (!running) {
          say(`${game.name} has ended. Press a key or tap the screen to play it again.`);
        }
        // What the machine or its save store had to say (a save that could not be written).
        if (messages.length) say(messages.join(' '), true);
      }
    }
    stats.running = running;
    paint();
    stats.toneHz = running ? vm._web_tone_hz() : 0;
    tone.set(stats.toneHz);
    stats.audio = tone.context ? tone.context.state : 'none';
  }

  function again() {
    if (!running && game) start(game.name, game.bytes);
  }

  // --- input --------------------------------------------------------------------------------

  function press(n, down) {
    if (vm) vm._web_key(n, down ? 1 : 0);
  }

  function releaseAll() {
    for (let n = 0; n < 8; n++) press(n, false);
    for (const b of document.querySelectorAll('#pad button.held')) b.classList.remove('held');
  }

  window.addEventListener('keydown', (e) => {
    tone.begin();
    const n = KEYS[e.code];
    if (n === undefined) return;
    e.preventDefault();
    if (e.repeat) return;
    if (!running) {
      again();
      return;
    }
    press(n, true);
  });
  window.addEventListener('keyup', (e) => {
    const n = KEYS[e.code];
    if (n === undefined) return;
    e.preventDefault();
    press(n, false);
  });
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      releaseAll();
      flush();
    }
  });
  window.addEventListener('pagehide', flush);

  for (const button of document.querySelectorAll('#pad button')) {
    const n = Number(button.dataset.button);
    const up = () => {
      button.classList.remove('held');
      press(n, false);
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      tone.begin();
      if (!running) {
        again();
        return;
      }
      button.setPointerCapture(e.pointerId);
      button.classList.add('held');
      press(n, true);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  canvas.addEventListener('pointerdown', () => {
    tone.begin();
    again();
  });
  window.addEventListener('touchstart', () => {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    fit();
  }, {passive: true});

  $('file').addEventListener('change', (e) => {
    openFile(e.target.files[0]);
    e.target.value = '';
  });
  $('download').addEventListener('click', download);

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

  window.addEventListener('resize', fit);
  fit();

  // --- start --------------------------------------------------------------------------------

  function rgb(packed) {
    return [(packed >> 16) & 255, (packed >> 8) & 255, packed & 255];
  }

  const note = (text) => messages.push(text);
  createVmu({print: note, printErr: note}).then(async (module) => {
    vm = module;
    vm.FS.mkdir('/games');
    colours = {lit: rgb(vm._web_colour(1)), unlit: rgb(vm._web_colour(0))};
    const css = (c) => `rgb(${c.join(', ')})`;
    document.documentElement.style.setProperty('--lit', css(colours.lit));
    document.documentElement.style.setProperty('--unlit', css(colours.unlit));
    const kept = await persist.start();
    start(DEMO.name, vm.FS.readFile(DEMO.path));
    if (!kept) say(`${statusLine.textContent} (saves last only while the page is open)`);
    stats.ready = true;
    requestAnimationFrame(frame);
  }, (error) => say(`The emulator could not start: ${error}`, true));
})();
