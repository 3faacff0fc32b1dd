#pragma once

namespace vt
{
/** The voice's parameters for one block, in their own units (after the depth macro). */
struct VoiceParams
{
    float tilt = 0.0f, sub = 0.15f, drive = 0.15f, pick = 0.2f, cut = 16.0f, res = 0.9f,
          env = 0.3f, fdec = 0.25f, atk = 0.004f, dec = 0.25f, sus = 0.65f, rel = 0.05f,
          glide = 0.07f, velb = 0.4f, vol = 0.8f, detune = 0.0f, mids = 0.0f, phone = 0.0f;
};

/** The "depth" macro: one knob that leans brightness, level and pick together. */
VoiceParams applyDepth (VoiceParams p, float depth) noexcept;
} // namespace vt
