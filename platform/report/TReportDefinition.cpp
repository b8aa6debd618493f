// A report definition read from and written to its JSON file.

#include "report/TReportDefinition.h"

#include "common/Exceptions.h"
#include "db/Database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace ps::report {

namespace {

// A line and column of 0 mean the fault has no known place in the text; only the JSON syntax error
// in FromJson passes real ones. Because it never returns, callers can go on as if the check had
// passed, and Choice can end without a return value.
[[noreturn]] void Fail(const QString& what, int line = 0, int column = 0) {
  throw EDefinitionError(QStringLiteral("Definição de relatório inválida: %1").arg(what), line,
                         column);
}

// JSON null counts as absent, unlike in Number and Array, which refuse it. "required" asks only
// for the key to be there: an empty text passes, so callers that need content test for it
// themselves.
QString Text(const QJsonObject& o, const char* key, const QString& where, bool required) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) {
    if (required) Fail(QStringLiteral("%1 sem \"%2\".").arg(where, QLatin1String(key)));
    return {};
  }
  if (!v.isString())
    Fail(QStringLiteral("\"%2\" de %1 deve ser um texto.").arg(where, QLatin1String(key)));
  return v.toString();
}

// Both limits are included: with 0 to 60, a 60 is accepted and 60.5 refused. The fallback is
// returned without a range check.
double Number(const QJsonObject& o, const char* key, double fallback, double low, double high,
              const QString& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return fallback;
  if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high)
    Fail(QStringLiteral("\"%2\" de %1 deve ser um número entre %3 e %4.")
             .arg(where, QLatin1String(key))
             .arg(low)
             .arg(high));
  return v.toDouble();
}

// An absent list reads as an empty one, so callers can loop over the result without testing for
// the key.
QJsonArray Array(const QJsonObject& o, const char* key, const QString& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return {};
  if (!v.isArray())
    Fail(QStringLiteral("\"%2\" de %1 deve ser uma lista.").arg(where, QLatin1String(key)));
  return v.toArray();
}

// Names are trimmed and put in upper case, the form column fields are stored in, so that the two
// can be compared exactly. Repeated names are kept.
QStringList Fields(const QJsonObject& o, const char* key, const QString& where) {
  QStringList out;
  for (const QJsonValue& v : Array(o, key, where)) {
    if (!v.isString() || v.toString().trimmed().isEmpty())
      Fail(QStringLiteral("\"%2\" de %1 deve listar nomes de campos.")
               .arg(where, QLatin1String(key)));
    out << v.toString().trimmed().toUpper();
  }
  return out;
}

// One row of a table pairing an enum value with its spelling in the JSON. Choice reads the tables
// one way and NameOf the other, so a new enum value needs its row here to be both read and
// written.
template <class E>
struct TName {
  const char* name;
  E value;
};

// Matches without regard to letter case. With no match, the error lists all the names of the
// table, so the message follows the table when a row is added.
template <class E, std::size_t N>
E Choice(const QString& text, const TName<E> (&names)[N], const QString& what) {
  for (const auto& n : names)
    if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return n.value;
  QStringList allowed;
  for (const auto& n : names) allowed << QLatin1String(n.name);
  Fail(QStringLiteral("%1 \"%2\" não é um de: %3.")
           .arg(what, text, allowed.join(QStringLiteral(", "))));
}

// A value without a row is written under the first name of its table, which makes the order of the
// first row matter.
template <class E, std::size_t N>
QString NameOf(E value, const TName<E> (&names)[N]) {
  for (const auto& n : names)
    if (n.value == value) return QLatin1String(n.name);
  return QLatin1String(names[0].name);
}

const TName<TParamType> kParamTypes[] = {
    {"text", TParamType::Text}, {"date", TParamType::Date}, {"list", TParamType::List}};
const TName<TColumnFormat> kFormats[] = {{"text", TColumnFormat::Text},
                                         {"date", TColumnFormat::Date},
                                         {"amount", TColumnFormat::Amount},
                                         {"taxid", TColumnFormat::TaxId}};
