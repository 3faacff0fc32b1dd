// A digest of study profiles, features, taste and the generations they steer, on seeded lines.
// Runs in node (required as a module) and in JavaScriptCore (`jsc learn-digest.js -- engine.js`
// prints it), so a profile and a taste give the same cards in both engines.
var TW_LEARN_ARGS = typeof arguments !== 'undefined' && typeof module === 'undefined' ? arguments : null;
(function (root) {
  'use strict';

  /** A seeded one-bar-pattern line of `bars` bars in A minor. */
  function line(E, bars, seed) {
    var rng = new E.Rng(seed), out = [], scale = [33, 36, 38, 40, 43, 45];
    for (var s = 0; s < bars * 16; s += rng.pick([1, 2, 2, 3, 4])) {
      out.push({ s: s, l: rng.pick([1, 2, 3]), m: s % 16 === 0 ? 33 : rng.pick(scale), v: Math.round((0.3 + 0.7 * rng.next()) * 100) / 100 });
    }
    return out;
  }

  /** Clips of `files` seeded files, two parts each, with kicks on the quarters of the first. */
  function clips(E, files, seed) {
    var out = [];
    for (var f = 0; f < files; f++) {
      for (var p = 0; p < 2; p++) {
        out.push({ notes: line(E, 4, seed + f * 7 + p), bars: 4, kick: p === 0 ? [0, 4, 8, 12] : [], family: 'f' + f, genre: f % 2 ? 'house' : 'disco' });
      }
    }
    return out;
  }

  function learnDigest(E) {
    var h = E.hashSeed(), items = 0;
    function add(x) { h = E.hashSeed(h, JSON.stringify(x)); items++; }
    var profile = E.learnProfile(clips(E, 12, 500), { id: 'p1', name: 'Digest', now: 1700000000000 });
    add(profile);
    add(E.learnProfile(clips(E, 3, 900), { name: 'Small', now: 1 }).validation);
    var user = line(E, 4, 77);
    add(E.learnedLL(profile, user, 4));
    var events = [];
    var actions = ['more_like', 'too_busy', 'kept', 'more_space', 'too_similar', 'great_ending', 'exported'];
    for (var i = 0; i < actions.length; i++) {
      var ln = line(E, 4, 300 + i);
      events.push({ t: 1000 + i, action: actions[i], style: E.STYLE_IDS[i % E.STYLE_IDS.length], idiom: null, role: 'groove', twin: i % 2 === 0, sim: 0.4 + i * 0.05, f: E.variationFeatures(ln, user, 4) });
    }
    var taste = E.tasteFrom(events);
    add(taste);
    add(E.tasteSummary(taste));
    var learn = { profile: profile, strength: 0.5 };
    for (var st = 0; st < E.STYLE_IDS.length; st++) {
      var r = E.generateOne(user, { bars: 4, amount: 0.6, learn: learn, taste: taste }, E.STYLE_IDS[st], E.hashSeed('learn', st));
      add([r.notes, r.score, r.why]);
    }
    var g = E.generate(user, { bars: 4, amount: 0.5, style: 'rhythmic', count: 4, baseSeed: 9, learn: learn, taste: taste, ranking: 'composer' });
    add(g.variations.map(function (v) { return [v.notes, v.score]; }));
    var ideas = E.ideaCards(user, { bars: 4, count: 4, baseSeed: 11, ideaPick: 'v2', taste: taste, learn: learn });
    add(ideas.variations.map(function (v) { return [v.notes, v.score]; }));
    return { hash: (h >>> 0).toString(16), items: items };
  }

  root.TarnwellLearnDigest = learnDigest;
  if (typeof module === 'object' && module && module.exports) module.exports = learnDigest;
  else if (TW_LEARN_ARGS && typeof load === 'function' && typeof print === 'function') {
    load(TW_LEARN_ARGS[0]);
    print(JSON.stringify(learnDigest(root.TarnwellEngine)));
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
