// A filled Learn page for the tests that look at it whole: library items, a studied
// profile, feedback, and a file selected through the page's own table.
'use strict';

/** Library items with two parts and two tracks each; `extra(i)` overrides fields of item i. */
function items(n, extra) {
  return Array.from({ length: n }, (_, i) => Object.assign({
    id: 'h' + i, name: 'line ' + i + '.mid', path: '/home/u/Music/packs/house/line ' + i + '.mid', added: i, genre: i % 2 ? 'house' : '',
    rights: 'owned', excluded: false, status: 'ok', reason: '', trackKey: '0:1', trackOptions: [{ key: '0:1', label: 'Bass' }, { key: '1:2', label: 'Keys' }],
    clips: [{ part: 'A', bars: 4, notes: [{ s: 0, l: 1, m: 33, v: 0.8 }, { s: 2 + (i % 14), l: 1, m: 33 + (i % 24), v: 0.8 }], kick: [0, 4, 8, 12] },
      { part: 'B', bars: 4, notes: [{ s: 0, l: 2, m: 36, v: 0.8 }], kick: [0, 8] }],
    bars: 8, notes: 3, kick: true, mod: i
  }, extra ? extra(i) : {}));
}

/** The same library with item 2 to review: a long folder name with no space, its reason, two tracks. */
function withReview(n) {
  const long = '/home/u/Music/' + 'AVeryLongFolderNameWithoutAnySpaces'.repeat(3) + '/bass take 12 (final, really final).mid';
  return items(n, i => (i === 2 ? { status: 'review', path: long, name: 'bass take 12 (final, really final).mid',
    reason: 'Two tracks could be the bass: pick one and press Use this track.' } : {}));
}

/** Opens the Learn page through its tab, with the empty documents the plug-in answers for a new user. */
async function openLearn(env) {
  await env.page.click('.tab[data-page="learn"]');
  await env.bridge.waitSent('libraryLoad', 1);
  await env.bridge.native({ type: 'libraryLoaded', folder: '/k', library: { items: [], _rev: 3 }, profiles: { list: [] }, feedback: { events: [] } });
  await env.page.waitForFunction(() => LEARN.V.loaded);
}

/** Fills the Learn page: a library, a studied profile with an active revision, feedback, and `sel` selected. */
async function fillLearn(env, library, sel, draft) {
  const profiles = await env.page.evaluate(([list, withDraft]) => {
    const clips = list.map(x => Object.assign({ family: x.id }, x.clips[0]));
    const rev = Object.assign(E.learnProfile(clips, { id: 'pA', name: 'Studied', now: 1 }), { rev: 1 });
    return { list: [{ id: 'pA', name: 'Studied', genres: ['house'], rightsMode: 'commercial', revs: [rev, Object.assign({}, rev, { rev: 2 })],
      draft: withDraft ? Object.assign({}, rev, { rev: 3 }) : null, created: 1, mod: 1 }], lastUsed: null, _rev: 4 };
  }, [library, !!draft]);
  await env.bridge.native({ type: 'libraryLoaded', library: { items: library, _rev: 3 }, profiles,
    feedback: { events: [{ t: 1, action: 'like', style: 'catchy' }, { t: 2, action: 'busy', style: 'groove' }], implicit: true } });
  await env.page.waitForFunction(() => LEARN.V.loaded);
  await env.page.click('#lpTable .lp-tr[data-id="' + sel + '"]');
}

module.exports = { items, withReview, openLearn, fillLearn };
