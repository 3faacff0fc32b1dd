#pragma once

namespace vt
{
/** One note event as the voice plays it; `sample` is the offset in the current block. */
struct NoteEvent
{
    enum Kind : int { on = 0, off = 1 };
    Kind kind = on;
    int sample = 0;
    int note = 0;
    float velocity = 0.0f;
    bool slide = false;
};

/** Where a voice reports the notes it plays (the test harness records them). */
class NoteEventSink
{
public:
    virtual ~NoteEventSink() = default;
    virtual void noteEvent (const NoteEvent&) noexcept = 0;
};
} // namespace vt
