#include "engine/Track.h"

// Stub: replaced by the clip effects' render step.
void Track::renderClipEffects (const Transport&, const clap_event_transport*) {}
