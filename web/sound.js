// The tone on a square-wave oscillator. Browsers allow sound only after a gesture they count
// (a tap, a click, a key other than a modifier): the page calls unlock on every input, and the
// sound runs from the first that counts. While the page is hidden or paused it is suspended.
const LEVEL = 0.12;  // the gain at full volume: a square wave is loud

export class Tone {
  constructor() {
    this.context = null;
    this.oscillator = null;
    this.gain = null;
    this.hz = 0;
    this.volume = 1;
    this.muted = false;
    this.quiet = true;  // hidden, paused or ended: the context is suspended
  }

  // The browser's state of the sound: none (not made yet), suspended or running.
  get state() {
    return this.context ? this.context.state : 'none';
  }

  unlock() {
    if (!this.context) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      this.context = new Context();
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain).connect(this.context.destination);
      this.oscillator.start();
      this.hz = 0;
    }
    if (!this.quiet && this.context.state === 'suspended') this.context.resume().catch(() => {});
  }

  // Quiet: nothing to hear (hidden, paused, the game ended); the audio thread then sleeps.
  setQuiet(quiet) {
    this.quiet = quiet;
    if (!this.context) return;
    if (quiet && this.context.state === 'running') this.context.suspend().catch(() => {});
    if (!quiet && this.context.state === 'suspended') this.context.resume().catch(() => {});
  }

  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    this.apply();
  }

  set(hz) {
    if (hz === this.hz) return;
    this.hz = hz;
    this.apply();
  }

  apply() {
    if (!this.context) return;
    const t = this.context.currentTime;
    if (this.hz > 0) this.oscillator.frequency.setValueAtTime(this.hz, t);
    const level = this.hz > 0 && !this.muted ? LEVEL * this.volume * this.volume : 0;
    this.gain.gain.setValueAtTime(level, t);
  }
}
