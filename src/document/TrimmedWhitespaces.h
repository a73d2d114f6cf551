#pragma once

#include <QString>

// The text without leading and trailing blanks: TAB, ZERO WIDTH SPACE and every space
// separator (Unicode category Zs, which holds the ordinary and the no-break space). Line breaks
// and other control characters are kept, and nothing between the first and last kept character
// is touched. A text of blanks only gives the empty string.
QString trimmedWhitespaces(const QString &text);
