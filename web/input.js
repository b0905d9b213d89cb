// The handheld's eight buttons from the keyboard (keys remappable, kept in local storage),
// gamepads (the standard mapping, polled while the game runs) and the on-screen pad (a finger
// slid across it changes direction, one between two directions holds both).
export const BUTTONS = ['Up', 'Down', 'Left', 'Right', 'A', 'B', 'MODE', 'SLEEP'];

// The desktop program's keys, by KeyboardEvent.code.
export const DEFAULT_KEYS = {
  ArrowUp: 0, ArrowDown: 1, ArrowLeft: 2, ArrowRight: 3,
  ControlLeft: 4, AltLeft: 5, Escape: 6, Enter: 7,
};
const KEYS_STORE = 'vmu.keys';

// A map of key code to button as kept, or the defaults when nothing (or nothing sound) is.
export function loadKeys(storage) {
  try {
    const kept = JSON.parse(storage.getItem(KEYS_STORE));
    if (kept && typeof kept === 'object') {
      const keys = {};
      for (const [code, n] of Object.entries(kept)) {
        if (Number.isInteger(n) && n >= 0 && n < BUTTONS.length) keys[code] = n;
      }
      if (Object.keys(keys).length) return keys;
    }
  } catch (e) { /* unreadable: the defaults */ }
  return {...DEFAULT_KEYS};
}

export function saveKeys(storage, keys) {
  try {
    storage.setItem(KEYS_STORE, JSON.stringify(keys));
  } catch (e) { /* storage full or off: the keys last while the page is open */ }
}

// Button n gets key code alone: whatever it had before, and whatever button code had, go.
export function bindKey(keys, n, code) {
  const out = {};
  for (const [c, b] of Object.entries(keys)) if (b !== n && c !== code) out[c] = b;
  out[code] = n;
  return out;
}

// A key code as players call the key.
export function keyName(code) {
  const names = {ControlLeft: 'Left Ctrl', ControlRight: 'Right Ctrl', AltLeft: 'Left Alt',
                 AltRight: 'Right Alt', ShiftLeft: 'Left Shift', ShiftRight: 'Right Shift',
                 Enter: 'Return'};
  if (names[code]) return names[code];
  return code.replace(/^Arrow(.*)/, '$1 arrow').replace(/^(Key|Digit)/, '');
}

// The key codes of button n, for showing.
export function keysOf(keys, n) {
  return Object.keys(keys).filter((c) => keys[c] === n);
}

// Each source (keyboard, pad on screen, gamepad) holds buttons of its own; the machine is told
// of a button when the first source presses it and when the last lets it go.
export class Inputs {
  constructor(sink) {
    this.sink = sink;
    this.sources = new Map();
    this.held = 0;
  }
  set(source, mask) {
    this.sources.set(source, mask);
    let all = 0;
    for (const m of this.sources.values()) all |= m;
    const changed = all ^ this.held;
    this.held = all;
    for (let n = 0; n < BUTTONS.length; n++) {
      if (changed & (1 << n)) this.sink(n, (all >> n) & 1);
    }
  }
  press(source, n, down) {
    const m = this.sources.get(source) || 0;
    this.set(source, down ? m | (1 << n) : m & ~(1 << n));
  }
  releaseAll() {
    for (const source of this.sources.keys()) this.set(source, 0);
  }
}

// --- gamepads --------------------------------------------------------------------------------

// The standard mapping: the d-pad (12-15) or the left stick, the bottom face button A, the
// right one B, Back/Select MODE and Start SLEEP.
const PAD_BUTTONS = [[12, 0], [13, 1], [14, 2], [15, 3], [0, 4], [1, 5], [8, 6], [9, 7]];
const STICK = 0.5;

export function gamepadMask(pad) {
  let mask = 0;
  for (const [index, n] of PAD_BUTTONS) {
    const b = pad.buttons[index];
    if (b && (b.pressed || b.value > 0.5)) mask |= 1 << n;
  }
  const [x = 0, y = 0] = pad.axes;
  if (y < -STICK) mask |= 1 << 0;
  if (y > STICK) mask |= 1 << 1;
  if (x < -STICK) mask |= 1 << 2;
  if (x > STICK) mask |= 1 << 3;
  return mask;
}

// Every connected gamepad's buttons together; plugged in or out at any time.
export function gamepadsMask() {
  if (!navigator.getGamepads) return 0;
  let mask = 0;
  for (const pad of navigator.getGamepads()) if (pad && pad.connected !== false) {
    mask |= gamepadMask(pad);
  }
  return mask;
}

// --- the pad on screen ---------------------------------------------------------------------

// The directions under a point of the cross, dx and dy from its centre in units of its half
// width: none in the middle, one in a direction's arm, two between arms (the eighth of the
// circle around each diagonal).
export function padDirections(dx, dy) {
  if (Math.hypot(dx, dy) < 0.2) return 0;
  const sector = Math.round(Math.atan2(dy, dx) / (Math.PI / 4));  // -4..4, 0 right, 2 down
  const UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8;
  const around = [LEFT, LEFT | UP, UP, UP | RIGHT, RIGHT, RIGHT | DOWN, DOWN, DOWN | LEFT, LEFT];
  return around[sector + 4];
}
