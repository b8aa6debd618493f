#include "data/PacketCodec.h"

#include "data/DataSetImpl.h"
#include "data/JsonReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace ps {

namespace dataset {

QJsonValue ToJson(TFieldType type, const QVariant& v) {
  if (!v.isValid()) return QJsonValue(QJsonValue::Null);
  switch (type) {
    case TFieldType::ftString:
      return QJsonValue(v.toString());
    case TFieldType::ftInteger:
      return QJsonValue(v.toInt());
    default:
      return QJsonValue(v.toDouble());
  }
}

QJsonArray ToJsonArray(const std::vector<std::unique_ptr<TField>>& fields, const Values& v) {
  QJsonArray a;
  for (size_t i = 0; i < fields.size(); ++i) a.append(ToJson(fields[i]->DataType(), v[i]));
  return a;
}

}  // namespace dataset

QJsonArray TClientDataSet::FieldDefs() const {
  if (!d_->fieldDefsValid) {
    QJsonArray a;
    for (const auto& f : d_->fields) {
      QJsonObject o{{QStringLiteral("name"), f->FieldName()},
                    {QStringLiteral("type"), FieldTypeName(f->DataType())}};
      if (f->DataType() == TFieldType::ftString) o.insert(QStringLiteral("size"), f->Size());
      a.append(o);
    }
    d_->fieldDefs = a;
    d_->fieldDefsValid = true;
  }
  return d_->fieldDefs;
}

void TClientDataSet::LoadFromPacket(const QJsonObject& packet) {
  auto refuse = [this](const QString& why) { d_->Refuse(why); };
  if (d_->fields.empty()) refuse(QStringLiteral("nenhum campo declarado."));
  const QJsonValue fieldsValue = packet.value(QLatin1String("fields"));
  const QJsonValue rowsValue = packet.value(QLatin1String("rows"));
  if (!fieldsValue.isArray()) refuse(QStringLiteral("falta a lista 'fields'."));
  if (!rowsValue.isArray()) refuse(QStringLiteral("falta a lista 'rows'."));
  const QJsonArray pf = fieldsValue.toArray();
  std::vector<std::pair<QString, QString>> descriptors;
  for (qsizetype i = 0; i < pf.size(); ++i) {
    const QJsonObject o = pf.at(i).toObject();
    descriptors.emplace_back(o.value(QLatin1String("name")).toString(),
                             o.value(QLatin1String("type")).toString());
  }
  const int nf = FieldCount();
  const std::vector<int> map = d_->MapFields(descriptors);
  const qsizetype width = pf.size();
  const QJsonArray pr = rowsValue.toArray();
  std::vector<RowPtr> newRows;
  newRows.reserve(static_cast<size_t>(pr.size()));
  RowAllocator alloc(static_cast<size_t>(pr.size()));
  std::vector<TFieldType> types(nf);
  std::vector<int> sizes(nf);
  for (int i = 0; i < nf; ++i) {
    types[i] = d_->fields[i]->DataType();
    sizes[i] = d_->fields[i]->Size();
  }
  // Equal consecutive texts of a column share one string (company codes, kinds, ...).
  std::vector<QString> previous(nf);
  qsizetype r = 0;
  for (const QJsonValueConstRef rv : pr) {
    ++r;
    if (rv.type() != QJsonValue::Array)
      refuse(QStringLiteral("a linha %1 não é uma lista.").arg(r));
    const QJsonArray ra = rv.toArray();
    if (ra.size() != width)
      refuse(QStringLiteral("a linha %1 tem %2 valores; esperados %3.")
                 .arg(r)
                 .arg(ra.size())
                 .arg(width));
    const QJsonArray::const_iterator cells = ra.constBegin();
    RowPtr row = alloc.New();
    Values& v = row->v;
    for (int i = 0; i < nf; ++i) {
      const QJsonValueConstRef x = cells[map[i]];
      const QJsonValue::Type t = x.type();
      if (t == QJsonValue::Null) {
        v.emplace_back();
        continue;
      }
      bool fits = false;
      switch (types[i]) {
        case TFieldType::ftString:
          if (t == QJsonValue::String) {
            QString s = x.toString();
            if (sizes[i] > 0 && s.size() > sizes[i])
              refuse(QStringLiteral("na linha %1 o valor do campo '%2' excede o tamanho %3.")
                         .arg(r)
                         .arg(d_->fields[i]->FieldName())
                         .arg(sizes[i]));
            if (s.isEmpty()) {
              v.emplace_back();
            } else if (s == previous[i]) {
              v.emplace_back(previous[i]);
            } else {
              previous[i] = s;
              v.emplace_back(s);
            }
            fits = true;
          }
          break;
        case TFieldType::ftDateTime:
        case TFieldType::ftFloat:
          if (t == QJsonValue::Double) {
            v.emplace_back(x.toDouble());
            fits = true;
          }
          break;
        case TFieldType::ftInteger:
          if (t == QJsonValue::Double) {
            double dv = x.toDouble();
            if (dv == std::trunc(dv) && dv >= std::numeric_limits<int>::min() &&
                dv <= std::numeric_limits<int>::max()) {
              v.emplace_back(static_cast<int>(dv));
              fits = true;
            }
          }
          break;
      }
      if (!fits)
        refuse(QStringLiteral("na linha %1 o valor do campo '%2' não é do tipo '%3'.")
                   .arg(r)
                   .arg(d_->fields[i]->FieldName(), FieldTypeName(types[i])));
    }
    newRows.push_back(std::move(row));
  }

  d_->Install(std::move(newRows));
}

