// ---- the chord lane's segments: bars of chords to chips and back, the edge drag; plain functions over the engine's chord cuts ----

/** Below this a chord heard on the side chain is unsure. */
const UNSURE = 0.6;

/** A bar's chord as parts {at, root, q}, first at 0. */
function chordParts(c) {
  return c ? E.chordCuts(c).map(x => ({ at: x.at, root: x.chord.root, q: x.chord.q || '' })) : [];
}

/** A heard bar's confidence: the lower of its halves, 1 without one. */
function barConfidence(c) {
  if (!c) return 1;
  const a = typeof c.conf === 'number' ? c.conf : 1;
  const b = c.second && typeof c.second.conf === 'number' ? c.second.conf : 1;
  return Math.min(a, b);
}

/**
 * The lane's segments {s, e, root, q, bar, set}: each bar's set chord cut
 * into its parts, else the chord read from the bar. A set chord that goes on
 * over the bar line with the same root and quality stays one segment.
 */
function laneSegsOf(chords, read, bars) {
  const out = [];
  for (let b = 0; b < bars; b++) {
    const c = chords[b];
    const parts = c ? chordParts(c) : read[b] ? [{ at: 0, root: read[b].root, q: read[b].q || '' }] : [];
    for (const p of parts) {
      const prev = out[out.length - 1];
      if (c && p.at === 0 && prev && prev.set && prev.root === p.root && prev.q === p.q) continue;
      out.push({ s: b * 16 + p.at, root: p.root, q: p.q, bar: b, set: !!c });
    }
  }
  out.forEach((g, i) => { g.e = i + 1 < out.length ? out[i + 1].s : bars * 16; });
  return out;
}

function sameParts(a, b) {
  return a.length === b.length && a.every((p, i) => p.at === b[i].at && p.root === b[i].root && p.q === b[i].q);
}

/**
 * Writes segments {s, root, q} back into bars: a bar whose parts did not
 * change keeps its chord (and its confidence), a changed one becomes its
 * first part with a second half at step 8 or later parts. Returns the new
 * bars and the indices of the changed ones.
 */
function writeLane(list, chords, read, bars) {
  const bySteps = new Map();
  for (const g of list) bySteps.set(g.s, g);
  const segs = Array.from(bySteps.values()).sort((a, b) => a.s - b.s);
  const out = chords.slice(0, bars);
  while (out.length < bars) out.push(null);
  const changed = [];
  for (let b = 0; b < bars; b++) {
    const a = b * 16;
    let cover = null;
    for (const g of segs) if (g.s <= a) cover = g;
    const parts = [];
    if (cover) parts.push({ at: 0, root: cover.root, q: cover.q || '' });
    for (const g of segs) if (g.s > a && g.s < a + 16) parts.push({ at: g.s - a, root: g.root, q: g.q || '' });
    if (!parts.length) continue;
    const had = out[b] ? chordParts(out[b]) : read[b] ? [{ at: 0, root: read[b].root, q: read[b].q || '' }] : [];
    if (sameParts(parts, had)) continue;
    const c = { root: parts[0].root, q: parts[0].q };
    if (parts.length === 2 && parts[1].at === 8) c.second = { root: parts[1].root, q: parts[1].q };
    else if (parts.length > 1) c.parts = parts.slice(1);
    out[b] = c;
    changed.push(b);
  }
  return { chords: out, changed };
}

/**
 * Moves the right edge of segment i to the beat nearest `step`, between its
 * start + 4 and the next segment's end; at that end the next segment is
 * gone. Returns the new list ({s, root, q}) and the segment's length in steps.
 */
function dragEdgeTo(segs, i, step) {
  const g = segs[i], next = segs[i + 1];
  if (!next) return null;
  const edge = Math.max(g.s + 4, Math.min(next.e, g.s + Math.round((step - g.s) / 4) * 4));
  const list = segs.map(x => ({ s: x.s, root: x.root, q: x.q }));
  if (edge >= next.e) list.splice(i + 1, 1);
  else list[i + 1].s = edge;
  return { list, len: edge - g.s };
}

/** Splits: into beats, or in two on the beat nearest the middle. */
function splitSeg(segs, i, beats) {
  const g = segs[i];
  const cuts = beats ? [] : [g.s + Math.max(4, Math.round((g.e - g.s) / 8) * 4)];
  if (beats) for (let s = g.s + 4; s < g.e; s += 4) cuts.push(s);
  const list = segs.map(x => ({ s: x.s, root: x.root, q: x.q }));
  list.splice(i + 1, 0, ...cuts.filter(s => s < g.e).map(s => ({ s, root: g.root, q: g.q })));
  return list;
}

/** Joins segment i with the next: it plays on until the one after. */
function joinSeg(segs, i) {
  const list = segs.map(x => ({ s: x.s, root: x.root, q: x.q }));
  list.splice(i + 1, 1);
  return list;
}
