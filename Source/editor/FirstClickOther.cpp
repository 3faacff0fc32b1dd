#include "editor/FirstClick.h"

#if ! defined(__APPLE__)
namespace tarnwell_firstclick
{
const char* note = "";

// WebKitGTK (and the other backends) take the first click themselves.
bool takeFirstClick (juce::Component*)
{
    return true;
}
} // namespace tarnwell_firstclick
#endif
