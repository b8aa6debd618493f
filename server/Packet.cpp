#include "Packet.h"

#include "WireValues.h"

#include <vector>

namespace ps::server {

namespace {

const char* TypeName(TColumn kind) {
  switch (kind) {
    case TColumn::Text:
      return "string";
    case TColumn::Date:
      return "datetime";
    case TColumn::Float:
      return "float";
    case TColumn::Integer:
      return "integer";
  }
  return "";
}

}  // namespace

QJsonObject ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                       std::initializer_list<TColumnDesc> columns) {
  QJsonArray fields;
  std::vector<TColumn> cols;
  for (const TColumnDesc& c : columns) {
    QJsonObject f{{QStringLiteral("name"), QLatin1String(c.name)},
                  {QStringLiteral("type"), QLatin1String(TypeName(c.kind))}};
    if (c.size > 0) f.insert(QStringLiteral("size"), c.size);
    fields.append(f);
    cols.push_back(c.kind);
  }
  QSqlQuery& q = ctx.Exec(sql, values);
  QJsonArray rows;
  while (q.next()) {
    QJsonArray row;
    for (int i = 0; i < int(cols.size()); ++i) {
      const QVariant v = q.value(i);
      if (v.isNull()) {
        row.append(QJsonValue::Null);
        continue;
      }
      switch (cols[size_t(i)]) {
        case TColumn::Text:
          row.append(v.toString());
          break;
        case TColumn::Date:
          row.append(OleDay(v));
          break;
        case TColumn::Float:
          row.append(v.toDouble());
          break;
        case TColumn::Integer:
          row.append(double(v.toLongLong()));
          break;
      }
    }
    rows.append(row);
  }
  q.finish();
  return QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("fields"), fields},
                                                          {QStringLiteral("rows"), rows}}}};
}

}  // namespace ps::server
