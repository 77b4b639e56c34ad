/*
 * Picks and applies the application palette for the desktop's colour scheme and contrast.
 * appearancePalette chooses between the desktop's own palette, answered as a default-constructed
 * QPalette, and four fixed palettes that makePalette builds from a Colours set.
 * followDesktopAppearance copies the desktop palette once and applies the choice again on every
 * changed signal of DesktopAppearance. That copy must be taken before the app first sets a
 * palette, or later comparisons would be against the app's own colours rather than the desktop's.
 */
#include "app/AppearancePalette.h"

#include <QGuiApplication>

namespace {

// The colours a palette is made from; the rest follow from them.
struct Colours
{
    QColor window;
    QColor text;
    QColor base;
    QColor alternateBase;
    QColor button;
    QColor highlight;
    QColor highlightedText;
    QColor link;
    QColor linkVisited;
    // Frames and separators.
    QColor mid;
    QColor light;
    QColor dark;
    QColor placeholder;
    QColor disabledText;
};

// All three colour groups get the same colours except that the disabled one takes disabledText for
// every text role and for the placeholder, the window colour for its base, and mid for its
// highlight, so disabled fields blend into the window.
QPalette makePalette(const Colours &c)
{
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.disabledText : c.text;
        palette.setColor(group, QPalette::Window, c.window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, disabled ? c.window : c.base);
        palette.setColor(group, QPalette::AlternateBase, c.alternateBase);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, c.button);
        palette.setColor(group, QPalette::ButtonText, text);
        // BrightText and both tooltip roles are the same in every group, disabled included.
        palette.setColor(group, QPalette::BrightText, c.highlightedText);
        palette.setColor(group, QPalette::Highlight, disabled ? c.mid : c.highlight);
        palette.setColor(group, QPalette::HighlightedText, c.highlightedText);
        palette.setColor(group, QPalette::Link, c.link);
        palette.setColor(group, QPalette::LinkVisited, c.linkVisited);
        palette.setColor(group, QPalette::Light, c.light);
        palette.setColor(group, QPalette::Midlight, c.light);
        palette.setColor(group, QPalette::Mid, c.mid);
        palette.setColor(group, QPalette::Dark, c.dark);
        palette.setColor(group, QPalette::Shadow, c.dark);
        palette.setColor(group, QPalette::ToolTipBase, c.base);
        palette.setColor(group, QPalette::ToolTipText, c.text);
        palette.setColor(group, QPalette::PlaceholderText,
                         disabled ? c.disabledText : c.placeholder);
    }
    return palette;
}

QPalette lightPalette()
{
    // The fourteen colours go in the order of the Colours fields, window first and disabledText
    // last.
    return makePalette({"#efefef", "#000000", "#ffffff", "#f7f7f7", "#efefef", "#1f67b1", "#ffffff",
                        "#0b57d0", "#7b1fa2", "#b8b8b8", "#ffffff", "#9f9f9f", "#6b6b6b",
                        "#767676"});
}

QPalette darkPalette()
{
    return makePalette({"#2a2e32", "#fcfcfc", "#1b1e20", "#232629", "#31363b", "#2a6cb0", "#fcfcfc",
                        "#6cb6ff", "#d2a8ff", "#61666b", "#474d54", "#16191b", "#a0a4a8",
                        "#7f8589"});
}

QPalette highContrastLightPalette()
{
    return makePalette({"#ffffff", "#000000", "#ffffff", "#f0f0f0", "#ffffff", "#00007a", "#ffffff",
                        "#00007a", "#5c005c", "#000000", "#ffffff", "#000000", "#3d3d3d",
                        "#5a5a5a"});
}

QPalette highContrastDarkPalette()
{
    return makePalette({"#000000", "#ffffff", "#1e1e1e", "#141414", "#2b2b2b", "#ffd700", "#000000",
                        "#ffff00", "#ff9cff", "#ffffff", "#ffffff", "#ffffff", "#d0d0d0",
                        "#a6a6a6"});
}

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

} // namespace

QPalette appearancePalette(const QPalette &desktop, DesktopAppearance::ColorScheme scheme,
                           bool highContrast)
{
    using Scheme = DesktopAppearance::ColorScheme;
    // With no preference, the desktop palette decides dark or light, so high contrast still
    // follows the desktop's own scheme.
    const bool dark = scheme == Scheme::Dark || (scheme == Scheme::NoPreference && isDark(desktop));
    if (highContrast)
        return dark ? highContrastDarkPalette() : highContrastLightPalette();
    // Scheme Dark on a desktop whose window is already dark gives dark == isDark(desktop) and the
    // empty palette, keeping the desktop's colours. On a light desktop it returns the dark
    // palette. NoPreference never replaces the desktop palette outside high contrast.
    if (scheme == Scheme::NoPreference || dark == isDark(desktop))
        return QPalette();
    return dark ? darkPalette() : lightPalette();
}

void followDesktopAppearance(DesktopAppearance *appearance)
{
    // The desktop's own palette, before the app sets one of its own.
    const QPalette desktop = QGuiApplication::palette();
    // Only changed signals set a palette, so this must be connected before the appearance starts
    // reading. Using appearance as the context ends the connection when it is deleted.
    QObject::connect(appearance, &DesktopAppearance::changed, appearance, [appearance, desktop]() {
        QGuiApplication::setPalette(
            appearancePalette(desktop, appearance->colorScheme(), appearance->highContrast()));
    });
}
