#pragma once
// Qt's own texts (file dialog, print preview, standard buttons) in Brazilian Portuguese.

#include "host/psHostExport.h"

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace ps::host {

// Installs qtbase_pt_BR from dir on app and returns the translator (owned by app), or
// nullptr when the file is not there: Qt then speaks English, which is no error.
PS_HOST_EXPORT QTranslator* InstallQtTranslations(
    QCoreApplication& app, const QString& dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace ps::host
