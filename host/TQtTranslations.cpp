/*
 * Loads Qt's Brazilian Portuguese catalogue and installs it only once loaded; a translator that
 * fails either step is deleted, not left with app.
 */
#include "host/TQtTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace ps::host {

QTranslator* InstallQtTranslations(QCoreApplication& app, const QString& dir) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_pt_BR"), dir) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace ps::host
