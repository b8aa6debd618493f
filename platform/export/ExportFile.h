#pragma once
// The save flow every export command shares: where to (the file dialog), whether to replace
// an existing file (a question of ours), and writing through a temporary file in the target
// folder renamed over the target, so that a failure leaves no new file and an old one whole.

#include "export/ExportTable.h"
#include "export/psExportExport.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace ps::exporting {

// ".csv" or ".xlsx".
PS_EXPORT_EXPORT QString Extension(TFormat format);
// The dialog's filter of a format: "Planilha do Excel (*.xlsx)", ...
PS_EXPORT_EXPORT QString FilterOf(TFormat format);

// The file's bytes: a CSV file holds the first sheet, an XLSX file every sheet.
PS_EXPORT_EXPORT QByteArray BookBytes(const TBook& book, TFormat format);

// Writes bytes to file (see above); EPsError naming the file and why, in Portuguese.
PS_EXPORT_EXPORT void WriteFile(const QString& file, const QByteArray& bytes);

// The export command: asks for a file (formats offered in order, suggestedBase plus the
// first one's extension), takes the format from the name's extension when it is one offered
// and from the chosen filter otherwise (adding its extension), asks before replacing, writes
// and says where. Returns the file written, or empty when the clerk gave up. EPsError when
// the file cannot be written.
PS_EXPORT_EXPORT QString SaveBook(const TBook& book, const std::vector<TFormat>& formats,
                                  const QString& suggestedBase, const QString& caption);

}  // namespace ps::exporting
