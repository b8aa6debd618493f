#pragma once
// Text helpers of the common services.

#include "common/psCommonExport.h"

#include <QString>
#include <QStringList>

namespace ps {

// True when text is empty or made only of blanks (spaces, tabs, line breaks).
PS_COMMON_EXPORT bool EmptyString(const QString& text);

// Normalises a code to width characters: the text is trimmed; a code made only of digits
// and shorter than width is padded on the left with zeros ("1" -> "01"). Anything else
// (empty, not only digits, already width or longer) is returned trimmed, unchanged, and
// left for the look-up to refuse.
PS_COMMON_EXPORT QString Ajusta(const QString& text, int width);

// The picked-key list of the list picker and of the report queries: keys joined by ",";
// a key holding a comma, a double quote or blanks at either end is written between double
// quotes with its quotes doubled ("001,\"A,B\",007"). SplitKeyList reads it back; an
// unclosed quote takes the rest of the text as the key. Empty keys are dropped.
PS_COMMON_EXPORT QString JoinKeyList(const QStringList& keys);
PS_COMMON_EXPORT QStringList SplitKeyList(const QString& list);

}  // namespace ps
