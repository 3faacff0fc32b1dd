// ---- the system the plug-in runs on, and the page's words that depend on it ----

/** "mac", "linux" or "windows", from "init"; the page speaks of a Mac until told otherwise. */
let PLATFORM = 'mac';

function onMac() { return PLATFORM === 'mac'; }

/** The words for the user's computer, its file browser and its command key. */
function systemWords() {
  return onMac()
    ? { thisComputer: 'this Mac', yourComputer: 'your Mac', system: 'macOS', fileBrowser: 'Finder', cmd: '\u2318', shiftCmd: '\u21E7\u2318' }
    : { thisComputer: 'this computer', yourComputer: 'this computer', system: 'the system', fileBrowser: 'the file browser', cmd: 'Ctrl+', shiftCmd: 'Shift+Ctrl+' };
}

/** The words on the page built before "init" named the platform. */
function platformTexts() {
  const w = systemWords();
  const undo = $('#bUndo'), redo = $('#bRedo');
  if (undo) undo.title = 'Undo (' + w.cmd + 'Z): takes back the last change: an edit, a Generate, a chord or Side Chain choice, a new line';
  if (redo) redo.title = 'Redo (' + w.shiftCmd + 'Z): puts back what Undo took away';
  later('renderLearnPlatform');
}
onWire('controls', platformTexts);

/** Takes the platform an "init" names, and rewrites the words already on the page. */
function setPlatform(name) {
  PLATFORM = name === 'linux' || name === 'windows' ? name : 'mac';
  platformTexts();
}
