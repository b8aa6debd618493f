#pragma once
// The demonstration data: companies, suppliers, a few months of entries and the operator
// "demo".

#include "server/DbContext.h"
#include "server/psServerExport.h"

#include <QDate>
#include <QString>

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

}  // namespace ps::server
