  Object.assign(TarnwellEngine, {
    SCALES, SCALE_NAMES, PC, LO, HI, STYLES, STYLE_IDS, MB_BARS, GENRES, IDIOMS, PRIOR, BASELINE: PRIOR,
    hashSeed, Rng,
    detectKey, detectKeyFull, keyFromChroma, songKeyFromChords, inferChords, parseChords, chordsFromNotes, chordsFromChroma,
    chordsOnBeats, songCycle, chordFromWeights, chordScore, chordName, diatonicChords, makeChord, triadOn, chordCuts, chordIn,
    chordAtStep, chordsOutside, snapToKey, noteName,
    SECTIONS, IDEA_ROLES, HUMAN_FEEL, HF_GAIN, HF_LOW,
    makeContext, generate, generateOne, repair, score, lineSim, musicalParts, character, corpusLL, kickMask, motifScore, spaceScore,
    kickOverlap, grooveFit, composePhrase, drumGroove, grooveSnap, humanFit, humanStats,
    kickPocket: pocketTidy, splitChange: pushes, styleMove: styleFn,
    ideaCards, hookWrite, hookRate, describeIdea,
    IMPLICIT, clipsFromMidi, bassCandidates, clipFingerprint, learnProfile, learnedLL, variationFeatures, tasteFrom, tasteSummary,
    tasteBonus, ideaTasteBonus, studyTerm, learnedNudge,
  });
