// The JSON forms of the client dataset's content: the data packet and the change set.

#include "data/PacketCodec.h"

#include "common/JsonReader.h"
#include "data/PacketRowBuilder.h"

#include "common/Exceptions.h"

#include <cstring>
#include <exception>
#include <string>

namespace ps::dataset {

// Turns data packets into rows, and rows and logged changes back into JSON. Both decoders drive a
// PacketRowBuilder: they map the columns, then begin, fill and end each row, with its width
// checked before it is ended. DecodePacket walks a parsed object, while DecodePacketText walks the
// text with a JsonReader and goes back to the rows at the end when they could not be read in
// place. The encoders build on one another, from value to row to packet or change set, and take
// ready-made field descriptors so that a caller can reuse them.
std::vector<RowPtr> DecodePacket(const QJsonObject& packet, const FieldSpecs& fields,
                                 const QString& dataSetName) {
  const QJsonValue fieldsValue = packet.value(QLatin1String("fields"));
  const QJsonValue rowsValue = packet.value(QLatin1String("rows"));
  const QJsonArray pr = rowsValue.toArray();
  // The builder is made before the lists are checked because the refusals go through it. toArray
  // gives an empty array for a value of another kind, so the expected size is then 0.
  PacketRowBuilder rows(fields, dataSetName, static_cast<size_t>(pr.size()));
  if (!fieldsValue.isArray()) rows.RefuseMissingList("fields");
  if (!rowsValue.isArray()) rows.RefuseMissingList("rows");
  const QJsonArray pf = fieldsValue.toArray();
  std::vector<std::pair<QString, QString>> descriptors;
  for (qsizetype i = 0; i < pf.size(); ++i) {
    const QJsonObject o = pf.at(i).toObject();
    descriptors.emplace_back(o.value(QLatin1String("name")).toString(),
                             o.value(QLatin1String("type")).toString());
  }
  rows.MapColumns(descriptors);
  const int nf = rows.FieldCount();
  for (const QJsonValueConstRef rv : pr) {
    rows.BeginRow();
    if (rv.type() != QJsonValue::Array) rows.RefuseRowNotAList();
    const QJsonArray ra = rv.toArray();
    // Must come before the cells are indexed: ColumnOf gives a position below the packet's width,
    // and nothing else checks it against the row. With three packet columns and a row of two
    // cells, column 2 would be read past the end.
    rows.CheckRowWidth(ra.size());
    const QJsonArray::const_iterator cells = ra.constBegin();
    for (int i = 0; i < nf; ++i) {
      const QJsonValueConstRef x = cells[rows.ColumnOf(i)];
      switch (x.type()) {
        // BeginRow made the cell null, so there is nothing to set.
        case QJsonValue::Null:
          break;
        case QJsonValue::String:
          rows.Text(i, x.toString());
          break;
        case QJsonValue::Double:
          rows.Number(i, x.toDouble());
          break;
        default:
          rows.RefuseCellType(i);
      }
    }
    rows.EndRow();
  }
  return rows.TakeRows();
}

namespace {

// The field descriptors of the "fields" list at the cursor: (name, type) of each object.
std::vector<std::pair<QString, QString>> ReadDescriptors(JsonReader& in) {
  std::vector<std::pair<QString, QString>> descriptors;
  in.Elements([&] {
    QString name, type;
    in.Members([&](const QString& k) {
      // A name or type that is not a string is skipped, so it stays empty unless an earlier member
      // set it, as toString gives an empty string in DecodePacket. MapColumns refuses an empty
      // name.
      if ((k == QLatin1String("name") || k == QLatin1String("type")) && in.Peek('"'))
        (k == QLatin1String("name") ? name : type) = in.String();
      else
        in.Skip();
    });
    descriptors.emplace_back(name, type);
  });
  return descriptors;
}

// One cell of a declared field. `previousRaw` holds the bytes of the column's previous text
// when it was short and had no escape: the same bytes again are the same text, unread.
void ReadCell(JsonReader& in, PacketRowBuilder& rows, int field, std::string& previousRaw) {
  const char c = in.PeekChar();
  switch (c) {
    case 'n':
      in.Literal("null");
      return;
    case '"': {
      // The shortcut below goes through RepeatText, which does not check the type as Text does, so
      // the check has to be made here.
      if (!rows.TakesText(field)) rows.RefuseCellType(field);
      const char* at = in.Pos();
      const std::string& pr = previousRaw;
      // The length test keeps both the compared bytes and the closing quote inside the text. With
      // previous bytes SP, at[1] and at[2] must match and at[3] must be the quote, and reading
      // goes on at at + 4; SPX fails because at[3] is X.
      if (!pr.empty() && in.End() - at > static_cast<qsizetype>(pr.size() + 1) &&
          std::memcmp(at + 1, pr.data(), pr.size()) == 0 && at[pr.size() + 1] == '"') {
        in.Seek(at + pr.size() + 2);
        rows.RepeatText(field);
        return;
      }
      const char* raw = nullptr;
      size_t rawLen = 0;
      QString s = in.String(&raw, &rawLen);
      // Asked before the move, after which s can no longer be relied on.
      const bool empty = s.isEmpty();
      rows.Text(field, std::move(s));
      // The builder turns an empty text into null and keeps its previous text, so previousRaw is
      // kept too. After another text both must change together: if the new bytes cannot be kept,
      // previousRaw is cleared, or a later match would repeat the wrong text.
      if (!empty) {
        if (raw && rawLen <= 8)
          previousRaw.assign(raw, rawLen);
        else
          previousRaw.clear();
      }
      return;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        // This rules out text fields only; Number still refuses 2.5 or a value beyond the int
        // range for an integer field.
        if (!rows.TakesNumber(field)) rows.RefuseCellType(field);
        rows.Number(field, in.Number());
        return;
      }
      // Valid JSON of a kind no field takes, or no JSON value at all.
      if (c == 't' || c == 'f' || c == '[' || c == '{') rows.RefuseCellType(field);
      in.Fail(QStringLiteral("valor inválido"));
  }
}

}  // namespace

namespace {

// The "rows" list at the cursor, into rows (its columns already mapped).
void ReadRows(JsonReader& in, PacketRowBuilder& rows) {
  // Indexed by declared field, not by packet column. The entries start empty, which ReadCell takes
  // as no previous text, so RepeatText is not reached before a text has been stored.
  std::vector<std::string> previousRaw(static_cast<size_t>(rows.FieldCount()));
  in.Elements([&] {
    rows.BeginRow();
    if (!in.Peek('[')) rows.RefuseRowNotAList();
    int col = 0;
    in.Elements([&] {
      // A column without a declared field gives -1, and so does a cell beyond the packet's width.
      // A row that is too long is therefore read to its end before the width check refuses it.
      const int i = rows.FieldAt(col++);
      if (i < 0)
        in.Skip();
      else
        ReadCell(in, rows, i, previousRaw[i]);
    });
    rows.CheckRowWidth(col);
    rows.EndRow();
  });
}

}  // namespace

std::vector<RowPtr> DecodePacketText(QByteArrayView json, const FieldSpecs& fields,
                                     const QString& dataSetName) {
  // The number of rows is not known before the text is read, so 4096 is just an expected size. A
  // dataset without fields is refused here, before any reading.
  PacketRowBuilder rows(fields, dataSetName, 4096);
  JsonReader in(json.data(), json.data() + json.size());
  try {
    // Top level: find "fields" and "rows" (any order; other members skipped). Rows after
    // their fields, as a server writes them, are read in the one pass; otherwise, or when a
    // member comes again (the last one counts, as in QJsonObject), they are read at the end.
    std::vector<std::pair<QString, QString>> descriptors;
    bool haveFields = false, readInPlace = false, again = false;
    std::exception_ptr refusal;
    const char* rowsAt = nullptr;
    in.Members([&](const QString& key) {
      if (key == QLatin1String("fields")) {
        // Fields that come after rows count as a repeat as well, since the rows must be mapped by
        // the last descriptors. In the order fields, rows, fields, the rows read in place are
        // dropped and read again at the end.
        again = again || haveFields || rowsAt;
        haveFields = true;
        descriptors = ReadDescriptors(in);
      } else if (key == QLatin1String("rows")) {
        again = again || rowsAt;
        const bool list = in.Peek('[');
        rowsAt = in.Pos();
        if (haveFields && !again && list) {
          readInPlace = true;
          try {
            rows.MapColumns(descriptors);
            ReadRows(in, rows);
          } catch (const EDatabaseError&) {
            // Kept until the end: a later member may replace these fields or rows.
            refusal = std::current_exception();
            // The refusal may have come in the middle of a row, so the reader returns to the start
            // of the list and skips it whole; the members after it can then be read.
            in.Seek(rowsAt);
            in.Skip();
          }
        } else {
          in.Skip();
        }
      } else {
        in.Skip();
      }
    });
    in.Ws();
    if (in.Pos() != in.End()) in.Fail(QStringLiteral("texto após o pacote"));
    if (readInPlace && !again) {
      // Thrown only after the whole text has been read, so a syntax error further on is reported
      // instead of this refusal.
      if (refusal) std::rethrow_exception(refusal);
      return rows.TakeRows();
    }
    // A fresh builder is needed because the first may already hold rows, a row number and previous
    // texts from a pass that no longer counts.
    PacketRowBuilder last(fields, dataSetName, 4096);
    if (!haveFields) last.RefuseMissingList("fields");
    if (!rowsAt || *rowsAt != '[') last.RefuseMissingList("rows");
    last.MapColumns(descriptors);
    in.Seek(rowsAt);
    ReadRows(in, last);
    return last.TakeRows();
  } catch (const JsonReader::Error& e) {
    rows.Refuse(e.why);
  }
}

QJsonValue EncodeValue(TFieldType type, const QVariant& value) {
  if (!value.isValid()) return QJsonValue(QJsonValue::Null);
  switch (type) {
    case TFieldType::ftString:
      return QJsonValue(value.toString());
    case TFieldType::ftInteger:
      return QJsonValue(value.toInt());
    case TFieldType::ftDateTime:
    case TFieldType::ftFloat:
      break;
  }
  return QJsonValue(value.toDouble());
}

// values must hold an entry for each field, in field order, as it is indexed without a check.
QJsonArray EncodeRow(const FieldSpecs& fields, const Values& values) {
  QJsonArray a;
  for (size_t i = 0; i < fields.size(); ++i) a.append(EncodeValue(fields[i].type, values[i]));
  return a;
}

QJsonArray EncodeFieldDefs(const FieldSpecs& fields) {
  QJsonArray a;
  for (const FieldSpec& f : fields) {
    QJsonObject o{{QStringLiteral("name"), f.name},
                  {QStringLiteral("type"), FieldTypeName(f.type)}};
    if (f.type == TFieldType::ftString) o.insert(QStringLiteral("size"), f.size);
    a.append(o);
  }
  return a;
}

// The cells carry no names, so fieldDefs must describe the same fields in the same order. With
// four rows and a skip of 2, rows 0, 1 and 3 are written.
QJsonObject EncodePacket(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                         const std::vector<RowPtr>& rows, int skip) {
  QJsonArray out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (static_cast<int>(i) != skip) out.append(EncodeRow(fields, rows[i]->v));
  return QJsonObject{{QStringLiteral("fields"), fieldDefs}, {QStringLiteral("rows"), out}};
}

QJsonObject EncodeChangeSet(const FieldSpecs& fields, const QJsonArray& fieldDefs,
                            const ChangeLog& log) {
  QJsonArray changes;
  for (const auto& [key, c] : log.Changes()) {
    QJsonObject e;
    switch (c.op) {
      case ChangeLog::Change::Insert:
        e.insert(QStringLiteral("op"), QStringLiteral("insert"));
        break;
      case ChangeLog::Change::Modify:
        e.insert(QStringLiteral("op"), QStringLiteral("modify"));
        break;
      case ChangeLog::Change::Delete:
        e.insert(QStringLiteral("op"), QStringLiteral("delete"));
        break;
    }
    // An insert carries only its values, a delete only its original and a modify both, each as a
    // full row. The values are read from the row itself, as it stands now.
    if (c.op != ChangeLog::Change::Insert)
      e.insert(QStringLiteral("original"), EncodeRow(fields, c.original));
    if (c.op != ChangeLog::Change::Delete)
      e.insert(QStringLiteral("values"), EncodeRow(fields, c.row->v));
    changes.append(e);
  }
  return QJsonObject{{QStringLiteral("fields"), fieldDefs}, {QStringLiteral("changes"), changes}};
}

}  // namespace ps::dataset
