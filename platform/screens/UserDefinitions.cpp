// The clerk's own report definitions, found in the user's reports folder.

#include "screens/UserDefinitions.h"

#include "screens/TApplication.h"

#include <QDir>

namespace ps {

QStringList UserDefinitionFiles(const QString& code) {
  QStringList files;
  const QString user = Application().UserReportsDir;
  if (code.isEmpty() || user.isEmpty()) return files;
  QDir dir(user);
  for (const QString& name :
       dir.entryList({code + QStringLiteral("-*.json")}, QDir::Files | QDir::Readable, QDir::Name))
    files << dir.filePath(name);
  return files;
}

}  // namespace ps
