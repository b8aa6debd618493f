// XLSX through libzip and Qt's XML stream reader. Every part is inflated in bounded chunks
// against one budget for the whole file, whatever sizes the archive declares, and no DTD is
// accepted, so neither a zip bomb nor an entity expansion gets past the limits. Formulas are
// never computed: a cell gives the result its writer stored with it.

#include "import/ReadSheet.h"

#include "common/Exceptions.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <map>
#include <memory>

namespace ps::importing {

namespace {

// Turns the bytes of an XLSX package into one TReadSheet. TXlsxReader follows relationships from
// the package root to the workbook, picks a sheet there, loads the shared strings and then walks
// the worksheet; the strings must come first because cells refer to them by index. TPackage hands
// out parts by name and charges them to one running total, while TXml wraps a part's token stream
// so that malformed XML ends in a refusal. Failures leave as EPsError through Refuse or Damaged,
// so no half-read sheet is returned.
[[noreturn]] void Refuse(const QString& why) {
  throw EPsError(why);
}

[[noreturn]] void Damaged(const QString& detail) {
  Refuse(QStringLiteral("O arquivo XLSX está danificado (%1).").arg(detail));
}

constexpr int kMaxSheetRows = 1'048'576;  // a spreadsheet program's own bounds
constexpr int kMaxSheetColumns = 16'384;

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
struct TZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class TPackage {
 public:
  TPackage(const QByteArray& bytes, const TReadLimits& limits) : limits_(limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from bytes in place, so the array must
    // outlive this package.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) Refuse(QStringLiteral("Não há memória para ler o arquivo XLSX."));
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
      // zip_open_from_source takes over the source only when it succeeds, so on failure it is
      // freed here. The message is copied into why before zip_error_fini releases what it points
      // to.
      zip_source_free(source);
      const QString why = QString::fromUtf8(zip_error_strerror(&error));
      zip_error_fini(&error);
      Damaged(QStringLiteral("o pacote zip não se abre: %1").arg(why));
    }
    zip_error_fini(&error);
    // From here zip_ owns the handle, so the archive is still closed when the entry check below
    // throws out of the constructor.
    zip_.reset(z);
    if (zip_get_num_entries(z, 0) > limits.maxZipEntries)
      Refuse(QStringLiteral("O arquivo XLSX tem mais de %1 partes.").arg(limits.maxZipEntries));
  }

  bool Has(const QString& name) const { return Locate(name) >= 0; }

  // The part's bytes, inflated within what is left of the budget.
  QByteArray Read(const QString& name) {
    const zip_int64_t index = Locate(name);
    if (index < 0) Damaged(QStringLiteral("falta a parte %1").arg(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &st) != 0)
      Damaged(QStringLiteral("a parte %1 não se lê").arg(name));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      Refuse(
          QStringLiteral("O arquivo XLSX está protegido por senha: salve-o sem senha e importe "
                         "de novo."));
    const qint64 left = limits_.maxUncompressedBytes - used_;
    // Refuses early, before anything is inflated. left cannot be negative, because a total past
    // the limit has already thrown in the loop below, so the cast to unsigned keeps its value.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(left)) TooBig();
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
        zip_fopen_index(zip_.get(), zip_uint64_t(index), 0), zip_fclose);
    if (!file) Damaged(QStringLiteral("a parte %1 não se abre").arg(name));
    QByteArray out;
    char chunk[64 * 1024];
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
      if (n < 0) Damaged(QStringLiteral("a parte %1 não se descompacta").arg(name));
      if (n == 0) break;
      // used_ carries over from part to part: under a 64 MB limit, a 50 MB string table leaves 14
      // MB for the rest. The check comes before the append, so out does not grow past the budget.
      used_ += n;
      if (used_ > limits_.maxUncompressedBytes) TooBig();
      out.append(chunk, qsizetype(n));
    }
    // Closing checks the part's checksum.
    if (zip_fclose(file.release()) != 0)
      Damaged(QStringLiteral("a parte %1 não confere com a sua soma de verificação").arg(name));
    return out;
  }

 private:
  [[noreturn]] void TooBig() const {
    Refuse(QStringLiteral("O arquivo XLSX descompactado passa do limite de %1 MB.")
               .arg(limits_.maxUncompressedBytes >> 20));
  }
  zip_int64_t Locate(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    // The exact spelling is tried first, so it wins when two entries differ only in letter case.
    zip_int64_t index = zip_name_locate(zip_.get(), utf8.constData(), 0);
    if (index < 0) index = zip_name_locate(zip_.get(), utf8.constData(), ZIP_FL_NOCASE);
    return index;
  }

  std::unique_ptr<zip_t, TZipCloser> zip_;
  const TReadLimits& limits_;
  qint64 used_ = 0;
};

