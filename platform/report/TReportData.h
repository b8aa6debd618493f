#pragma once
// The rows of a report: columns named as its query returns them (upper case), values as they
// came (texts, numbers; dates as OLE day counts, QDate or ISO text).

#include "report/TReportDefinition.h"
#include "report/psReportExport.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ps::report {

struct PS_REPORT_EXPORT TReportData {
  QStringList fields;
  std::vector<QVariantList> rows;
  int Index(const QString& field) const { return int(fields.indexOf(field.toUpper())); }

  // The rows of a data packet's text (docs/data-packets.md), as the server sends a report's:
  // texts as QString, numbers as double, a datetime field's days as QDate, null as null.
  // EPsError when the text is not such a packet.
  static TReportData FromPacket(QByteArrayView json);
};

// The rows in the order of keys, the first key first; rows equal under every key keep their
// order. Empty values come first, then numbers and dates, then texts in the order of the
// Portuguese alphabet (accents and letter case after the letter). A key the rows lack is
// skipped.
PS_REPORT_EXPORT void SortRows(TReportData& data, const std::vector<TSortKey>& keys);

}  // namespace ps::report
