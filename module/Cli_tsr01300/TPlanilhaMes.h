#pragma once
// The month's spreadsheet as the export writes it and the import reads it back: the captions
// of its columns, the names of its sheets and the caption of its total row.

#include <QString>

namespace Cli_tsr01300 {

inline const QString kColEmpresa = QStringLiteral("Empresa");
inline const QString kColFornecedor = QStringLiteral("Fornecedor");  // the supplier's code
inline const QString kColInscricao = QStringLiteral("Inscrição");    // its tax id, as shown
inline const QString kColRazaoSocial = QStringLiteral("Razão Social");
inline const QString kColData = QStringLiteral("Data");
inline const QString kColValor = QStringLiteral("Valor");

inline const QString kFolhaFornecedor = QStringLiteral("Por fornecedor");
inline const QString kFolhaData = QStringLiteral("Por data");

inline const QString kLinhaTotal = QStringLiteral("Total");

}  // namespace Cli_tsr01300
