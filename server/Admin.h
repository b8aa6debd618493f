#pragma once
// The administrative sub-commands: demonstration data and operators.

#include "DbContext.h"
#include "server/psServerExport.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace ps::server {

// Companies 01..04, a few dozen suppliers (CNPJ and CPF with valid check digits), entries in
// the month of today, the one before and the last December (DemoDecember), and the operator
// "demo" allowed 01, 02 and 03. The entries are written as a client's change sets are, each
// with its history row (operator and method "demo"); the first line of company 01's December
// on the Fornecedor/Data tab (by supplier name, then date) is then changed twice, raised by
// 1.000,00 and lowered by 500,00, in two calls. Rows that already exist are kept, so running
// it again adds and changes nothing twice. The operator's password is set only when one is
// given; without it "demo" cannot log in yet.
struct TDemoSummary {
  int companies = 0, suppliers = 0, entries = 0;
  QString changedTwice;  // "empresa 01, <supplier name>, dd/mm/aaaa"; empty when none was
};
PS_SERVER_EXPORT TDemoSummary CreateDemoData(TDbContext& ctx, const QDate& today,
                                             const std::optional<QString>& demoPassword);
// The first day of the last December on or before today.
PS_SERVER_EXPORT QDate DemoDecember(const QDate& today);

// Creates or updates an operator: companies (when given) replace the ones it had; password
// (when given) replaces its hash. EPsError with a Portuguese message when refused.
PS_SERVER_EXPORT void SetOperator(TDbContext& ctx, const QString& name,
                                  const std::optional<QStringList>& companies,
                                  const std::optional<QString>& password);

// The history of company's entries dated in month (of supplier, or all when empty) as a
// text table for the terminal, one line per recorded change in the order written, under a
// header line; the supplier by code, tax id in its mask and name; "Nenhuma alteração
// registrada." when there is none.
PS_SERVER_EXPORT QString HistoryText(TDbContext& ctx, const QString& company, const QDate& month,
                                     const QString& supplier);

// Check digits of Brazilian tax ids: CPF from 9 digits, CNPJ from 12; both return the whole
// number (11 or 14 digits).
PS_SERVER_EXPORT QString CompleteCpf(const QString& nineDigits);
PS_SERVER_EXPORT QString CompleteCnpj(const QString& twelveDigits);

}  // namespace ps::server
