#pragma once
// Settings of the desktop host. Each one comes from the command line, else from its
// environment variable, else from the settings file, else from its default:
//
//   option            variable              settings file key   default
//   --server HOST     PREVSAIDA_SERVER      server/host         127.0.0.1
//   --port N          PREVSAIDA_PORT        server/port         8213
//   --ca-file FILE    PREVSAIDA_CA_FILE     server/ca-file      (empty: the system's CAs)
//   --database URL    PREVSAIDA_DATABASE    database/url        sqlite:<data dir>/prevsaida.db
//   --operator NAME   PREVSAIDA_OPERATOR    login/operator      (empty: typed at the login)
//   --module PATH     PREVSAIDA_MODULE      module/path         (1)
//   --settings FILE   PREVSAIDA_SETTINGS                        <config
//   dir>/prevsaida/prevsaida-host.ini
//
// (1) <prefix>/lib/<triplet>/prevsaida/libtsr01300.so, found from the program's folder
// <prefix>/bin.
// <data dir> is $XDG_DATA_HOME/prevsaida (~/.local/share/prevsaida); the user's own report
// definitions (variants of the layouts of the server's, saved under a new title or edited)
// go to <data dir>/reports. A PostgreSQL address
// should leave the password out and let libpq take it from ~/.pgpass. Passwords are never
// taken from a setting: they are typed at the login, or read from standard input with
// --password-stdin.
//
// The server is a host name or address, or an address with its scheme: http://HOST[:N] or
// https://HOST[:N]. https means TLS, with the server's certificate and name always
// verified against the system's certificate authorities, or against the certificates of
// the CA file when one is given (a private CA, or the server's own self-signed
// certificate). A port in the address takes the place of the port setting.

#include "host/psHostExport.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace ps::host {

struct PS_HOST_EXPORT THostSettings {
  QString serverHost;
  int serverPort = 0;
  bool serverTls = false;  // https://
  QString caFile;
  QString databaseUrl;
  QString operatorName;
  QString modulePath;
  QString userReportsDir;  // the user's own report definitions
  QString settingsFile;

  bool passwordStdin = false;  // --password-stdin
  QString screenshotFile;      // --screenshot FILE.png: render the main window and exit
  QStringList openScreens;     // --open prevsaida|relatorio (repeatable), after the login
  QString scopeCompany;        // --company CC and --month MM/AAAA: typed into the header of
  QString scopeMonth;          // the maintenance screen opened by --open prevsaida
  QString view;                // --view fornecedor|data: the view of that screen shown last
  bool chart = false;          // --chart: that screen's outflow chart opened at the end
  QString reportCode;          // --report CODE --from DD/MM/AAAA --to DD/MM/AAAA
  QString reportFrom;          // [--suppliers CODE,...] --pdf FILE: the report to a PDF file
  QString reportTo;
  QString reportSuppliers;
  QString reportPdf;
  QString reportXlsx;  // or --xlsx FILE / --csv FILE: the printed rows to a
  QString reportCsv;   // spreadsheet file (replaced when it exists)
  QString importFile;  // --import FILE --company CC --month MM/AAAA [--replace]: the month's
  bool importReplace = false;  // entries from a spreadsheet, as "Importar planilha..." does
  QString exportFile;  // --export FILE.xlsx|FILE.csv --company CC --month MM/AAAA: the month
                       // to a spreadsheet, as the screen's export does (replaced when it exists)
  bool help = false;
  bool version = false;  // --version
};

// Resolves every setting. On a bad option or value returns nothing and sets *error to a
// Portuguese message. programDir is the directory of the running program.
PS_HOST_EXPORT std::optional<THostSettings> ResolveSettings(const QStringList& arguments,
                                                            const QProcessEnvironment& environment,
                                                            const QString& programDir,
                                                            QString* error);

PS_HOST_EXPORT QString HostUsage();

// Where the shipped report definitions are when no setting says otherwise.

}  // namespace ps::host