void TClientDataSet::LoadFromJson(QByteArrayView json) {
  if (d_->fields.empty()) d_->Refuse(QStringLiteral("nenhum campo declarado."));
  JsonReader in(json.data(), json.data() + json.size());
  std::vector<RowPtr> newRows;
  RowAllocator alloc(4096);
  try {
    // Top level: find "fields" and "rows" (any order; other members skipped).
    std::vector<std::pair<QString, QString>> descriptors;
    bool haveFields = false;
    const char* rowsAt = nullptr;
    in.Expect('{');
    if (!in.Accept('}')) {
      do {
        const QString key = in.String();
        in.Expect(':');
        if (key == QLatin1String("fields")) {
          haveFields = true;
          descriptors.clear();  // a repeated member: the last one counts, as in QJsonObject
          in.Expect('[');
          if (!in.Accept(']')) {
            do {
              QString name, type;
              in.Expect('{');
              if (!in.Accept('}')) {
                do {
                  const QString k = in.String();
                  in.Expect(':');
                  if ((k == QLatin1String("name") || k == QLatin1String("type")) && in.Peek('"'))
                    (k == QLatin1String("name") ? name : type) = in.String();
                  else
                    in.Skip();
                } while (in.Accept(','));
                in.Expect('}');
              }
              descriptors.emplace_back(name, type);
            } while (in.Accept(','));
            in.Expect(']');
          }
        } else if (key == QLatin1String("rows")) {
          in.Ws();
          rowsAt = in.pos();
          in.Skip();
        } else {
          in.Skip();
        }
      } while (in.Accept(','));
      in.Expect('}');
    }
    in.Ws();
    if (in.pos() != json.data() + json.size()) in.Fail(QStringLiteral("texto após o pacote"));
    if (!haveFields) d_->Refuse(QStringLiteral("falta a lista 'fields'."));
    if (!rowsAt || *rowsAt != '[') d_->Refuse(QStringLiteral("falta a lista 'rows'."));
    const std::vector<int> map = d_->MapFields(descriptors);
    const int nf = FieldCount();
    const int width = static_cast<int>(descriptors.size());
    // Declared field of each packet column, -1 when not declared.
    std::vector<int> fieldOf(width, -1);
    for (int i = 0; i < nf; ++i) fieldOf[map[i]] = i;
    std::vector<TFieldType> types(nf);
    std::vector<int> sizes(nf);
    for (int i = 0; i < nf; ++i) {
      types[i] = d_->fields[i]->DataType();
      sizes[i] = d_->fields[i]->Size();
    }
    // Equal consecutive texts of a column share one string.
    std::vector<QString> previous(nf);
    std::vector<std::string> previousRaw(nf);

    in.seek(rowsAt);
    in.Expect('[');
    qsizetype r = 0;
    if (!in.Accept(']')) {
      do {
        ++r;
        if (!in.Peek('[')) d_->Refuse(QStringLiteral("a linha %1 não é uma lista.").arg(r));
        in.Expect('[');
        RowPtr row = alloc.New();
        Values& v = row->v;
        v.resize(nf);
        int col = 0;
        if (!in.Accept(']')) {
          do {
            const int i = col < width ? fieldOf[col] : -1;
            ++col;
            if (i < 0) {
              in.Skip();
              continue;
            }
            const char c = in.PeekChar();
            if (c == 'n') {
              in.Literal("null");
              continue;
            }
            bool fits = false;
            switch (types[i]) {
              case TFieldType::ftString:
                if (c == '"') {
                  const char* raw = nullptr;
                  size_t rawLen = 0;
                  const char* at = in.pos();
                  // Fast path: same bytes as the previous row's text of this column.
                  const std::string& pr = previousRaw[i];
                  if (!pr.empty() &&
                      json.data() + json.size() - at > static_cast<qsizetype>(pr.size() + 1) &&
                      std::memcmp(at + 1, pr.data(), pr.size()) == 0 && at[pr.size() + 1] == '"') {
                    in.seek(at + pr.size() + 2);
                    v[i] = previous[i];
                    fits = true;
                    break;
                  }
                  QString s = in.String(&raw, &rawLen);
                  if (sizes[i] > 0 && s.size() > sizes[i])
                    d_->Refuse(
                        QStringLiteral("na linha %1 o valor do campo '%2' excede o tamanho %3.")
                            .arg(r)
                            .arg(d_->fields[i]->FieldName())
                            .arg(sizes[i]));
                  if (!s.isEmpty()) {
                    if (raw && rawLen <= 8) {
                      previousRaw[i].assign(raw, rawLen);
                      previous[i] = s;
                    } else {
                      previousRaw[i].clear();
                    }
                    v[i] = std::move(s);
                  }
                  fits = true;
                }
                break;
              case TFieldType::ftDateTime:
              case TFieldType::ftFloat:
                if (c == '-' || (c >= '0' && c <= '9')) {
                  v[i] = in.Number();
                  fits = true;
                }
                break;
              case TFieldType::ftInteger:
                if (c == '-' || (c >= '0' && c <= '9')) {
                  double dv = in.Number();
                  if (dv == std::trunc(dv) && dv >= std::numeric_limits<int>::min() &&
                      dv <= std::numeric_limits<int>::max()) {
                    v[i] = static_cast<int>(dv);
                    fits = true;
                  }
                }
                break;
            }
            if (!fits) {
              if (c != '"' && c != '-' && !(c >= '0' && c <= '9') && c != 't' && c != 'f' &&
                  c != '[' && c != '{')
                in.Fail(QStringLiteral("valor inválido"));
              d_->Refuse(QStringLiteral("na linha %1 o valor do campo '%2' não é do tipo '%3'.")
                             .arg(r)
                             .arg(d_->fields[i]->FieldName(), FieldTypeName(types[i])));
            }
          } while (in.Accept(','));
          in.Expect(']');
        }
        if (col != width)
          d_->Refuse(QStringLiteral("a linha %1 tem %2 valores; esperados %3.")
                         .arg(r)
                         .arg(col)
                         .arg(width));
        newRows.push_back(std::move(row));
      } while (in.Accept(','));
      in.Expect(']');
    }
  } catch (const JsonReader::Error& e) {
    d_->Refuse(e.why);
  }
  d_->Install(std::move(newRows));
}

QJsonObject TClientDataSet::DataPacket() const {
  QJsonArray rows;
  const bool inserting = state_ == TDataSetState::dsInsert;
  for (size_t i = 0; i < d_->rows.size(); ++i) {
    if (inserting && static_cast<int>(i) == d_->cur) continue;
    rows.append(ToJsonArray(d_->fields, d_->rows[i]->v));
  }
  return QJsonObject{{QStringLiteral("fields"), FieldDefs()}, {QStringLiteral("rows"), rows}};
}

}  // namespace ps
