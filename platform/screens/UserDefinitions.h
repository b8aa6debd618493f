#pragma once
// The clerk's own report definitions: variants of a layout, saved in the user's folder.

#include "screens/psScreensExport.h"

#include <QString>
#include <QStringList>

namespace ps {

// The clerk's own definition files of a report code: "<code>-*.json" in the user's reports
// folder, by name.
PS_SCREENS_EXPORT QStringList UserDefinitionFiles(const QString& code);

}  // namespace ps
