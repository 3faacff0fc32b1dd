// The stand-in for JUCE's page-side glue, injected before the page's scripts.
// It behaves like JUCE 8.0.6's check_native_interop.js (messages leave as
// JSON text, native events arrive as JSON text and are parsed, and
// removeEventListener passes the wrong token so nothing is ever removed),
// records every emitted event, and lets a test inject native messages.
'use strict';

/** Page-side source of the stand-in; `sink` names a page function that takes each sent text, if any. */
function standInSource(sink) {
  return `(() => {
  const sent = [];
  const sink = ${JSON.stringify(sink || '')};
  class ListenerList {
    constructor() { this.listeners = new Map(); this.listenerId = 0; }
    addListener(fn) { const id = this.listenerId++; this.listeners.set(id, fn); return id; }
    removeListener(id) { if (this.listeners.has(id)) this.listeners.delete(id); }
    callListeners(payload) { for (const [, fn] of this.listeners) fn(payload); }
  }
  class EventListenerList {
    constructor() { this.eventListeners = new Map(); }
    addEventListener(eventId, fn) {
      if (!this.eventListeners.has(eventId)) this.eventListeners.set(eventId, new ListenerList());
      return [eventId, this.eventListeners.get(eventId).addListener(fn)];
    }
    removeEventListener([eventId, id]) {
      if (this.eventListeners.has(eventId)) this.eventListeners.get(eventId).removeListener(id);
    }
    emitEvent(eventId, object) {
      if (this.eventListeners.has(eventId)) this.eventListeners.get(eventId).callListeners(object);
    }
    count(eventId) { return this.eventListeners.has(eventId) ? this.eventListeners.get(eventId).listeners.size : 0; }
  }
  class Backend {
    constructor() { this.listeners = new EventListenerList(); }
    addEventListener(eventId, fn) { return this.listeners.addEventListener(eventId, fn); }
    // As in JUCE 8.0.6: the token is passed apart, so the listener stays.
    removeEventListener([eventId, id]) { this.listeners.removeEventListener(eventId, id); }
    emitEvent(eventId, object) {
      window.__JUCE__.postMessage(JSON.stringify({ eventId: eventId, payload: object }));
    }
    emitByBackend(eventId, object) { this.listeners.emitEvent(eventId, JSON.parse(object)); }
  }
  window.__JUCE__ = {
    postMessage(text) {
      sent.push(JSON.parse(text));
      if (sink && typeof window[sink] === 'function') window[sink](text);
    },
    initialisationData: { __juce__platform: ['linux'], __juce__functions: [], __juce__registeredGlobalEventIds: [],
      __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [] }
  };
  window.__JUCE__.backend = new Backend();
  window.__tw = {
    sent,
    native(eventId, obj) { window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(obj)); },
    listenerCount(eventId) { return window.__JUCE__.backend.listeners.count(eventId); }
  };
})();`;
}

module.exports = { standInSource };
