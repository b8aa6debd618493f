#pragma once
// A keyed message list: lines "key|text"; every message a screen shows comes
// from its list.

#include "common/Dialogs.h"
#include "common/psCommonExport.h"

#include <QString>
#include <QStringList>

namespace ps {

class PS_COMMON_EXPORT TMessages {
 public:
  explicit TMessages(QString name = {}, QStringList lines = {})
      : Name(std::move(name)), Lines(std::move(lines)) {}

  QString Name;       // component name, such as "msgPadrao"
  QStringList Lines;  // "key|text"; the text is everything after the first '|'

  // Text of key. Keys match without regard to letter case and to blanks around them; the
  // first matching line wins. A key missing from the list gives the key itself, so no error
  // box is ever empty.
  QString Msg(const QString& key) const;
  // True when the list holds key.
  bool HasKey(const QString& key) const;
  // Shows Msg(key) through Dialogs().MessageDlg and returns the modal result (mrYes = 6).
  int ShowMsg(const QString& key, TMsgDlgType type, TMsgDlgButtons buttons,
              int helpContext = 0) const;

 private:
  const QString* Find(const QString& key, QString& text) const;
};

}  // namespace ps
