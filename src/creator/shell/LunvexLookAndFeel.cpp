#include "creator/shell/LunvexLookAndFeel.h"

LunvexLookAndFeel::LunvexLookAndFeel() = default;
LunvexLookAndFeel::~LunvexLookAndFeel() = default;
