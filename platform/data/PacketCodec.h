#pragma once
// The JSON forms of the client dataset's content (docs/data-packets.md): the data packet,
// read from a QJsonObject or straight from its text, and written back; the change set.

#include "data/ChangeLog.h"
#include "data/DataRows.h"
#include "data/psDataExport.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <vector>

namespace ps::dataset {

// The rows of a packet for the declared fields; a packet that does not fit them is refused
// with EDatabaseError naming `dataSetName` (see PacketRowBuilder).
PS_DATA_EXPORT std::vector<RowPtr> DecodePacket(const QJsonObject& packet, const FieldSpecs& fields,
                                                const QString& dataSetName);
// The same from the packet's JSON text, read directly (no QJsonDocument); malformed JSON
// is refused like any other bad packet.
PS_DATA_EXPORT std::vector<RowPtr> DecodePacketText(QByteArrayView json, const FieldSpecs& fields,
                                                    const QString& dataSetName);

PS_DATA_EXPORT QJsonValue EncodeValue(TFieldType type, const QVariant& value);
PS_DATA_EXPORT QJsonArray EncodeRow(const FieldSpecs& fields, const Values& values);
// The field descriptors: name, type and, for text, size.
PS_DATA_EXPORT QJsonArray EncodeFieldDefs(const FieldSpecs& fields);
// A data packet of `rows`, leaving out the row at index `skip` (-1: none).
PS_DATA_EXPORT QJsonObject EncodePacket(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                                        const std::vector<RowPtr>& rows, int skip);
// The change set of the net changes in `log`.
PS_DATA_EXPORT QJsonObject EncodeChangeSet(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                                           const ChangeLog& log);

}  // namespace ps::dataset
