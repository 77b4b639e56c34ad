#pragma once

#include "app/DesktopAppearance.h"

#include <QPalette>

// The palette of the app's windows and menus for what the desktop asks: the desktop's own
// palette where it already fits the colour scheme (answered as a palette that sets no colour),
// else a light or a dark one; in high contrast, a black-on-white or white-on-black one.
QPalette appearancePalette(const QPalette &desktop, DesktopAppearance::ColorScheme scheme,
                           bool highContrast);

// Keeps the application's palette in step with appearance from now on.
void followDesktopAppearance(DesktopAppearance *appearance);
