#pragma once
// The operators: who may log in, with which password, to which companies.

#include "server/DbContext.h"
#include "server/psServerExport.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ps::server {

// Creates or updates an operator: companies (when given) replace the ones it had; password
// (when given) replaces its hash. EPsError with a Portuguese message when refused.
PS_SERVER_EXPORT void SetOperator(TDbContext& ctx, const QString& name,
                                  const std::optional<QStringList>& companies,
                                  const std::optional<QString>& password);

}  // namespace ps::server
