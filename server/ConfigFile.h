#pragma once
// prevsaida-server options read from a file, so a service unit can stay one short line:
//
//   # /etc/prevsaida/prevsaida-server.conf
//   database = sqlite:/var/lib/prevsaida/prevsaida.db
//   listen = 127.0.0.1:8213
//   quiet = no
//
// One "key = value" per line; blank lines and lines starting with '#' are skipped. The keys
// are the long options without their dashes. The file's options come before the command
// line's, so an option given on the command line wins.

#include "server/psServerExport.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ps::server {

struct TConfigArgs {
  QString database;       // empty when the file has none
  QStringList serveArgs;  // "--listen", "127.0.0.1:8213", "--quiet", ...
};

// Reads file. Refuses (nothing returned, *error set to a Portuguese message naming the file
// and the line) an unreadable file, a file others may write to, a line that is not
// "key = value", an unknown or repeated key, an empty value, a bad yes/no and a database
// address that carries a password: the password belongs in PGPASSFILE, readable only by the
// service's user.
PS_SERVER_EXPORT std::optional<TConfigArgs> ReadConfigFile(const QString& file, QString* error);

}  // namespace ps::server