// An XML part: no DTD (a spreadsheet part never has one), errors named by the part.
class TXml {
 public:
  TXml(const QByteArray& bytes, QString part) : xml_(bytes), part_(std::move(part)) {}
  ~TXml() = default;
  // The next token; false at the end of the part (a malformed part is refused there).
  bool Next() {
    // atEnd() is also true after a parse error, so Check has to tell a finished part from a broken
    // one.
    if (xml_.atEnd()) {
      Check();
      return false;
    }
    // The DTD token comes before the root element, so the part is refused before any content could
    // use an entity declared there.
    if (xml_.readNext() == QXmlStreamReader::DTD)
      Refuse(QStringLiteral("O arquivo XLSX traz uma declaração DTD em %1, que uma planilha não "
                            "usa.")
                 .arg(part_));
    // The token just read may itself be the end or an error; checking now keeps a caller from
    // handling it as content.
    return !xml_.atEnd() || (Check(), false);
  }
  // The next start element, or false at the end of the part.
  bool NextStart() {
    while (Next())
      if (xml_.isStartElement()) return true;
    return false;
  }
  bool IsStart(const char* name) const {
    return xml_.isStartElement() && xml_.name() == QLatin1String(name);
  }
  bool IsEnd(const char* name) const {
    return xml_.isEndElement() && xml_.name() == QLatin1String(name);
  }
  QStringView Name() const { return xml_.name(); }
  QString Attribute(QLatin1String name) const {
    // An attribute without a prefix has an empty namespace, so this lookup does not pick up a
    // prefixed one of the same local name. RelationshipId makes the opposite test.
    for (const QXmlStreamAttribute& a : xml_.attributes())
      if (a.name() == name && a.namespaceUri().isEmpty()) return a.value().toString();
    return {};
  }
  // The relationship id attribute (r:id), whatever prefix the writer gave its namespace.
  QString RelationshipId() const {
    for (const QXmlStreamAttribute& a : xml_.attributes())
      if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
        return a.value().toString();
    return {};
  }
  // The text of the current start element, its children's included; ends on its end tag.
  QString ElementText() {
    QString out;
    // Starts at 1 for the start tag already read. In <v>12</v> the end tag brings it to 0, and
    // since depth is tested before Next, nothing past that tag is consumed.
    int depth = 1;
    while (depth > 0 && Next()) {
      if (xml_.isStartElement()) ++depth;
      if (xml_.isEndElement()) --depth;
      if (xml_.isCharacters()) out += xml_.text();
    }
    return out;
  }
  // The runs of a string item (<si>, <is>) at its start tag, phonetic hints left out.
  QString RichText() {
    QString out;
    int depth = 1;
    // Counts the open rPh elements, so that text at any depth inside one is skipped: an item with
    // a run "ab" and an rPh holding "x" gives "ab".
    int phonetic = 0;
    while (depth > 0 && Next()) {
      if (xml_.isStartElement()) {
        ++depth;
        if (xml_.name() == QLatin1String("rPh")) ++phonetic;
      } else if (xml_.isEndElement()) {
        --depth;
        if (xml_.name() == QLatin1String("rPh")) --phonetic;
      } else if (xml_.isCharacters() && phonetic == 0) {
        out += xml_.text();
      }
    }
    return out;
  }
  void Check() const {
    if (xml_.hasError())
      Damaged(QStringLiteral("%1, linha %2: %3")
                  .arg(part_)
                  .arg(xml_.lineNumber())
                  .arg(xml_.errorString()));
  }

 private:
  QXmlStreamReader xml_;
  QString part_;
};

// A part's path from a relationship target: relative to the folder of the part that holds
// the relationship, or absolute from the package's root.
QString Resolve(const QString& fromPart, const QString& target) {
  // From "xl/workbook.xml", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
  // Zip names have no leading slash, so an absolute target simply loses its own. A ".." at the
  // root stays at the root.
  QStringList path;
  if (!target.startsWith(u'/')) {
    path = fromPart.split(u'/');
    path.removeLast();
  }
  for (const QString& step : target.split(u'/', Qt::SkipEmptyParts)) {
    if (step == QLatin1String(".")) continue;
    if (step == QLatin1String("..")) {
      if (!path.isEmpty()) path.removeLast();
      continue;
    }
    path << step;
  }
  return path.join(u'/');
}

