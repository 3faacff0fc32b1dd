// ---- saving one Knowledge document: the revision read, conflicts merged, one save in flight ----

const LIB_SAVE_WAIT_MS = 400;
const LIB_MAX_CONFLICTS = 7;
const LIB_GAVE_UP = 'Couldn\u2019t save the library: other Tarnwell windows keep changing it. Try again in a moment.';

/**
 * The page's copy of one document and its save protocol. `io` gives send(msg), now(),
 * later(fn, ms) -> handle, cancel(handle), toast(text) and merged(key) (after a merge took
 * another window's records in). Every save names the revision it started from; a refused save
 * brings the stored document, which is merged in and saved again with its revision. A change
 * counts as unsaved until a save of it is acknowledged: a failed save leaves it unsaved, so
 * the next change, the next showing of the page or the window closing sends it again.
 */
function makeDocSync(key, io) {
  const st = { key, doc: emptyDoc(key), rev: 0, sigs: new Map(), timer: null, inFlight: false, again: false, conflicts: 0, loaded: false, unsaved: false };

  function remember() { st.sigs = docSigs(key, st.doc); }

  function send(extra) {
    stampDoc(key, st.doc, st.sigs, io.now());
    remember();
    st.inFlight = true;
    st.unsaved = false;
    io.send(Object.assign({ type: 'librarySave', key, data: saveForm(key, st.doc), baseRev: st.rev }, extra || {}));
  }

  /** The wait ended: save now, or once more after the save in flight. */
  function flush() {
    if (st.timer !== null) { io.cancel(st.timer); st.timer = null; }
    if (st.inFlight) { st.again = true; return; }
    st.conflicts = 0;
    send();
  }

  /** Takes the stored document into the page's copy; true when the merge must be saved. */
  function mergeIn(stored) {
    const m = mergeDocs(key, st.doc, stored);
    st.doc = m.doc;
    st.rev = revOf(stored);
    return m.differs;
  }

  return {
    state: st,
    get doc() { return st.doc; },
    get rev() { return st.rev; },
    /** A save is waiting, on its way, or refused and owed. */
    pending() { return st.timer !== null || st.inFlight || st.unsaved; },
    /** The first document read: taken as it is, with the revision it has (0 when none is stored). */
    take(stored) {
      const d = docFrom(key, stored);
      if (!d) return false;
      st.doc = d;
      st.rev = revOf(stored);
      st.loaded = true;
      remember();
      return true;
    },
    /** A later read of the stored document (the page shown again). */
    reload(stored) {
      if (!docFrom(key, stored)) return;
      if (!st.loaded) { this.take(stored); return; }
      // A save on its way carries the page's changes; the stored revision is its base.
      if (st.timer !== null || st.inFlight) { mergeIn(stored); return; }
      stampDoc(key, st.doc, st.sigs, io.now());
      const differs = mergeIn(stored);
      remember();
      if (differs || st.unsaved) flush();
    },
    /** A change of the copy: saved once changes have paused for 400 ms. */
    change() {
      st.unsaved = true;
      if (st.timer !== null) io.cancel(st.timer);
      st.timer = io.later(() => { st.timer = null; flush(); }, LIB_SAVE_WAIT_MS);
    },
    /** Saves without waiting (a save in flight goes first). */
    saveNow: flush,
    /**
     * The window is closing: what is not saved goes now. With a save in flight it goes right
     * behind it, chained: based on the revision that save makes, when it makes one.
     */
    saveBeforeClosing() {
      if (st.timer !== null) { io.cancel(st.timer); st.timer = null; }
      if (!st.unsaved) return;
      st.again = false;
      if (st.inFlight) send({ chain: true });
      else send();
    },
    onSaved(rev) {
      if (Number.isInteger(rev)) st.rev = rev;
      st.inFlight = false;
      st.conflicts = 0;
      if (st.again) { st.again = false; flush(); }
    },
    onConflict(stored) {
      if (!st.inFlight) return;
      st.conflicts++;
      const differs = mergeIn(stored);
      remember();
      io.merged(key);
      if (st.conflicts >= LIB_MAX_CONFLICTS) {
        st.inFlight = false;
        st.again = false;
        st.unsaved = true;
        io.toast(LIB_GAVE_UP);
        return;
      }
      if (differs) {
        io.send({ type: 'librarySave', key, data: saveForm(key, st.doc), baseRev: st.rev });
        return;
      }
      // The stored document already holds everything: nothing more to send.
      st.inFlight = false;
      if (st.again) { st.again = false; flush(); }
    },
    onFailed() {
      st.inFlight = false;
      st.again = false;
      st.unsaved = true;
    },
  };
}
