// prevsaida-server's configuration file.

#include "server/ConfigFile.h"

#include "db/DbUrl.h"
#include "server/ServeOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace ps::server {

// Turns a "key = value" file into the arguments the command line would have carried, after
// checking who may write to it. The file is opened, then its own permissions and those of the
// folders up to the root are checked before a line is read. Each line is split, its key looked up
// and checked for repeats, and its value lands in database or serveArgs. The first refusal ends
// the reading: the caller gets nothing, not a partial result, with the reason in *error when error
// is not null.
std::optional<TConfigArgs> ReadConfigFile(const QString& file, QString* error) {
  const QString shown = QDir::toNativeSeparators(file);
  auto fail = [&](const QString& why) -> std::optional<TConfigArgs> {
    if (error) *error = QStringLiteral("Arquivo de configuração %1: %2").arg(shown, why);
    return std::nullopt;
  };
  QFile in(file);
  // isFile goes first, so a folder, or a FIFO whose open could block, is refused without being
  // opened.
  if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly | QIODevice::Text))
    return fail(QStringLiteral("não foi possível lê-lo."));
  if (in.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))
    return fail(
        QStringLiteral("outros usuários podem alterá-lo; tire a permissão de escrita "
                       "do grupo e dos demais (chmod go-w)."));
  // A folder others may write to lets them put another file in its place; one with the
  // sticky bit (as /tmp) lets nobody replace a file that is not theirs.
  for (QDir dir = QFileInfo(file).absoluteDir();;) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(dir.absolutePath());
    // Mode 0775 is refused; 0755 passes, and so does 1777, which has the sticky bit.
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) &&
        !(st.st_mode & S_ISVTX))
      return fail(QStringLiteral("a pasta %1 pode ser alterada por outros usuários, que poriam "
                                 "outro arquivo no lugar deste; tire a permissão de escrita do "
                                 "grupo e dos demais (chmod go-w).")
                      .arg(QDir::toNativeSeparators(dir.absolutePath())));
    if (dir.isRoot() || !dir.cdUp()) break;
  }

  TConfigArgs out;
  QSet<QString> seen;
  int lineNo = 0;
  while (!in.atEnd()) {
    ++lineNo;
    const QByteArray raw = in.readLine();
    if (raw.contains('\0'))
      return fail(QStringLiteral("linha %1: caractere NUL; o arquivo deve ser texto.").arg(lineNo));
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    auto lineFail = [&](const QString& why) {
      // why goes in last, so a "%1" inside it, copied from a key in the file, is not taken for a
      // placeholder.
      return fail(QStringLiteral("linha %1: %2").arg(lineNo).arg(why));
    };
    // The first '=' splits the line, so a value may hold more of them: "a = b=c" gives key a and
    // value b=c.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) return lineFail(QStringLiteral("espera-se \"chave = valor\"."));
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    const TServeOption* option = FindServeOption(key);
    if (key != QLatin1String("database") && !option)
      return lineFail(QStringLiteral("chave desconhecida \"%1\".").arg(key));
    if (seen.contains(key)) return lineFail(QStringLiteral("\"%1\" repetida.").arg(key));
    seen.insert(key);
    if (value.isEmpty()) return lineFail(QStringLiteral("\"%1\" sem valor.").arg(key));

    if (key == QLatin1String("database")) {
      QString why;
      const auto url = ParseDbUrl(value, &why);
      if (!url) return lineFail(why);
      if (!url->password.isEmpty())
        return lineFail(
            QStringLiteral("a senha do banco não pode ficar neste arquivo; "
                           "ponha-a no arquivo indicado por PGPASSFILE."));
      out.database = value;
    } else if (!option->value) {
      // A flag has no value on the command line: "quiet = yes" adds "--quiet" alone, and no adds
      // nothing.
      const QString v = value.toLower();
      if (v == QLatin1String("yes") || v == QLatin1String("sim") || v == QLatin1String("true"))
        out.serveArgs << QStringLiteral("--") + key;
      else if (v != QLatin1String("no") && v != QLatin1String("não") && v != QLatin1String("false"))
        return lineFail(QStringLiteral("\"%1\" espera yes ou no.").arg(key));
    } else {
      // Key and value go as two arguments, so a value with spaces stays whole.
      out.serveArgs << QStringLiteral("--") + key << value;
    }
  }
  return out;
}

}  // namespace ps::server
