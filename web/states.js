// Saved states in slots, one set per game, kept in the browser's IndexedDB (a database of our
// own beside the one that keeps the saves).
export const SLOTS = 4;
const DB = 'vmu-states';
const STORE = 'states';

let opened = null;

function db() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const request = indexedDB.open(DB, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    opened.catch(() => { opened = null; });
  }
  return opened;
}

function key(game, slot) {
  return `${game}#${slot}`;
}

async function transact(mode, work) {
  const store = (await db()).transaction(STORE, mode).objectStore(STORE);
  return new Promise((resolve, reject) => {
    const request = work(store);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Keeps bytes (a Uint8Array) in the slot of the game.
export function put(game, slot, bytes) {
  return transact('readwrite', (s) => s.put({bytes, when: Date.now()}, key(game, slot)));
}

// The slot's {bytes, when}, or undefined when it is empty.
export function get(game, slot) {
  return transact('readonly', (s) => s.get(key(game, slot)));
}

// When each slot of the game was saved (null for an empty one).
export async function list(game) {
  const out = [];
  for (let slot = 1; slot <= SLOTS; slot++) {
    const s = await get(game, slot);
    out.push(s ? s.when : null);
  }
  return out;
}
