#pragma once
// The desktop host as a program of the desktop: Qt's own messages (its plugins' and the
// platform's warnings, the database drivers' texts) go to a log file for support and never
// to the clerk's terminal, and the application carries its name, version, icon and desktop
// file name.

#include "host/psHostExport.h"

#include <QProcessEnvironment>
#include <QString>

namespace ps::host {

// $XDG_STATE_HOME/prevsaida/prevsaida-host.log (~/.local/state/prevsaida/...).
PS_HOST_EXPORT QString HostLogFile(const QProcessEnvironment& environment);

// Sends every Qt message, from here on, to file (created with its folder, kept to about a
// megabyte: a longer one is renamed to file.1 first). False, and Qt's messages stay on the
// error output, when the file cannot be written.
PS_HOST_EXPORT bool InstallHostLog(const QString& file);

// Name, version, desktop file name ("prevsaida-host", the installed desktop entry) and the
// window icon of the application.
PS_HOST_EXPORT void SetUpHostApplication(const QString& version);

}  // namespace ps::host
