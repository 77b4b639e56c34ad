#pragma once

#include <QString>

// Writes one line, "stowy: " followed by message, to standard error. This is the only log the
// app has; callers never pass tokens, codes or keys.
void stowyLog(const QString &message);