const TName<TAlign> kAligns[] = {
    {"left", TAlign::Left}, {"center", TAlign::Center}, {"right", TAlign::Right}};
const char* const kSizes[] = {"A4", "A3", "A5", "Letter", "Legal"};
const TName<TChartKind> kChartKinds[] = {{"bars", TChartKind::Bars}};
const char* const kChartKeys[] = {"kind", "title", "date_field", "value_field"};

// What the JSON reader stopped at, in the clerk's words.
QString JsonFault(QJsonParseError::ParseError error) {
  // NoError and any code not listed end at the general text after the switch.
  switch (error) {
    case QJsonParseError::UnterminatedObject:
      return QStringLiteral("falta uma vírgula ou o \"}\" que fecha o objeto");
    case QJsonParseError::MissingNameSeparator:
      return QStringLiteral("falta o \":\" depois do nome");
    case QJsonParseError::UnterminatedArray:
      return QStringLiteral("falta uma vírgula ou o \"]\" que fecha a lista");
    case QJsonParseError::MissingValueSeparator:
      return QStringLiteral("falta a vírgula entre dois valores");
    case QJsonParseError::IllegalValue:
      return QStringLiteral("valor inválido");
    case QJsonParseError::TerminationByNumber:
      return QStringLiteral("o texto acaba no meio de um número");
    case QJsonParseError::IllegalNumber:
      return QStringLiteral("número inválido");
    case QJsonParseError::IllegalEscapeSequence:
      return QStringLiteral("sequência com \"\\\" inválida");
    case QJsonParseError::IllegalUTF8String:
      return QStringLiteral("caractere inválido");
    case QJsonParseError::UnterminatedString:
      return QStringLiteral("falta a aspa que fecha o texto");
    case QJsonParseError::MissingObject:
      return QStringLiteral("o texto deve começar por \"{\"");
    case QJsonParseError::DeepNesting:
      return QStringLiteral("objetos e listas uns dentro dos outros demais");
    case QJsonParseError::DocumentTooLarge:
      return QStringLiteral("texto grande demais");
    case QJsonParseError::GarbageAtEnd:
      return QStringLiteral("há texto depois do \"}\" final");
    case QJsonParseError::NoError:
      break;
  }
  return QStringLiteral("erro de sintaxe");
}

// Matches a field in braces with an optional lower-case format: "{DATA:date}" captures DATA and
// date, "{DATA}" only DATA. "{1A}" and "{DATA:Date}" don't match at all, since a name can't begin
// with a digit and the format takes no capitals. The expression is built on first use and then
// shared.
const QRegularExpression& TemplateField() {
  static const QRegularExpression re(
      QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)(?::([a-z]+))?\\}"));
  return re;
}

}  // namespace

// Gives the names in upper case, each once, in the order they first appear; the format part is
// dropped. "{nome} - {NOME:date}" gives just NOME.
QStringList TemplateFields(const QString& text) {
  QStringList out;
  auto it = TemplateField().globalMatch(text);
  while (it.hasNext()) {
    const QString f = it.next().captured(1).toUpper();
    if (!out.contains(f)) out << f;
  }
  return out;
}

