// Edit masks: the tax-id masks, a stored value laid into a mask, Qt input masks.

#include "common/MaskUtils.h"

#include <QStringList>

#include <array>

namespace ps {

namespace {

// Reads a Delphi style edit mask into a list of literals and slots, then walks that list beside a
// text to lay a value into the mask, take the value back out of an editor's text, or write the
// mask in Qt's syntax. SplitMask cuts the string into its parts and ParseEditMask builds the
// items, so the mask syntax is understood in one place. A mask without items means "no mask" to
// the functions that walk it. State outlives a call only in FormatMaskText, which keeps parsed
// masks per thread.
bool IsSlotCode(QChar c) {
  switch (c.unicode()) {
    case '0':
    case '9':
    case '#':
    case 'L':
    case 'l':
    case 'A':
    case 'a':
    case 'C':
    case 'c':
      return true;
    default:
      return false;
  }
}

bool IsRequiredSlot(QChar c) {
  return c == u'0' || c == u'L' || c == u'A' || c == u'C';
}

QChar ApplyCase(QChar c, int caseMode) {
  if (caseMode > 0) return c.toUpper();
  if (caseMode < 0) return c.toLower();
  return c;
}

// Splits at unescaped ';'.
QStringList SplitMask(const QString& editMask) {
  QStringList parts;
  QString cur;
  for (int i = 0; i < editMask.size(); ++i) {
    QChar c = editMask[i];
    if (c == u'\\' && i + 1 < editMask.size()) {
      // The backslash stays in the part because ParseEditMask resolves the escape; without it "\;"
      // or "\0" would arrive there as a bare character.
      cur += c;
      cur += editMask[++i];
    } else if (c == u';' && parts.size() < 2) {
      parts << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts << cur;
  return parts;
}

}  // namespace

int TEditMask::SlotCount() const {
  int n = 0;
  for (const auto& it : items)
    if (it.kind == TMaskItem::Kind::Slot) ++n;
  return n;
}

TEditMask ParseEditMask(const QString& editMask) {
  TEditMask m;
  if (editMask.isEmpty()) return m;
  QStringList parts = SplitMask(editMask);
  m.mask = parts.value(0);
  if (parts.size() >= 2) m.saveLiterals = parts[1].trimmed() != QStringLiteral("0");
  // Not trimmed, unlike the flag before it, so a space can be chosen as the blank.
  if (parts.size() >= 3 && !parts[2].isEmpty()) m.blank = parts[2][0];
  int caseMode = 0;
  const QString& s = m.mask;
  for (int i = 0; i < s.size(); ++i) {
    QChar c = s[i];
    if (c == u'\\') {
      if (i + 1 < s.size()) m.items.push_back({TMaskItem::Kind::Literal, s[++i], false, 0});
      continue;
    }
    // Tested before the lone '>' and '<': otherwise "<>" would be read as lower then upper,
    // leaving upper case on.
    if (c == u'<' && i + 1 < s.size() && s[i + 1] == u'>') {
      caseMode = 0;
      ++i;
      continue;
    }
    if (c == u'>') {
      caseMode = 1;
      continue;
    }
    if (c == u'<') {
      caseMode = -1;
      continue;
    }
    if (c == u'!') continue;
    if (c == u'_') {
      m.items.push_back({TMaskItem::Kind::Literal, QChar(u' '), false, 0});
      continue;
    }
    if (IsSlotCode(c)) {
      // Each slot carries the case mode in force where it stands, so later walks over the items
      // need not follow the directives.
      m.items.push_back({TMaskItem::Kind::Slot, c, IsRequiredSlot(c), caseMode});
      continue;
    }
    m.items.push_back({TMaskItem::Kind::Literal, c, false, 0});
  }
  return m;
}

QString PictPess(const QString& kind) {
  QString k = kind.trimmed().toUpper();
  if (k == QStringLiteral("J")) return QStringLiteral("99.999.999/9999-99;0;_");
  if (k == QStringLiteral("F")) return QStringLiteral("999.999.999-99;0;_");
  return {};
}

QString FormatMaskText(const QString& editMask, const QString& value) {
  // A column shows every row through one of a few masks (a tax id's two kinds): the last ones
  // are kept analysed, per thread.
  struct TParsed {
    QString text;
    TEditMask mask;
  };
  thread_local std::array<TParsed, 4> parsed;
  thread_local size_t next = 0;
  const TParsed* found = nullptr;
  // A null text marks an entry not yet used; the test is needed because a null QString equals an
  // empty one.
  for (const TParsed& p : parsed)
    if (!p.text.isNull() && p.text == editMask) found = &p;
  if (!found) {
    // Entries are replaced in turn: a fifth distinct mask overwrites the first.
    TParsed& slot = parsed[next++ % parsed.size()];
    slot.text = editMask.isNull() ? QString(QLatin1String("")) : editMask;
    slot.mask = ParseEditMask(editMask);
    found = &slot;
  }
  const TEditMask& m = found->mask;
  if (m.empty()) return value;
  QString out;
  int vi = 0;
  const int n = value.size();
  for (const auto& it : m.items) {
    // Checked before the literal is written, so no separator trails a value that has run out: "12"
    // in "99.999" gives "12", and "123" gives "12.3".
    if (vi >= n) break;
    if (it.kind == TMaskItem::Kind::Literal) {
      out += it.ch;
      // The value's own literal is consumed, not doubled: "12.345" and "12345" both come out as
      // "12.345".
      if (value[vi] == it.ch) ++vi;
    } else {
      out += ApplyCase(value[vi++], it.caseMode);
    }
  }
  if (vi < n) out += value.mid(vi);
  return out;
}

QString MaskTextToValue(const QString& editMask, const QString& text) {
  TEditMask m = ParseEditMask(editMask);
  if (m.empty()) return text;
  QString out;
  int ti = 0;
  const int n = text.size();
  int lastFilled = 0;           // length of out up to the last typed character
  bool blankAfterLast = false;  // an unfilled placeholder follows the last typed character
  for (const auto& it : m.items) {
    if (ti >= n) break;
    QChar c = text[ti];
    if (it.kind == TMaskItem::Kind::Literal) {
      // A literal absent from the text consumes nothing, so the same character is tried against
      // the next slot.
      if (c == it.ch) ++ti;
      if (m.saveLiterals) out += it.ch;
    } else {
      ++ti;
      if (c == m.blank || c == u' ') {
        // A space holds the place of the unfilled slot, which keeps later characters in position
        // when literals are saved.
        out += u' ';
        blankAfterLast = true;
      } else {
        out += ApplyCase(c, it.caseMode);
        lastFilled = out.size();
        blankAfterLast = false;
      }
    }
  }
  if (ti < n) {
    out += text.mid(ti);
    lastFilled = out.size();
    blankAfterLast = false;
  }
  if (m.saveLiterals) {
    // Drop unfilled trailing placeholders but keep literals up to there.
    if (lastFilled == 0) return {};                // only literals and blanks: nothing typed
    // With "99/99/9999;1;_", "12/__/____" is cut back to "12". When the last slot is filled
    // nothing is cut, so a closing literal survives: "(12)" in "(99)" stays "(12)".
    if (blankAfterLast) out.truncate(lastFilled);  // partly typed: drop the unfilled tail
    return out;
  }
  out.remove(u' ');
  return out;
}

bool MaskTextIsBlank(const QString& editMask, const QString& text) {
  TEditMask m = ParseEditMask(editMask);
  if (m.empty()) return text.trimmed().isEmpty();
  QString lits;
  for (const auto& it : m.items)
    if (it.kind == TMaskItem::Kind::Literal) lits += it.ch;
  for (QChar c : text)
    if (!(c == m.blank || c.isSpace() || lits.contains(c))) return false;
  return true;
}

QString ToQtInputMask(const QString& editMask) {
  TEditMask m = ParseEditMask(editMask);
  if (m.empty()) return {};
  static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};");
  QString out;
  int caseMode = 0;
  for (const auto& it : m.items) {
    if (it.kind == TMaskItem::Kind::Literal) {
      // Qt would take such a literal for a mask character: a literal 0 must go out as "\0".
      if (qtMeta.contains(it.ch)) out += u'\\';
      out += it.ch;
      continue;
    }
    if (it.caseMode != caseMode) {
      // Written only where the mode changes, with '!' as Qt's sign for no conversion: ">LL<>99"
      // becomes ">AA!00;_".
      out += it.caseMode > 0 ? u'>' : (it.caseMode < 0 ? u'<' : u'!');
      caseMode = it.caseMode;
    }
    // The digits swap meaning: Delphi's '0' is a required digit and '9' an optional one, while in
    // Qt '9' is required and '0' optional.
    switch (it.ch.unicode()) {
      case '0':
        out += u'9';
        break;
      case '9':
        out += u'0';
        break;
      case '#':
        out += u'#';
        break;
      case 'L':
        out += u'A';
        break;
      case 'l':
        out += u'a';
        break;
      case 'A':
        out += u'N';
        break;
      case 'a':
        out += u'n';
        break;
      case 'C':
        out += u'X';
        break;
      default:
        out += u'x';
        break;
    }
  }
  out += u';';
  out += m.blank;
  return out;
}

}  // namespace ps
