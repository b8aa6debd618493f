#pragma once
// The JSON forms of the client dataset's content (docs/data-packets.md): the data packet,
// read from a QJsonObject or straight from its text, and written back; the change set.

#include "data/ChangeLog.h"
#include "data/DataRows.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <vector>

namespace ps::dataset {

// The rows of a packet for the declared fields; a packet that does not fit them is refused
// with EDatabaseError naming `dataSetName` (see PacketRowBuilder).
std::vector<RowPtr> DecodePacket(const QJsonObject& packet, const FieldSpecs& fields,
                                 const QString& dataSetName);
// The same from the packet's JSON text, read directly (no QJsonDocument); malformed JSON
// is refused like any other bad packet.
std::vector<RowPtr> DecodePacketText(QByteArrayView json, const FieldSpecs& fields,
                                     const QString& dataSetName);

QJsonValue EncodeValue(TFieldType type, const QVariant& value);
QJsonArray EncodeRow(const FieldSpecs& fields, const Values& values);
// The field descriptors: name, type and, for text, size.
QJsonArray EncodeFieldDefs(const FieldSpecs& fields);
// A data packet of `rows`, leaving out the row at index `skip` (-1: none).
QJsonObject EncodePacket(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                         const std::vector<RowPtr>& rows, int skip);
// The change set of the net changes in `log`.
QJsonObject EncodeChangeSet(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                            const ChangeLog& log);

}  // namespace ps::dataset