// Reads and checks in one pass, and the first fault throws, so a caller gets either a complete
// definition or none. The order of the parts matters: the version comes first because later parts
// depend on it, the parameters before the check of the query's names, and the columns before the
// sums of groups, total and chart. Unknown keys are ignored except inside "chart".
TReportDefinition TReportDefinition::FromJson(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    // The offset counts bytes of UTF-8; the place is told in lines and characters.
    const QByteArray before = json.left(error.offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const int line = int(before.count('\n')) + 1;
    // Decoding before counting makes an accented letter, two bytes in UTF-8, advance the column by
    // one.
    const int column = int(QString::fromUtf8(before.mid(lineStart)).size()) + 1;
    Fail(QStringLiteral("o texto não é JSON válido (%1) na linha %2, coluna %3.")
             .arg(JsonFault(error.error))
             .arg(line)
             .arg(column),
         line, column);
  }
  if (!doc.isObject()) Fail(QStringLiteral("o texto deve ser um objeto JSON."));
  const QJsonObject root = doc.object();
  const QString where = QStringLiteral("o relatório");
  // An absent "format" reads as an empty text and so gets the same message as a wrong one.
  if (Text(root, "format", where, false) != QLatin1String(kDefinitionFormat))
    Fail(QStringLiteral("\"format\" deve ser \"%1\".").arg(QLatin1String(kDefinitionFormat)));
  const QJsonValue version = root.value(QStringLiteral("version"));
  // JSON has a single number type, so a whole version is recognised by comparing it with its int
  // value: 1.5 differs from 1 and is refused.
  const double versionNumber = version.toDouble(-1);
  if (!version.isDouble() || versionNumber != int(versionNumber) || versionNumber < 1 ||
      versionNumber > kDefinitionVersion)
    Fail(QStringLiteral("a versão %1 não é suportada (esperada: 1 a %2).")
             .arg(version.isDouble() ? QString::number(versionNumber) : QStringLiteral("ausente"))
             .arg(kDefinitionVersion));

  TReportDefinition d;
  d.code = Text(root, "code", where, true).trimmed();
  d.title = Text(root, "title", where, true).trimmed();
  if (d.code.isEmpty()) Fail(QStringLiteral("o código do relatório está vazio."));
  if (d.title.isEmpty()) Fail(QStringLiteral("o título do relatório está vazio."));
  d.subtitle = Text(root, "subtitle", where, false);
  const QJsonValue queryValue = root.value(QStringLiteral("query"));
  // A query is either one text or, from kLinesVersion on, a list of lines. The rest of the program
  // sees one text in both cases, and ToJson splits it again at the line breaks.
  if (queryValue.isArray()) {
    if (versionNumber < kLinesVersion)
      Fail(QStringLiteral("a consulta em linhas existe a partir da versão %1 do formato; esta "
                          "definição é da versão %2.")
               .arg(kLinesVersion)
               .arg(int(versionNumber)));
    QStringList lines;
    for (const QJsonValue& line : queryValue.toArray()) {
      if (!line.isString()) Fail(QStringLiteral("cada linha de \"query\" deve ser um texto."));
      lines << line.toString();
    }
    // The lines "SELECT A" and "FROM B" become one text with a single line break between them and
    // none at the end.
    d.query = lines.join(QLatin1Char('\n'));
  } else {
    d.query = Text(root, "query", where, true);
  }
  // Covers both forms, including a list that is empty or holds only blank lines.
  if (d.query.trimmed().isEmpty()) Fail(QStringLiteral("a consulta está vazia."));

  const QJsonValue pageValue = root.value(QStringLiteral("page"));
  // Without "page", or without one of its keys, the defaults of the page stay in place.
  if (!pageValue.isUndefined()) {
    if (!pageValue.isObject()) Fail(QStringLiteral("\"page\" deve ser um objeto."));
    const QJsonObject page = pageValue.toObject();
    const QString pw = QStringLiteral("a página");
    const QString size = Text(page, "size", pw, false);
    if (!size.isEmpty()) {
      bool known = false;
      // Letter case is ignored, but the spelling of the table is what gets stored: "a4" becomes
      // "A4".
      for (const char* s : kSizes)
        if (size.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) {
          d.page.size = QLatin1String(s);
          known = true;
        }
      if (!known)
        Fail(QStringLiteral("o tamanho de página \"%1\" não é um de: A4, A3, A5, Letter, Legal.")
                 .arg(size));
    }
    const QString orientation = Text(page, "orientation", pw, false);
    if (!orientation.isEmpty()) {
      // Compared exactly, unlike the size: "Landscape" is refused.
      if (orientation == QLatin1String("landscape"))
        d.page.landscape = true;
      else if (orientation != QLatin1String("portrait"))
        Fail(QStringLiteral("a orientação \"%1\" não é portrait nem landscape.").arg(orientation));
    }
    const QJsonValue marginsValue = page.value(QStringLiteral("margins"));
    if (!marginsValue.isUndefined()) {
      if (!marginsValue.isObject()) Fail(QStringLiteral("\"margins\" deve ser um objeto."));
      const QJsonObject m = marginsValue.toObject();
      const QString mw = QStringLiteral("as margens");
      // The current margin is the fallback, so a side left out of "margins" keeps its default
      // while the others change.
      d.page.marginLeft = Number(m, "left", d.page.marginLeft, 0, 60, mw);
      d.page.marginTop = Number(m, "top", d.page.marginTop, 0, 60, mw);
      d.page.marginRight = Number(m, "right", d.page.marginRight, 0, 60, mw);
      d.page.marginBottom = Number(m, "bottom", d.page.marginBottom, 0, 60, mw);
    }
  }

  for (const QJsonValue& v : Array(root, "parameters", where)) {
    if (!v.isObject()) Fail(QStringLiteral("cada parâmetro deve ser um objeto."));
    const QJsonObject p = v.toObject();
    TParamDef param;
    param.name = Text(p, "name", QStringLiteral("um parâmetro"), true).trimmed().toUpper();
    // The length test refuses a bare "P_".
    if (!param.name.startsWith(QLatin1String("P_")) || param.name.size() < 3)
      Fail(QStringLiteral("o nome do parâmetro \"%1\" deve começar por P_.").arg(param.name));
    // BindQuery fills this one with the operator's name whatever the caller passes, so a
    // declaration for it would have no effect.
    if (param.name == QLatin1String(kOperatorParam))
      Fail(QStringLiteral("o parâmetro %1 é preenchido pelo sistema e não é declarado.")
               .arg(param.name));
    // Param searches those already added, so it finds an earlier declaration of the same name.
    if (d.Param(param.name))
      Fail(QStringLiteral("o parâmetro %1 está declarado duas vezes.").arg(param.name));
    const QString type = Text(p, "type", QStringLiteral("o parâmetro ") + param.name, false);
    // A missing or empty type means text.
    param.type =
        type.isEmpty() ? TParamType::Text : Choice(type, kParamTypes, QStringLiteral("o tipo"));
    d.params.push_back(param);
  }
  // Only this direction is checked: a name used in the query must be declared, while a declared
  // parameter the query doesn't use is accepted.
  for (const QString& name : ToPositionalSql(d.query).names)
    if (name != QLatin1String(kOperatorParam) && !d.Param(name))
      Fail(QStringLiteral("a consulta usa o parâmetro %1, que não está declarado.").arg(name));

  for (const QJsonValue& v : Array(root, "columns", where)) {
    if (!v.isObject()) Fail(QStringLiteral("cada coluna deve ser um objeto."));
    const QJsonObject c = v.toObject();
    TColumnDef col;
    const QString cw = QStringLiteral("uma coluna");
    col.field = Text(c, "field", cw, true).trimmed().toUpper();
    if (col.field.isEmpty()) Fail(QStringLiteral("uma coluna não diz o seu campo."));
    const QString named = QStringLiteral("a coluna ") + col.field;
    col.caption = Text(c, "caption", named, false);
    // From here on the messages can name the column, because its field is known not to be empty.
    col.widthMm = Number(c, "width", col.widthMm, 1, 500, named);
    const QString align = Text(c, "align", named, false);
    if (!align.isEmpty()) col.align = Choice(align, kAligns, QStringLiteral("o alinhamento"));
    const QString format = Text(c, "format", named, false);
    if (!format.isEmpty()) col.format = Choice(format, kFormats, QStringLiteral("o formato"));
    col.kindField = Text(c, "kind_field", named, false).trimmed().toUpper();
    // A taxid column takes a second field, named by "kind_field", so the format is refused without
    // it.
    if (col.format == TColumnFormat::TaxId && col.kindField.isEmpty())
      Fail(QStringLiteral("a coluna %1 tem o formato taxid e não diz \"kind_field\".")
               .arg(col.field));
    d.columns.push_back(col);
  }
  if (d.columns.empty()) Fail(QStringLiteral("o relatório não tem colunas."));

  const QJsonArray sort = Array(root, "sort", where);
  // An empty "sort" list is accepted in any version, since it asks for nothing.
  if (!sort.isEmpty() && versionNumber < kLinesVersion)
    Fail(QStringLiteral("\"sort\" existe a partir da versão %1 do formato; esta definição é da "
                        "versão %2.")
             .arg(kLinesVersion)
             .arg(int(versionNumber)));
  for (const QJsonValue& v : sort) {
    // "FIELD" or "FIELD desc" (or "asc"), as an ORDER BY item reads.
    const QStringList words = v.toString().simplified().split(QLatin1Char(' '));
    // value(1) gives an empty text when the item is a lone field, which then counts as ascending.
    const QString order = words.value(1).toLower();
    // An item that isn't a text reads as empty and is told apart by isString. "dtprevsaida  DESC"
    // is accepted: simplified() joins the double space, and the key becomes DTPREVSAIDA,
    // descending. Three words or another second word are refused.
    if (!v.isString() || words.first().isEmpty() || words.size() > 2 ||
        (words.size() == 2 && order != QLatin1String("asc") && order != QLatin1String("desc")))
      Fail(
          QStringLiteral("cada item de \"sort\" deve ser um campo, seguido ou não de asc ou "
                         "desc (como \"DTPREVSAIDA desc\")."));
    // The field isn't checked against the columns, as a report may sort by a field it doesn't
    // show; SortRows passes over one the data lacks.
    d.sort.push_back({words.first().toUpper(), order == QLatin1String("desc")});
  }

  // Each summed field must be one of the report's columns. It looks at d.columns when called, so
  // it may run only after all the columns are read. The exact comparison relies on both sides
  // being in upper case.
  const auto checkSums = [&d](const QStringList& sums, const QString& where) {
    for (const QString& s : sums) {
      bool shown = false;
      for (const TColumnDef& c : d.columns) shown = shown || c.field == s;
      if (!shown)
        Fail(
            QStringLiteral("%1 soma o campo %2, que não é uma coluna do relatório.").arg(where, s));
    }
  };
  for (const QJsonValue& v : Array(root, "groups", where)) {
    if (!v.isObject()) Fail(QStringLiteral("cada grupo deve ser um objeto."));
    const QJsonObject g = v.toObject();
    TGroupDef group;
    // The grouping field needn't be a column; FieldsUsed reports it either way.
    group.field = Text(g, "field", QStringLiteral("um grupo"), true).trimmed().toUpper();
    if (group.field.isEmpty()) Fail(QStringLiteral("um grupo não diz o seu campo."));
    const QString gw = QStringLiteral("o grupo ") + group.field;
    group.header = Text(g, "header", gw, false);
    group.footer = Text(g, "footer", gw, false);
    group.sums = Fields(g, "sums", gw);
    checkSums(group.sums, gw);
    d.groups.push_back(group);
  }
  const QJsonValue totalValue = root.value(QStringLiteral("total"));
  if (!totalValue.isUndefined()) {
    if (!totalValue.isObject()) Fail(QStringLiteral("\"total\" deve ser um objeto."));
    const QJsonObject t = totalValue.toObject();
    d.totalCaption = Text(t, "caption", QStringLiteral("o total"), false);
    d.totalSums = Fields(t, "sums", QStringLiteral("o total"));
    checkSums(d.totalSums, QStringLiteral("o total"));
  }
  const QJsonValue chartValue = root.value(QStringLiteral("chart"));
  if (!chartValue.isUndefined()) {
    if (versionNumber < kChartVersion)
      Fail(QStringLiteral("\"chart\" existe a partir da versão %1 do formato; esta definição "
                          "é da versão %2.")
               .arg(kChartVersion)
               .arg(int(versionNumber)));
    if (!chartValue.isObject()) Fail(QStringLiteral("\"chart\" deve ser um objeto."));
    const QJsonObject c = chartValue.toObject();
    const QString cw = QStringLiteral("o gráfico");
    // A misspelt key would otherwise pass unseen, for instance a title that never shows. A key
    // added to the chart has to be added to kChartKeys too.
    for (auto it = c.begin(); it != c.end(); ++it) {
      bool known = false;
      for (const char* k : kChartKeys) known = known || it.key() == QLatin1String(k);
      if (!known) Fail(QStringLiteral("o gráfico não tem a chave \"%1\".").arg(it.key()));
    }
    // This flag is what ToJson and FieldsUsed test before they look at the other chart values.
    d.chart.shown = true;
    d.chart.kind =
        Choice(Text(c, "kind", cw, true), kChartKinds, QStringLiteral("o tipo de gráfico"));
    d.chart.title = Text(c, "title", cw, false);
    d.chart.dateField = Text(c, "date_field", cw, true).trimmed().toUpper();
    d.chart.valueField = Text(c, "value_field", cw, true).trimmed().toUpper();
    if (d.chart.dateField.isEmpty()) Fail(QStringLiteral("o gráfico não diz \"date_field\"."));
    if (d.chart.valueField.isEmpty()) Fail(QStringLiteral("o gráfico não diz \"value_field\"."));
    // The value field has to be a column like any summed field; the date field isn't held to that.
    checkSums({d.chart.valueField}, cw);
  }
  return d;
}

