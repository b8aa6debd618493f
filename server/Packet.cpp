#include "Packet.h"

#include "WireValues.h"

namespace ps::server {

QJsonObject Field(const char* name, const char* type, int size) {
  QJsonObject f{{QStringLiteral("name"), QLatin1String(name)},
                {QStringLiteral("type"), QLatin1String(type)}};
  if (size > 0) f.insert(QStringLiteral("size"), size);
  return f;
}

QJsonObject ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                       const QJsonArray& fields, const std::vector<TColumn>& cols) {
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
