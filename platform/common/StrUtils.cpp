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
  for (QChar c : t)
    if (c < u'0' || c > u'9') return t;
  return QString(width - t.size(), u'0') + t;
}

}  // namespace ps
