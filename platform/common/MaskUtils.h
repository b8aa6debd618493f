#pragma once
// Edit masks: the tax-id masks, laying a stored value into a mask, and the
// translation to Qt input masks for the masked edits and grid cell editors.
//
// An edit mask is "mask;save-literals;blank", Delphi style:
// - mask characters: '0' digit required, '9' digit optional, '#' digit or sign optional,
//   'L' letter required, 'l' letter optional, 'A' letter or digit required, 'a' optional,
//   'C' any character required, 'c' optional; '>' upper case from here, '<' lower case,
//   "<>" no case change, '!' (trim leading blanks, accepted and ignored), '\x' the literal x,
//   '_' a literal blank; any other character is a literal (such as '.', '/', '-', ':').
// - save-literals: '0' when the stored value holds only the characters typed into the
//   placeholders ("12345678000190"), anything else (or absent) when the literals are stored
//   too ("31/12/2024").
// - blank: the character shown in an empty placeholder ('_' when absent).

#include "common/psCommonExport.h"

#include <QChar>
#include <QString>

#include <vector>

namespace ps {

struct PS_COMMON_EXPORT TMaskItem {
  enum class Kind { Literal, Slot };
  Kind kind = Kind::Literal;
  QChar ch;               // the literal, or the Delphi slot code ('0', '9', '#', 'L', ...)
  bool required = false;  // slots only
  int caseMode = 0;       // slots only: 0 none, 1 upper, -1 lower
};

struct PS_COMMON_EXPORT TEditMask {
  QString mask;  // the first part, as written
  bool saveLiterals = true;
  QChar blank = u'_';
  std::vector<TMaskItem> items;
  bool empty() const { return items.empty(); }
  int SlotCount() const;
};

// Parses "mask;save;blank" (a ';' inside the mask is written "\;"). Never throws.
PS_COMMON_EXPORT TEditMask ParseEditMask(const QString& editMask);

// Display mask of a tax id by kind of person: "J" (legal entity, CNPJ)
// "99.999.999/9999-99;0;_", "F" (natural person, CPF) "999.999.999-99;0;_" (letter case
// and blanks around the kind ignored); any other kind, the empty one included, gives the
// empty mask, which FormatMaskText shows as stored.
PS_COMMON_EXPORT QString PictPess(const QString& kind);

// Lays the stored characters of value into the placeholders of the mask, with the mask's
// literals between them: FormatMaskText(PictPess("J"), "12345678000190") is
// "12.345.678/0001-90". A value already holding the literals is laid the same way (each
// literal of the value that stands where the mask has that literal is taken as it). A
// shorter value stops after its last character ("123" -> "12.3"); the characters of a
// longer value that the mask has no room for are appended as they are; an empty mask
// gives the value unchanged. Case directives apply. Never throws.
PS_COMMON_EXPORT QString FormatMaskText(const QString& editMask, const QString& value);

// The value to store from the text of a masked editor (which shows the literals and the
// blank character): with save-literals '0' the literals are dropped; unfilled placeholders
// (blank character or space) are dropped at the end and kept as blanks inside when the
// literals are saved; with an empty mask the text is returned as is.
// MaskTextToValue(PictPess("F"), "123.456.789-01") is "12345678901".
PS_COMMON_EXPORT QString MaskTextToValue(const QString& editMask, const QString& text);

// True when the text of a masked editor has nothing typed into the placeholders.
PS_COMMON_EXPORT bool MaskTextIsBlank(const QString& editMask, const QString& text);

// The QLineEdit::setInputMask form of an edit mask: "99/99/9999;1;_" -> "00/00/0000;_",
// "99.999.999/9999-99;0;_" -> "00.000.000/0000-00;_", "!>LL" -> ">AA;_". Slots: 0->9, 9->0,
// #->#, L->A, l->a, A->N, a->n, C->X, c->x; literals that Qt would read as mask characters
// are escaped. An empty edit mask gives "" (no input mask).
PS_COMMON_EXPORT QString ToQtInputMask(const QString& editMask);

}  // namespace ps
