// A digest of many seeded engine results. Runs as a plain script in node (required as a module),
// in JavaScriptCore (`jsc digest.js -- engine.js` prints it) and in a browser page (TarnwellDigest),
// so one seed can be shown to give the same cards in every JavaScript engine.
var TW_DIGEST_ARGS = typeof arguments !== 'undefined' && typeof module === 'undefined' ? arguments : null;
(function (root) {
  'use strict';

  function line(E, bars, seed) {
    var rng = new E.Rng(seed), out = [], scale = [33, 35, 36, 38, 40, 41, 43, 45, 47, 48];
    for (var b = 0; b < bars; b++) {
      var s = b * 16;
      while (s < b * 16 + 16) {
        var l = rng.pick([1, 2, 2, 3, 4]);
        out.push({ s: s, l: Math.min(l, b * 16 + 16 - s), m: s % 16 === 0 ? 33 : rng.pick(scale), v: Math.round((0.5 + 0.45 * rng.next()) * 100) / 100 });
        s += l + (rng.chance(0.3) ? 1 : 0);
      }
    }
    return out;
  }

  /** {hash, items}: hash over the JSON text of every result; trace, when given, collects each text. */
  function digest(E, trace) {
    var h = E.hashSeed(), items = 0;
    function add(x) { var t = JSON.stringify(x); if (trace) trace.push(t); h = E.hashSeed(h, t); items++; }
    add(E.parseChords('Am F C G Dm-E Cmaj7 F#m7-B7-Em-A7', 8));
    var kick = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0];
    var variants = [{}, { ranking: 'musical' }, { ranking: 'composer', kick: kick }, { kick: kick, kickRel: 'answer' },
      { section: 'build', preserve: { anchors: true } }, { rhythmAmt: 0.4, noteAmt: 0.6, chords: E.parseChords('Am F', 4).chords }];
    var bars = [1, 2, 4, 8];
    for (var i = 0; i < bars.length; i++) {
      var ln = line(E, bars[i], 100 + i);
      add(E.detectKeyFull(ln, null));
      add(E.inferChords(ln, bars[i], null));
      for (var v = 0; v < variants.length; v++) {
        var opts = JSON.parse(JSON.stringify(variants[v]));
        opts.bars = bars[i];
        opts.amount = [0.2, 0.5, 0.9][(i + v) % 3];
        for (var st = 0; st < E.STYLE_IDS.length; st++) {
          var r = E.generateOne(ln, opts, E.STYLE_IDS[st], E.hashSeed('digest', i, v, st));
          add([r.notes, r.score, r.why, r.idiom]);
        }
      }
    }
    var drums = { mid: [], hi: [] };
    for (var p = 0; p < 32; p++) { drums.mid.push(p % 8 === 4 ? 1 : p % 4 === 0 ? 0.3 : 0.05); drums.hi.push(p % 2 ? 0.8 : 0.3); }
    var gens = [{ style: 'groove' }, { style: 'random', ranking: 'composer', kick: kick, drums: drums, humanFeel: 0.5 },
      { style: 'chord', ranking: 'musical', section: 'verse' }, { style: 'evolve', genre: 'house', ranking: 'composer' },
      { style: 'minimal', locks: [true, true, true, true, true, true, true, true] },
      { style: 'ideas', ideaPick: 'v2', tries: 6 }, { style: 'ideas', tries: 4, kick: kick, kickDetail: { lenSteps: 2 } }];
    for (var j = 0; j < bars.length; j++) {
      var ln2 = line(E, bars[j], 200 + j);
      for (var g = 0; g < gens.length; g++) {
        var o = JSON.parse(JSON.stringify(gens[g]));
        o.bars = bars[j]; o.baseSeed = E.hashSeed('gen', j, g); o.count = 4; o.pool = 6;
        var res = E.generate(ln2, o);
        add([res.variations, res.notice, res.ctx]);
      }
    }
    return { hash: (h >>> 0).toString(16), items: items };
  }

  root.TarnwellDigest = digest;
  if (typeof module === 'object' && module && module.exports) module.exports = digest;
  else if (TW_DIGEST_ARGS && typeof load === 'function' && typeof print === 'function') {
    load(TW_DIGEST_ARGS[0]);
    print(JSON.stringify(digest(root.TarnwellEngine)));
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
