#pragma once
// The options of "serve": one table gives the command line's flags, the configuration file's
// keys, the help's usage line and how each value is checked and applied.

#include "server/HttpServer.h"
#include "server/psServerExport.h"

#include <QString>
#include <QStringList>

#include <span>

namespace ps::server {

// What serve's options set: the server's configuration and the serve command's own two.
struct TServeSettings {
  TServerConfig server;
  bool quiet = false;           // --quiet: no line per call
  bool allowPlainHttp = false;  // --allow-plain-http: clear text off the local machine
};

struct TServeOption {
  const char* name;   // the flag without its dashes; the configuration file's key
  const char* value;  // what its value is, as the help names it; nullptr for a yes/no switch
  // Sets settings from value (nothing for a switch, which is on); a Portuguese message when
  // the value is refused, else empty.
  QString (*apply)(TServeSettings& settings, const QString& value);
};

PS_SERVER_EXPORT std::span<const TServeOption> ServeOptions();
PS_SERVER_EXPORT const TServeOption* FindServeOption(const QString& name);

// Reads serve's arguments into settings, a later option over an earlier one; the message of
// the first one refused (or unknown), else empty.
PS_SERVER_EXPORT QString ParseServeArguments(const QStringList& args, TServeSettings& settings);

// The help's usage of serve: start ("  serve"), then "[--listen MÁQUINA:PORTA] [--threads N]
// ...", in lines of at most width, the next ones indent blanks in.
PS_SERVER_EXPORT QString ServeUsage(const QString& start, int indent, int width);

// The keys of the configuration file for the help: "database, listen, ..., e as chaves
// allow-plain-http e quiet = yes|no".
PS_SERVER_EXPORT QString ConfigKeysText();

}  // namespace ps::server
