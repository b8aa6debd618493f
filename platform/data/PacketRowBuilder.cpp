// The rows of a data packet, built cell by cell by a packet reader.

#include "data/PacketRowBuilder.h"

#include "common/Exceptions.h"

#include <QHash>

namespace ps::dataset {

// Sets up the building of a packet's rows, matches the packet's columns to the declared fields and
// words the refusals. A reader must call MapColumns before its first row, because until then the
// width is 0 and no field has a column. After that the inline calls of the class build the rows
// and come here when something does not fit. Only a pointer to the field specs is kept, so they
// must outlive the builder.
PacketRowBuilder::PacketRowBuilder(const FieldSpecs& fields, const QString& dataSetName,
                                   size_t expectedRows)
    : fields_(&fields),
      who_(dataSetName.isEmpty() ? QStringLiteral("conjunto de dados") : dataSetName),
      alloc_(expectedRows),
      previous_(fields.size()) {
  if (fields.empty()) Refuse(QStringLiteral("nenhum campo declarado."));
  rows_.reserve(expectedRows);
}

void PacketRowBuilder::Refuse(const QString& why) const {
  // Both texts go in through one arg call, so a percent sign and digit inside a dataset or field
  // name are not taken for a place marker.
  throw EDatabaseError(QStringLiteral("Pacote de dados recusado por %1: %2").arg(who_, why));
}

void PacketRowBuilder::RefuseMissingList(const char* name) const {
  Refuse(QStringLiteral("falta a lista '%1'.").arg(QLatin1String(name)));
}

void PacketRowBuilder::MapColumns(const std::vector<std::pair<QString, QString>>& descriptors) {
  struct PacketField {
    int index;
    TFieldType type;
  };
  QHash<QString, PacketField> byName;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const auto& [name, typeName] = descriptors[i];
    TFieldType t;
    // Each descriptor is checked, even for a column that no declared field uses.
    if (name.isEmpty()) Refuse(QStringLiteral("descritor de campo %1 sem nome.").arg(i + 1));
    if (!FieldTypeFromName(typeName, t))
      Refuse(QStringLiteral("campo '%1' com tipo desconhecido '%2'.").arg(name, typeName));
    // When names differ only in case, the later column wins: with Id at 0 and ID at 1, the field
    // maps to column 1, and column 0 keeps -1 and is ignored.
    byName.insert(name.toLower(), {static_cast<int>(i), t});
  }
  const FieldSpecs& fields = *fields_;
  columnOf_.assign(fields.size(), -1);
  fieldOf_.assign(descriptors.size(), -1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    auto it = byName.constFind(f.name.toLower());
    if (it == byName.constEnd())
      Refuse(QStringLiteral("o pacote não contém o campo '%1'.").arg(f.name));
    const bool ok =
        it->type == f.type || (f.type == TFieldType::ftFloat && it->type == TFieldType::ftInteger);
    if (!ok)
      Refuse(QStringLiteral("o campo '%1' é do tipo '%2' no pacote, incompatível com '%3'.")
                 .arg(f.name, FieldTypeName(it->type), FieldTypeName(f.type)));
    // The maps mirror each other: the object reader goes from field to column, the text reader
    // from column to field.
    columnOf_[i] = it->index;
    fieldOf_[it->index] = static_cast<int>(i);
  }
}

void PacketRowBuilder::RefuseRowNotAList() const {
  Refuse(QStringLiteral("a linha %1 não é uma lista.").arg(rowNo_));
}

void PacketRowBuilder::RefuseRowWidth(qsizetype cells) const {
  Refuse(QStringLiteral("a linha %1 tem %2 valores; esperados %3.")
             .arg(rowNo_)
             .arg(cells)
             .arg(Width()));
}

void PacketRowBuilder::RefuseCellType(int field) const {
  const FieldSpec& f = (*fields_)[field];
  Refuse(QStringLiteral("na linha %1 o valor do campo '%2' não é do tipo '%3'.")
             .arg(rowNo_)
             .arg(f.name, FieldTypeName(f.type)));
}

void PacketRowBuilder::RefuseCellSize(int field) const {
  const FieldSpec& f = (*fields_)[field];
  Refuse(QStringLiteral("na linha %1 o valor do campo '%2' excede o tamanho %3.")
             .arg(rowNo_)
             .arg(f.name)
             .arg(f.size));
}

}  // namespace ps::dataset
