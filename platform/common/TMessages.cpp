// A keyed message list.

#include "common/TMessages.h"

namespace ps {

const QString* TMessages::Find(const QString& key, QString& text) const {
  const QString k = key.trimmed();
  for (const QString& line : Lines) {
    int bar = line.indexOf(u'|');
    // A line without a bar has no key and can never match.
    if (bar < 0) continue;
    if (QStringView(line).left(bar).trimmed().compare(k, Qt::CaseInsensitive) == 0) {
      // Only the first bar separates, so "a|b|c" gives the text "b|c" for key a.
      text = line.mid(bar + 1);
      while (text.endsWith(u'\r') || text.endsWith(u'\n')) text.chop(1);
      // Points into Lines, so it holds only while the list is unchanged; the callers use it just
      // as a found flag.
      return &line;
    }
  }
  return nullptr;
}

QString TMessages::Msg(const QString& key) const {
  QString text;
  if (Find(key, text)) return text;
  return key;
}

bool TMessages::HasKey(const QString& key) const {
  QString text;
  return Find(key, text) != nullptr;
}

int TMessages::ShowMsg(const QString& key, TMsgDlgType type, TMsgDlgButtons buttons,
                       int helpContext) const {
  return Dialogs().MessageDlg(Msg(key), type, buttons, helpContext);
}

}  // namespace ps
