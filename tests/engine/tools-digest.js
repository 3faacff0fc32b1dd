// A digest of the starters, fills, rhythm cards and line tools on seeded lines. Runs in node (required
// as a module) and in JavaScriptCore (`jsc tools-digest.js -- engine.js` prints it), so the tools can be
// shown to give the same lines in both engines.
var TW_TOOLS_ARGS = typeof arguments !== 'undefined' && typeof module === 'undefined' ? arguments : null;
(function (root) {
  'use strict';

  /** A seeded line of `bars` bars with slides, nudges and ghosts here and there. */
  function line(E, bars, seed) {
    var rng = new E.Rng(seed), out = [], scale = [28, 31, 33, 36, 38, 40, 43, 45, 48];
    for (var s = 0; s < bars * 16; s += rng.pick([1, 2, 2, 3, 4])) {
      var n = { s: s, l: rng.pick([1, 2, 3, 6]), m: rng.pick(scale), v: Math.round((0.4 + 0.6 * rng.next()) * 100) / 100 };
      if (rng.chance(0.1)) n.sl = true;
      if (rng.chance(0.15)) n.nd = rng.pick([-0.3, 0.2, 0.45]);
      if (rng.chance(0.1)) n.gh = true;
      out.push(n);
    }
    return out;
  }

  function toolsDigest(E) {
    var h = E.hashSeed(), items = 0;
    function add(x) { h = E.hashSeed(h, JSON.stringify(x)); items++; }
    var chords = E.parseChords('Am F C G Dm7 E7 Fmaj7-G C', 8).chords;
    var kick = [1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0];
    var grid = [];
    for (var p = 0; p < 32; p++) grid.push(p % 4 === 0 ? 1 : p % 4 === 2 ? 0.55 : p % 8 === 3 ? 0.4 : 0.08);
    var genres = ['house', 'tech', 'deep', 'disco', 'funk', 'garage', 'pop', 'prog', 'auto', 'polka'];
    for (var g = 0; g < genres.length; g++) {
      var genre = genres[g];
      for (var f = 0; f < 4; f++) add(E.starterLine({ bars: 4, chords: chords, kick: g % 2 ? kick : null, genre: genre, foundation: ['hook', 'pocket', 'movement', null][f] }));
    }
    var w = E.writeCards({ bars: 4, chords: chords, genre: 'funk', kick: kick, baseSeed: 9, count: 6 });
    add([w.original, w.variations.map(function (c) { return [c.notes, c.name, c.why]; })]);
    var bars = [1, 2, 4, 8];
    for (var i = 0; i < bars.length; i++) {
      var b = bars[i], ln = line(E, b, 300 + i), other = line(E, b, 400 + i), locks = [];
      for (var s = 0; s < b * 16; s++) locks.push(s % 7 === 3);
      var o = { bars: b, chords: chords.slice(0, b), locks: locks, seed: i };
      add([E.thinLine(ln, o), E.spaceLine(ln, o), E.rootsLine(ln, o), E.halfTimeLine(ln, o), E.doubleTimeLine(ln, o)]);
      for (var a = 0; a < E.ARRANGE_PARTS.length; a++) add(E.arrangeLine(ln, o, E.ARRANGE_PARTS[a]));
      for (var k = 0; k < b; k++) add(E.pickupLine(ln, { bars: b, bar: k, seed: k }));
      var pick = [];
      for (var q = 0; q < b; q++) pick.push(q % 2);
      add(E.compBars([ln, other], pick, { locks: locks }));
      add(E.spliceBars(ln, other, 0, Math.max(1, b / 2)));
      add(E.fitToChords(ln, chords.slice(0, b), null, b, { 0: true }));
      add(E.fillLine(ln, { bars: b, phrase: 4, genre: ['funk', 'house', 'auto', 'pop'][i], kick: kick, seed: i }));
      add(E.rhythmCards(ln, grid, b, 8, 11 + i));
      var played = ln.map(function (n, j) { return { start: n.s + (j % 3 - 1) * 0.37, end: n.s + n.l + 0.2, m: n.m, v: n.v, slide: !!n.sl }; });
      for (var sn = 0; sn <= 4; sn++) add([E.quantize(played, b, sn), E.suggestBars(played)]);
      var stem = ln.map(function (n, j) { return { t0: n.s * 0.125 + j * 0.003, t1: (n.s + n.l) * 0.125, m: n.m, mf: n.m + 0.31 + (j % 3) * 0.02, db: -3 - (j * 7) % 25, slide: !!n.sl }; });
      add([E.cleanStemNotes(stem, 120), E.fromStemNotes(stem, 120, b, 0), E.fromStemNotes(stem, 120, b), E.stemPlacement(stem, b * 2, 'loop ' + (118 + i) + 'bpm', 120, 121)]);
    }
    return { hash: (h >>> 0).toString(16), items: items };
  }

  root.TarnwellToolsDigest = toolsDigest;
  if (typeof module === 'object' && module && module.exports) module.exports = toolsDigest;
  else if (TW_TOOLS_ARGS && typeof load === 'function' && typeof print === 'function') {
    load(TW_TOOLS_ARGS[0]);
    print(JSON.stringify(toolsDigest(root.TarnwellEngine)));
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
