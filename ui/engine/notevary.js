  // ---- noteVary ----
  // Per-note variation, bit-identical to the native twin: every step is one
  // single-precision operation (Math.fround) on single-precision constants.
  (function () {
    const f = Math.fround;
    const C = {
      n2: f(2), n1: f(1), c12: f(1.2), c05: f(0.5), c03: f(0.3), c07: f(0.7),
      c035: f(0.35), c016: f(0.16), c022: f(0.22), c08: f(0.8), c06: f(0.6), c04: f(0.4),
      inv24: f(5.9604644775390625e-8)
    };
    function vmix(x) {
      x = x >>> 0;
      x = (x ^ (x >>> 16)) >>> 0;
      x = Math.imul(x, 0x7FEB352D) >>> 0;
      x = (x ^ (x >>> 15)) >>> 0;
      x = Math.imul(x, 0x846CA68B) >>> 0;
      x = (x ^ (x >>> 16)) >>> 0;
      return x;
    }
    function flag(s, k) { return s[k] === undefined ? true : !!s[k]; }
    function neutral() { return { tone: 0, drive: 0, len: 1, pick: 1, oct: 0, slide: false }; }
    function noteVary(settings, step) {
      const s = settings || {};
      const r = neutral();
      const amt = f(Number(s.amt));
      step = step | 0;
      if (!(amt >= 0) || step < 0) return r;
      const a = amt < 1 ? amt : C.n1;
      if (a <= 0 || !s.on) return r;
      const seed = Number(s.seed) | 0;
      let h = vmix(((Math.imul(step, 0x9E3779B9) >>> 0) + (Math.imul(seed, 0x85EBCA6B) >>> 0) + 0x2545F491) >>> 0);
      const u = [0];
      for (let k = 1; k <= 8; k++) {
        h = vmix((h + 0x6D2B79F5) >>> 0);
        u.push(f((h >>> 8) * C.inv24));
      }
      const onTheOne = step % 16 === 0;
      if (flag(s, 'tone')) {
        const x = f(f(C.n2 * u[1]) - C.n1);
        const t = x >= 0 ? f(Math.sqrt(x)) : -f(Math.sqrt(-x));
        r.tone = f(f(C.c12 * a) * t);
      }
      if (flag(s, 'drive') && u[2] < f(C.c05 * a)) r.drive = f(f(C.c03 + f(C.c07 * u[3])) * a);
      if (flag(s, 'len') && !onTheOne && u[4] < f(C.c05 * a)) r.len = f(C.c03 + f(C.c035 * u[5]));
      if (flag(s, 'oct') && !onTheOne && u[6] < f(C.c016 * a)) r.oct = 12;
      if (flag(s, 'slide') && u[7] < f(C.c022 * a)) r.slide = true;
      r.pick = f(f(C.c06 + f(f(C.c08 * u[8]) * a)) + f(f(C.n1 - a) * C.c04));
      return r;
    }
    TarnwellEngine.noteVary = noteVary;
    TarnwellEngine.noteVaryMix = vmix;
  })();
  // ---- end noteVary ----
