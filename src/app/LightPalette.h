#pragma once

#include <QPalette>

namespace tindrel {

// The application's fixed light colours: the interface stays light on every desktop theme.
QPalette lightPalette();

} // namespace tindrel
