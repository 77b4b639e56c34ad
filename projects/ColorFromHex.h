#pragma once

#include <QColor>
#include <QString>

// The colour of a project's colour text: "#RRGGBB", with any number of '#' around six
// characters read as a hexadecimal number. Text that is not six characters, or starts with no
// hex digit, gives the accent colour (the palette's highlight).
QColor colorFromHex(const QString &text);
