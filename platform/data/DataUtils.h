#pragma once
// Dataset helpers of the common services.

#include "data/TClientDataSet.h"
#include "data/psDataExport.h"

#include <QString>

namespace ps {

// The value DateSetText stores for unreadable date text: below zero, which is what the
// screens test ("date below zero" means "not a readable date").
constexpr double kUnreadableDate = -1.0;

// Stores typed date text into a date field (the set-text handler of the screens' date
// fields):
// - empty text, or text with nothing typed into the mask ("  /  /    ", "__/__/____",
//   "//"), clears the field;
// - a readable date ("dd/mm/yyyy", see ParseDateBR) stores that date (a date before
//   1899-12-30 is stored as it is, and is thus below zero too);
// - unreadable text ("31/02/2024", "12/05/", "abc") stores kUnreadableDate, and the field
//   keeps showing the text as typed (TField::KeepTypedText), so that the screens' check
//   "date below zero" refuses it with "'<text as typed>' não é uma data válida.".
// It never raises for the text itself; the field's own rules (read-only, not editing) still
// raise EDatabaseError. A text field gets the text as typed (SetText rules).
PS_DATA_EXPORT void DateSetText(TField& field, const QString& text);

}  // namespace ps