QString RelsOf(const QString& part) {
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". For an empty part lastIndexOf returns -1
  // and the result is "_rels/.rels", the package's own relationships, which is how Read finds the
  // workbook.
  const qsizetype slash = part.lastIndexOf(u'/');
  return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
         QStringLiteral(".rels");
}

struct TRelationship {
  QString type, target;
};

// Relationships of part by id; none when the part has no relationships part.
std::map<QString, TRelationship> Relationships(TPackage& package, const QString& part) {
  std::map<QString, TRelationship> out;
  const QString rels = RelsOf(part);
  if (!package.Has(rels)) return out;
  TXml xml(package.Read(rels), rels);
  while (xml.NextStart()) {
    if (xml.Name() != QLatin1String("Relationship")) continue;
    // An external target points outside the package, so it must not be resolved into a part name.
    if (xml.Attribute(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
    out[xml.Attribute(QLatin1String("Id"))] = {
        xml.Attribute(QLatin1String("Type")),
        Resolve(part, xml.Attribute(QLatin1String("Target")))};
  }
  return out;
}

// Compares only the last segment of the type URI, because the transitional and strict forms of the
// format differ in what comes before it. The slash keeps a longer word with the same ending from
// matching.
bool IsType(const TRelationship& r, const char* kind) {
  return r.type.endsWith(QLatin1Char('/') + QLatin1String(kind));
}

// "B7" into column 1 and row 7; false for anything else.
bool ParseRef(QStringView ref, int& column, int& row) {
  qsizetype i = 0;
  int c = 0;
  while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
    // Letters count from A = 1: "AB" gives 1, then 1 * 26 + 2 = 28, so column 27. The bound is
    // tested at every letter, which stops a long run of letters before c can overflow.
    c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    if (c > kMaxSheetColumns) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  bool ok = false;
  const int r = ref.mid(i).toInt(&ok);
  // toInt would accept a sign, so the digit test is what rejects "B+7". column and row are written
  // only after every test has passed, so a failure leaves them as they were.
  if (!ok || r < 1 || r > kMaxSheetRows || !ref[i].isDigit()) return false;
  column = c - 1;
  row = r;
  return true;
}

class TXlsxReader {
 public:
  TXlsxReader(const QByteArray& bytes, const TReadLimits& limits)
      : package_(bytes, limits), limits_(limits) {}

  TReadSheet Read(const QStringList& preferred) {
    // The usual place, kept when the package names no officeDocument relationship.
    QString workbook = QStringLiteral("xl/workbook.xml");
    for (const auto& [id, r] : Relationships(package_, QString()))
      if (IsType(r, "officeDocument")) workbook = r.target;
    if (!package_.Has(workbook))
      Refuse(QStringLiteral("O arquivo é um pacote zip, mas não uma planilha XLSX."));

    TReadSheet sheet;
    struct TSheetRef {
      QString name, id;
    };
    std::vector<TSheetRef> sheets;
    {
      TXml xml(package_.Read(workbook), workbook);
      // Other Office documents are zip packages with an officeDocument relationship too; the name
      // of the root element tells a workbook from them.
      bool root = true;
      while (xml.NextStart()) {
        if (root && xml.Name() != QLatin1String("workbook"))
          Refuse(QStringLiteral("O arquivo é um pacote zip, mas não uma planilha XLSX."));
        root = false;
        if (xml.Name() == QLatin1String("workbookPr")) {
          const QString d = xml.Attribute(QLatin1String("date1904"));
          sheet.date1904 = d == QLatin1String("1") || d == QLatin1String("true");
        } else if (xml.Name() == QLatin1String("sheet")) {
          sheets.push_back({xml.Attribute(QLatin1String("name")), xml.RelationshipId()});
        }
      }
    }
    if (sheets.empty()) Refuse(QStringLiteral("A planilha XLSX não tem nenhuma folha."));
    // Points into sheets, which must not grow from here on.
    const TSheetRef* chosen = &sheets.front();
    for (const QString& want : preferred) {
      const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const TSheetRef& s) {
        return s.name.compare(want, Qt::CaseInsensitive) == 0;
      });
      if (it != sheets.end()) {
        chosen = &*it;
        break;
      }
    }
    sheet.name = chosen->name;

    const auto rels = Relationships(package_, workbook);
    const auto target = rels.find(chosen->id);
    // A chart sheet is listed among the workbook's sheets as well, but its relationship has
    // another type, so choosing one ends here.
    if (target == rels.end() || !IsType(target->second, "worksheet"))
      Damaged(QStringLiteral("a folha \"%1\" não está no pacote").arg(chosen->name));
    for (const auto& [id, r] : rels)
      if (IsType(r, "sharedStrings")) ReadSharedStrings(r.target);
    ReadWorksheet(target->second.target, sheet);
    return sheet;
  }

 private:
  void ReadSharedStrings(const QString& part) {
    TXml xml(package_.Read(part), part);
    while (xml.NextStart()) {
      if (xml.Name() != QLatin1String("si")) continue;
      if (qint64(strings_.size()) >= limits_.maxCells)
        Refuse(QStringLiteral("A planilha passa do limite de %1 textos.").arg(limits_.maxCells));
      // Empty items are added too, since cells address the strings by position.
      strings_ << xml.RichText();
    }
  }

  void ReadWorksheet(const QString& part, TReadSheet& sheet) {
    TXml xml(package_.Read(part), part);
    // Keyed by row number, so rows written out of order, or split over several row elements, come
    // out once each and ascending.
    std::map<int, TReadRow> rows;
    int rowNumber = 0;
    int column = -1;
    qint64 cells = 0;
    while (xml.NextStart()) {
      const QStringView name = xml.Name();
      if (name == QLatin1String("row")) {
        const QString r = xml.Attribute(QLatin1String("r"));
        // A row without a number follows the one before it: after row 5 it is row 6.
        if (r.isEmpty()) {
          ++rowNumber;
        } else {
          bool ok = false;
          rowNumber = r.toInt(&ok);
          if (!ok || rowNumber < 1 || rowNumber > kMaxSheetRows)
            Damaged(QStringLiteral("linha \"%1\" em %2").arg(r, part));
        }
        column = -1;
      } else if (name == QLatin1String("c")) {
        const QString ref = xml.Attribute(QLatin1String("r"));
        // A cell's own reference wins over the row element around it. It also sets column, so a
        // cell without a reference that follows "C5" lands in column 3, which is D.
        int row = rowNumber;
        if (ref.isEmpty()) {
          ++column;
        } else if (!ParseRef(ref, column, row)) {
          Damaged(QStringLiteral("célula \"%1\" em %2").arg(ref, part));
        }
        if (row < 1) Damaged(QStringLiteral("célula fora de uma linha em %1").arg(part));
        // Must run even for a cell that is then dropped, because it moves the reader on to the
        // cell's end tag.
        TReadCell cell = ReadCell(xml, ref.isEmpty() ? ColumnName(column) : ref);
        // Cells that carry only a style stop here, before the limits, so formatting far to the
        // right or far down does not get a sheet refused.
        if (cell.kind == TCellKind::Empty && !cell.formula) continue;
        if (column >= limits_.maxColumns)
          Refuse(QStringLiteral("A planilha tem valores além da coluna %1 (%2).")
                     .arg(ColumnName(limits_.maxColumns - 1))
                     .arg(ref));
        if (++cells > limits_.maxCells)
          Refuse(QStringLiteral("A planilha passa do limite de %1 células preenchidas.")
                     .arg(limits_.maxCells));
        // Creates the row at its first kept cell, so maxRows counts rows that hold something and
        // not row elements.
        TReadRow& target = rows[row];
        if (rows.size() > size_t(limits_.maxRows))
          Refuse(QStringLiteral("A planilha passa do limite de %1 linhas.").arg(limits_.maxRows));
        target.number = row;
        // Skipped columns become Empty cells: a row with only C filled gets three cells. The
        // resize happens only when needed, so a cell further left does not cut the row. A repeated
        // reference replaces the earlier cell.
        if (int(target.cells.size()) <= column) target.cells.resize(size_t(column) + 1);
        target.cells[size_t(column)] = std::move(cell);
      } else if (name == QLatin1String("mergeCell")) {
        const QString ref = xml.Attribute(QLatin1String("ref"));
        const QStringList ends = ref.split(u':');
        TMergedRange m;
        m.ref = ref;
        // "A1:C1" gives columns 0 to 2 and row 1 for both ends; a reference without a colon is
        // refused.
        if (ends.size() != 2 || !ParseRef(ends[0], m.firstColumn, m.firstRow) ||
            !ParseRef(ends[1], m.lastColumn, m.lastRow))
          Damaged(QStringLiteral("área mesclada \"%1\" em %2").arg(ref, part));
        sheet.merged.push_back(m);
      }
    }
    for (auto& [number, row] : rows) sheet.rows.push_back(std::move(row));
  }

  // The cell at the current <c> start element, read to its end tag.
  TReadCell ReadCell(TXml& xml, const QString& ref) {
    const QString type = xml.Attribute(QLatin1String("t"));
    TReadCell cell;
    QString value;
    bool hasValue = false;
    QString inline_;
    bool hasInline = false;
    // The children of <c> up to its end tag (cells do not nest).
    while (xml.Next() && !xml.IsEnd("c")) {
      // Only the presence of the formula is kept; its text is read past and dropped.
      if (xml.IsStart("f")) {
        cell.formula = true;
        xml.ElementText();
      } else if (xml.IsStart("v")) {
        value = xml.ElementText();
        hasValue = true;
      } else if (xml.IsStart("is")) {
        inline_ = xml.RichText();
        hasInline = true;
      }
    }
    if (hasInline || type == QLatin1String("inlineStr")) {
      cell.text = inline_;
    } else if (!hasValue) {
      // The cell is Empty but keeps its formula flag, which is what makes ReadWorksheet retain it.
      return cell;
    } else if (type == QLatin1String("s")) {
      bool ok = false;
      const int index = value.trimmed().toInt(&ok);
      if (!ok || index < 0 || index >= strings_.size())
        Damaged(QStringLiteral("a célula %1 aponta um texto que não existe").arg(ref));
      cell.text = strings_[index];
    } else if (type == QLatin1String("str")) {
      cell.text = value;
    } else if (type == QLatin1String("b")) {
      cell.kind = TCellKind::Bool;
      cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
      cell.text = cell.number != 0 ? QStringLiteral("VERDADEIRO") : QStringLiteral("FALSO");
      return cell;
    } else if (type == QLatin1String("e")) {
      cell.kind = TCellKind::Error;
      cell.text = value;
      return cell;
    } else if (type == QLatin1String("d")) {
      QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
      if (!when.isValid())
        when = QDateTime(QDate::fromString(value.trimmed(), Qt::ISODate), QTime(0, 0));
      if (!when.isValid()) Damaged(QStringLiteral("data \"%1\" na célula %2").arg(value, ref));
      cell.kind = TCellKind::Date;
      // Days from 1899-12-30 plus the fraction of the day: 2024-01-01 at 12:00 gives 45292.5. This
      // is already an OLE day count, so the 1904 shift of OleDay must not be applied to it.
      cell.number = double(QDate(1899, 12, 30).daysTo(when.date())) +
                    when.time().msecsSinceStartOfDay() / 86'400'000.0;
      return cell;
    } else if (value.trimmed().isEmpty()) {
      return cell;  // some writers leave an empty result with a formula they never computed
    } else {
      bool ok = false;
      cell.number = value.trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(cell.number))
        Damaged(QStringLiteral("número \"%1\" na célula %2").arg(value, ref));
      cell.kind = TCellKind::Number;
      cell.text = value.trimmed();
      return cell;
    }
    // Only inline, shared and formula strings get this far; the other kinds have returned above.
    if (cell.text.size() > limits_.maxTextLength)
      Refuse(QStringLiteral("A célula %1 tem mais de %2 caracteres.")
                 .arg(ref)
                 .arg(limits_.maxTextLength));
    // An empty string stays Empty, so ReadWorksheet drops it unless the cell holds a formula.
    if (!cell.text.isEmpty()) cell.kind = TCellKind::Text;
    return cell;
  }

  TPackage package_;
  const TReadLimits& limits_;
  QStringList strings_;
};

}  // namespace

TReadSheet ReadXlsx(const QByteArray& bytes, const QStringList& preferredSheets,
                    const TReadLimits& limits) {
  // Checked here as well because this function can be called without ReadSheetFile.
  if (bytes.size() > limits.maxFileBytes)
    Refuse(QStringLiteral("O arquivo passa do limite de %1 MB.").arg(limits.maxFileBytes >> 20));
  // The reader borrows both bytes and limits, so it must not outlive this call.
  TXlsxReader reader(bytes, limits);
  return reader.Read(preferredSheets);
}

}  // namespace ps::importing