// A file that can't be opened or is over 4 MiB gives an EPsError naming it. Faults in its content
// come from FromJson as EDefinitionError, without the file's name.
TReportDefinition TReportDefinition::Load(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw EPsError(QStringLiteral("Não foi possível ler a definição do relatório \"%1\": %2")
                       .arg(file, f.errorString()));
  // Far larger than any definition; a wrong file is not read whole into memory.
  if (f.size() > 4 * 1024 * 1024)
    throw EPsError(
        QStringLiteral("O arquivo \"%1\" é grande demais para uma definição de relatório.")
            .arg(file));
  return FromJson(f.readAll());
}

// Writes what FromJson reads, with no checks of its own. Optional texts and lists are mostly left
// out when empty. QJsonObject keeps its keys sorted, so the order of the assignments doesn't show
// in the file.
QByteArray TReportDefinition::ToJson() const {
  QJsonObject root;
  root[QStringLiteral("format")] = QLatin1String(kDefinitionFormat);
  // The line break alone decides the form: a query read as one text containing breaks is written
  // back as a list of lines, and the version rises to match.
  const bool lines = query.contains(QLatin1Char('\n'));
  // Picks the version by the features in use, since FromJson refuses a feature in a version below
  // its own. A definition with both lines and a chart gets kLinesVersion, so that constant must
  // not be lower than kChartVersion.
  root[QStringLiteral("version")] = lines || !sort.empty() ? kLinesVersion
                                    : chart.shown          ? kChartVersion
                                                           : 1;
  root[QStringLiteral("code")] = code;
  root[QStringLiteral("title")] = title;
  if (!subtitle.isEmpty()) root[QStringLiteral("subtitle")] = subtitle;
  QJsonObject margins{{QStringLiteral("left"), page.marginLeft},
                      {QStringLiteral("top"), page.marginTop},
                      {QStringLiteral("right"), page.marginRight},
                      {QStringLiteral("bottom"), page.marginBottom}};
  root[QStringLiteral("page")] =
      QJsonObject{{QStringLiteral("size"), page.size},
                  {QStringLiteral("orientation"),
                   page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
                  {QStringLiteral("margins"), margins}};
  QJsonArray ps;
  for (const TParamDef& p : params)
    ps.append(QJsonObject{{QStringLiteral("name"), p.name},
                          {QStringLiteral("type"), NameOf(p.type, kParamTypes)}});
  root[QStringLiteral("parameters")] = ps;
  // A query of several lines is written line by line, to be read and edited as it stands.
  root[QStringLiteral("query")] =
      lines ? QJsonValue(QJsonArray::fromStringList(query.split(QLatin1Char('\n'))))
            : QJsonValue(query);
  if (!sort.empty()) {
    QJsonArray keys;
    // Ascending is left unwritten, as FromJson takes a lone field for it.
    for (const TSortKey& k : sort)
      keys.append(k.descending ? k.field + QStringLiteral(" desc") : k.field);
    root[QStringLiteral("sort")] = keys;
  }
  QJsonArray gs;
  for (const TGroupDef& g : groups) {
    QJsonObject o{{QStringLiteral("field"), g.field}, {QStringLiteral("header"), g.header}};
    if (!g.footer.isEmpty()) o[QStringLiteral("footer")] = g.footer;
    if (!g.sums.isEmpty()) o[QStringLiteral("sums")] = QJsonArray::fromStringList(g.sums);
    gs.append(o);
  }
  root[QStringLiteral("groups")] = gs;
  QJsonArray cs;
  for (const TColumnDef& c : columns) {
    QJsonObject o{{QStringLiteral("field"), c.field},
                  {QStringLiteral("caption"), c.caption},
                  {QStringLiteral("width"), c.widthMm},
                  {QStringLiteral("align"), NameOf(c.align, kAligns)},
                  {QStringLiteral("format"), NameOf(c.format, kFormats)}};
    if (!c.kindField.isEmpty()) o[QStringLiteral("kind_field")] = c.kindField;
    cs.append(o);
  }
  root[QStringLiteral("columns")] = cs;
  // Leaving out an empty total loses nothing: reading without the key leaves the same empty
  // caption and sums.
  if (!totalCaption.isEmpty() || !totalSums.isEmpty())
    root[QStringLiteral("total")] =
        QJsonObject{{QStringLiteral("caption"), totalCaption},
                    {QStringLiteral("sums"), QJsonArray::fromStringList(totalSums)}};
  if (chart.shown) {
    QJsonObject c{{QStringLiteral("kind"), NameOf(chart.kind, kChartKinds)},
                  {QStringLiteral("date_field"), chart.dateField},
                  {QStringLiteral("value_field"), chart.valueField}};
    if (!chart.title.isEmpty()) c[QStringLiteral("title")] = chart.title;
    root[QStringLiteral("chart")] = c;
  }
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure at
// any step leaves an existing definition as it was. The steps run left to right and stop at the
// first that fails; without commit() the temporary file is discarded.
void TReportDefinition::Save(const QString& file) const {
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write(ToJson()) < 0 || !f.commit())
    throw EPsError(QStringLiteral("Não foi possível gravar a definição do relatório \"%1\": %2")
                       .arg(file, f.errorString()));
}

// Ignores letter case and gives null for an undeclared name. The pointer leads into params, so
// adding or removing a parameter can leave it dangling.
const TParamDef* TReportDefinition::Param(const QString& name) const {
  for (const TParamDef& p : params)
    if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

QStringList TReportDefinition::ParamNames() const {
  QStringList out;
  for (const TParamDef& p : params) out << p.name;
  return out;
}

// Gathers the fields the rows must supply for the report to be complete, hidden ones included:
// kinds, groups, header and footer templates, sort keys and the chart. Each comes once, in the
// order first met, columns first.
QStringList TReportDefinition::FieldsUsed() const {
  QStringList out;
  const auto add = [&out](const QString& f) {
    // The empty test lets callers pass optional names such as kindField directly. Duplicates are
    // found by exact comparison, so a definition built in code should use upper-case names, as
    // FromJson does.
    if (!f.isEmpty() && !out.contains(f)) out << f;
  };
  for (const TColumnDef& c : columns) {
    add(c.field);
    add(c.kindField);
  }
  for (const TGroupDef& g : groups) {
    add(g.field);
    for (const QString& f : TemplateFields(g.header)) add(f);
    for (const QString& f : TemplateFields(g.footer)) add(f);
    for (const QString& f : g.sums) add(f);
  }
  for (const QString& f : totalSums) add(f);
  for (const TSortKey& k : sort) add(k.field);
  if (chart.shown) {
    add(chart.dateField);
    add(chart.valueField);
  }
  return out;
}

}  // namespace ps::report
