#pragma once

#include <QString>
#include <QStringView>

// Names and reasons come from outside (file names, links, a server's words) and go to a
// terminal, or to a file or pipe that may end up on one. Characters a terminal acts on instead
// of showing (C0 and C1 controls, which start its escape sequences) and the marks that turn the
// direction of the text after them (so that "gpj.exe" shows as "exe.jpg") are written as
// escapes that show what they are. Everything else is kept as it is.

// For the lines people read: "\t", "\n" and "\r", "\x1b" for other C0 controls and DEL,
// "\u202e" for C1 controls, direction marks and the line and paragraph separators.
QString withVisibleControls(QStringView text);

// For JSON text: the same characters as JSON's "\u202e" escapes, which read back as the
// characters they stand for. JSON text holds these only within its strings.
QString jsonWithVisibleControls(QStringView json);
