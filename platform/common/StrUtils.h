#pragma once
// Text helpers of the common services.

#include <QString>

namespace ps {

// True when text is empty or made only of blanks (spaces, tabs, line breaks).
bool EmptyString(const QString& text);

// Normalises a code to width characters: the text is trimmed; a code made only of digits
// and shorter than width is padded on the left with zeros ("1" -> "01"). Anything else
// (empty, not only digits, already width or longer) is returned trimmed, unchanged, and
// left for the look-up to refuse.
QString Ajusta(const QString& text, int width);

}  // namespace ps
