// Text helpers of the common services.

#include "common/StrUtils.h"

namespace ps {

bool EmptyString(const QString& text) {
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

QString Ajusta(const QString& text, int width) {
  QString t = text.trimmed();
  if (t.isEmpty() || t.size() >= width) return t;
  // Only '0' to '9' count as digits here, so a sign, point or letter leaves the code unpadded:
  // "-5" stays "-5" at any width.
  for (QChar c : t)
    if (c < u'0' || c > u'9') return t;
  return QString(width - t.size(), u'0') + t;
}

QString JoinKeyList(const QStringList& keys) {
  QStringList out;
  for (const QString& key : keys) {
    if (key.isEmpty()) continue;
    // front() and back() need a key with at least one character, which the empty-key test above
    // ensures.
    const bool quote =
        key.contains(u',') || key.contains(u'"') || key.front().isSpace() || key.back().isSpace();
    if (!quote) {
      out << key;
      continue;
    }
    QString q = key;
    // Inner quotes are doubled before the outer pair goes on, so A"B is written as "A""B" and
    // SplitKeyList can tell them from the closing quote.
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    out << u'"' + q + u'"';
  }
  return out.join(u',');
}

QStringList SplitKeyList(const QString& list) {
  QStringList keys;
  const qsizetype n = list.size();
  qsizetype i = 0;
  while (i < n) {
    QString key;
    if (list[i] == u'"') {
      ++i;
      while (i < n) {
        if (list[i] == u'"') {
          // Inside quotes, two quotes in a row stand for one; a single quote ends the quoted part.
          if (i + 1 < n && list[i + 1] == u'"') {
            key += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        key += list[i++];
      }
      // Anything between the closing quote and the next comma belongs to the key.
      while (i < n && list[i] != u',') key += list[i++];
    } else {
      while (i < n && list[i] != u',') key += list[i++];
    }
    // After the last key this steps past the end, which the loop test i < n tolerates.
    ++i;  // the comma
    if (!key.isEmpty()) keys << key;
  }
  return keys;
}

}  // namespace ps
