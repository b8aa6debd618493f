// A month's spreadsheet weighed line by line before anything is stored.

#include "Cli_tsr01300/TImportaPlanilha.h"

#include "Cli_tsr01300/TPlanilhaMes.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"
#include "common/StrUtils.h"
#include "rpc/Methods.h"

#include <QJsonArray>

#include <cmath>

namespace Cli_tsr01300 {

using ps::importing::TCellKind;
using ps::importing::TReadCell;
using ps::importing::TReadRow;
using ps::importing::TReadSheet;

// Entries have the form key|text, and the keys must match those passed to Msg further down. A %1
// is filled by the code that raises the message. Imp_Valor starts in lower case because Check puts
// the quoted cell text before it. Keys without the Imp_ prefix, such as Forn_inf, are not added
// here, so the list given to the import must hold them already.
QStringList MensagensImportacao() {
  return {
      QStringLiteral("Imp_Emp|Empresa da linha diferente da empresa informada."),
      QStringLiteral("Imp_Forn_Dif|Código e inscrição de fornecedores diferentes."),
      QStringLiteral("Imp_Dec|Valor com mais de duas casas decimais."),
      QStringLiteral("Imp_Valor|não é um valor válido."),
      QStringLiteral("Imp_Dup|Linha repetida: mesma empresa, fornecedor e data da linha %1."),
      QStringLiteral("Imp_Form|Fórmula sem valor calculado: abra a planilha no programa de "
                     "planilhas, salve-a e importe de novo."),
      QStringLiteral("Imp_Erro|Célula com erro de fórmula (%1)."),
      QStringLiteral("Imp_Mescla|A planilha tem células mescladas na tabela (%1): desfaça a "
                     "mesclagem e importe de novo."),
      QStringLiteral("Imp_Cab|A planilha não tem a linha de títulos das colunas: Fornecedor ou "
                     "Inscrição, Data e Valor."),
      QStringLiteral("Imp_Col|A coluna \"%1\" aparece mais de uma vez nos títulos."),
      QStringLiteral("Imp_Vazia|A planilha não tem nenhuma linha de previsão."),
  };
}

// Turns "12.345.678/0001-90" into "12345678000190". Text made of punctuation alone gives an empty
// string, and letters keep their case, so look-ups by tax id are case-sensitive.
QString InscricaoArmazenada(const QString& typed) {
  QString stored;
  for (const QChar c : typed)
    if (c.isLetterOrNumber()) stored += c;
  return stored;
}

// The indexes hold positions in all_ rather than pointers, because push_back may move the
// elements. A repeated code or tax id still adds an element, but the index keeps the first. An
// empty tax id is not indexed, so it cannot match a blank look-up.
void TCadastroFornecedores::Add(const TFornecedorCadastro& supplier) {
  const int at = int(all_.size());
  all_.push_back(supplier);
  if (!byCode_.contains(supplier.code)) byCode_.insert(supplier.code, at);
  const QString taxId = InscricaoArmazenada(supplier.taxId);
  if (!taxId.isEmpty() && !byTaxId_.contains(taxId)) byTaxId_.insert(taxId, at);
}

// Null when the code is not registered. The pointer goes into all_ and is good until the next Add,
// so the register is filled completely before lines are checked; Check copies the supplier it
// finds.
const TFornecedorCadastro* TCadastroFornecedores::ByCode(const QString& code) const {
  const auto it = byCode_.constFind(code);
  return it == byCode_.cend() ? nullptr : &all_[size_t(*it)];
}

// The typed text goes through the same reduction as in Add, which is why a masked and an unmasked
// tax id find the same supplier.
const TFornecedorCadastro* TCadastroFornecedores::ByTaxId(const QString& typed) const {
  const auto it = byTaxId_.constFind(InscricaoArmazenada(typed));
  return it == byTaxId_.cend() ? nullptr : &all_[size_t(*it)];
}

// The map of stored amounts and the search for repeated lines both rely on this key, so whoever
// fills TGravadas must build its keys here. The day is a whole Julian day number: supplier 12 on
// 01/01/2024 gives "12", a tab and 2460311.
QString ChaveGravada(const QString& supplier, const QDate& date) {
  return supplier + QLatin1Char('\t') + QString::number(date.toJulianDay());
}

namespace {

// A caption compared without regard to case, accents and blanks.
QString Caption(const QString& text) {
  // Decomposing first splits an accented letter into its base letter and a combining mark, which
  // the loop then drops. " Razão  SOCIAL" becomes "razao social".
  QString out;
  for (const QChar c : text.normalized(QString::NormalizationForm_D))
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.toLower().simplified();
}

// Zero-based cell positions; -1 means the sheet lacks that column, and it is passed as it is to
// TReadRow::Cell.
struct TColumns {
  int company = -1, supplier = -1, taxId = -1, name = -1, date = -1, amount = -1;
};

// The header row: the first that names Data, Valor and Fornecedor or Inscrição.
qsizetype FindHeader(const TReadSheet& sheet, TColumns& columns, const ps::TMessages& msgs) {
  // Pairs a caption with the member it fills, so one loop serves all the columns. Razão Social is
  // recognised here, which catches a repeated title, but no later step reads its cells: the name
  // shown comes from the register.
  const struct {
    const QString& caption;
    int TColumns::*slot;
  } known[] = {{kColEmpresa, &TColumns::company}, {kColFornecedor, &TColumns::supplier},
               {kColInscricao, &TColumns::taxId}, {kColRazaoSocial, &TColumns::name},
               {kColData, &TColumns::date},       {kColValor, &TColumns::amount}};
  for (qsizetype r = 0; r < qsizetype(sheet.rows.size()); ++r) {
    const TReadRow& row = sheet.rows[size_t(r)];
    TColumns found;
    QString repeated;
    for (int c = 0; c < int(row.cells.size()); ++c) {
      if (row.cells[size_t(c)].kind != TCellKind::Text) continue;
      const QString caption = Caption(row.cells[size_t(c)].text);
      for (const auto& k : known) {
        if (caption != Caption(k.caption)) continue;
        // A repeat is noted rather than thrown at once, because the row may turn out to be loose
        // text above the table. It becomes an error below, once the row has proved to be the
        // header.
        if (found.*k.slot >= 0) repeated = k.caption;
        found.*k.slot = c;
      }
    }
    if (found.date < 0 || found.amount < 0 || (found.supplier < 0 && found.taxId < 0)) continue;
    if (!repeated.isEmpty()) throw ps::EPsError(msgs.Msg(QStringLiteral("Imp_Col")).arg(repeated));
    // The caller's columns change only when a header is accepted, so positions from a rejected row
    // do not leak into it.
    columns = found;
    return r;
  }
  throw ps::EPsError(msgs.Msg(QStringLiteral("Imp_Cab")));
}

// A formula without a result counts as filled. Otherwise its row could be skipped as blank, or the
// missing value reported as not informed, instead of reaching the Imp_Form message.
bool Filled(const TReadCell& cell) {
  return cell.kind != TCellKind::Empty || cell.formula;
}

// The text a cell shows in the preview and in messages.
QString Shown(const TReadCell& cell) {
  return cell.text.trimmed();
}

// Why line was refused, or empty: the first test it fails, in the order a typed entry is
// checked (supplier, date, amount), the file's own rules first.
class TLineChecker {
 public:
  TLineChecker(const TReadSheet& sheet, const TColumns& columns, const QString& company,
               const QDate& first, const QDate& last, const TCadastroFornecedores& suppliers,
               const ps::TMessages& msgs)
      : sheet_(sheet),
        columns_(columns),
        company_(company),
        first_(first),
        last_(last),
        suppliers_(suppliers),
        msgs_(msgs) {}

  // Fills line as it goes and stops at the first failure, so the fields of later tests keep their
  // defaults. A line refused for its supplier has no dateText or amountText, and the preview shows
  // those columns blank.
  QString Check(const TReadRow& row, TLinhaPlanilha& line) const {
    // The name column is left out, so a formula error there does not refuse the line.
    const int used[] = {columns_.company, columns_.supplier, columns_.taxId, columns_.date,
                        columns_.amount};
    for (const int c : used) {
      const TReadCell& cell = row.Cell(c);
      if (cell.formula && cell.kind == TCellKind::Empty) return Msg("Imp_Form");
      if (cell.kind == TCellKind::Error) return Msg("Imp_Erro").arg(cell.text);
    }
    // A blank or absent company passes: the line then belongs to the company being imported.
    const TReadCell& company = row.Cell(columns_.company);
    if (Filled(company) && ps::Ajusta(Shown(company), 2) != company_) return Msg("Imp_Emp");

    const QString code = Shown(row.Cell(columns_.supplier));
    const QString taxId = Shown(row.Cell(columns_.taxId));
    // The code takes precedence over the tax id. When both are given, the tax id does not search;
    // it only has to agree with the supplier the code found, punctuation aside.
    line.supplierText = code.isEmpty() ? taxId : code;
    if (code.isEmpty() && taxId.isEmpty()) return Msg("Forn_inf");
    const TFornecedorCadastro* found =
        code.isEmpty() ? suppliers_.ByTaxId(taxId) : suppliers_.ByCode(code);
    if (!found) return Msg("FORN_N_CAD");
    if (!code.isEmpty() && !taxId.isEmpty() &&
        InscricaoArmazenada(taxId) != InscricaoArmazenada(found->taxId))
      return Msg("Imp_Forn_Dif");
    line.supplier = *found;

    const TReadCell& date = row.Cell(columns_.date);
    line.dateText = Shown(date);
    if (!Filled(date)) return Msg("Data_inf");
    if (date.kind == TCellKind::Number || date.kind == TCellKind::Date) {
      // A plain number is converted by the sheet's OleDay, while a Date cell already holds an OLE
      // day. The floor drops any time of day: 45292.75 becomes 45292, which is 01/01/2024, so the
      // month limits and the repeat test work on whole days.
      const double ole = date.kind == TCellKind::Number ? sheet_.OleDay(date.number) : date.number;
      line.date = ps::OleToDate(std::floor(ole));
      line.dateText = ps::FormatDateBR(std::floor(ole));
    } else if (const auto parsed = ps::ParseDateBR(line.dateText)) {
      line.date = *parsed;
    }
    // Text that could not be parsed leaves line.date null, which is invalid and so ends here too.
    // Days before OLE day 0, 30/12/1899, are also refused.
    if (!line.date.isValid() || ps::DateToOle(line.date) < 0)
      return QLatin1Char('\'') + line.dateText + QStringLiteral("' ") + Msg("Data_Inv");
    if (line.date < first_ || line.date > last_) return Msg("Data_mes");

    const TReadCell& amount = row.Cell(columns_.amount);
    line.amountText = Shown(amount);
    if (!Filled(amount)) return Msg("Valor_inf");
    // Stays empty for any other kind of cell, such as a date in the amount column, and the line is
    // then refused with Imp_Valor.
    std::optional<double> value;
    if (amount.kind == TCellKind::Number)
      value = amount.number;
    else if (amount.kind == TCellKind::Text)
      value = Amount(line.amountText);
    if (!value || !std::isfinite(*value))
      return QLatin1Char('\'') + line.amountText + QStringLiteral("' ") + Msg("Imp_Valor");
    // Cents to within the float noise of a computed result, never a third decimal.
    const double cents = *value * 100;
    if (std::abs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::abs(cents)))
      return Msg("Imp_Dec");
    line.amount = ps::RoundDec(*value, 2);
    // Tested after rounding, so an amount that comes down to 0.00 is refused just like a negative
    // one.
    if (!(line.amount > 0)) return Msg("Valor_menor");
    return {};
  }

 private:
  QString Msg(const char* key) const { return msgs_.Msg(QLatin1String(key)); }

  // An amount written as text, with the sheet's decimal separator; a currency sign and
  // blanks are allowed.
  std::optional<double> Amount(QString text) const {
    text.remove(QStringLiteral("R$"));
    // The no-break space, which spreadsheets often put after the currency sign or between
    // thousands, is not matched by the plain blank removed next.
    text.remove(QChar(0x00A0));
    text.remove(QLatin1Char(' '));
    if (sheet_.decimalSeparator == u',') return ps::ParseFloatBR(text);
    // Decimals after a dot: commas group the thousands, by three digits.
    const qsizetype dot = text.indexOf(u'.');
    const QString whole = dot < 0 ? text : text.left(dot);
    const QStringList groups = whole.split(u',');
    // The first group may have any length, the following ones must have three characters.
    // "1,234.50" goes on as 1234.50, while "12,50" is refused instead of being read as 1250.
    for (qsizetype g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return std::nullopt;
    text.remove(u',');
    // Exponent notation such as "1e3" and a leading plus are refused before the parser sees them.
    if (text.startsWith(u'+') || text.contains(u'e') || text.contains(u'E')) return std::nullopt;
    return ps::ParseFloatRaw(text);
  }

  // References to the caller's objects, which must outlive the checker; the two dates are copies.
  const TReadSheet& sheet_;
  const TColumns& columns_;
  const QString& company_;
  const QDate first_, last_;
  const TCadastroFornecedores& suppliers_;
  const ps::TMessages& msgs_;
};

}  // namespace

// Finds the header, then takes the rows below it in order: skip, check, look for a repeat, compare
// with the stored amount, count. A problem with the sheet as a whole throws, but a bad line is
// kept with its reason, so the clerk sees every refusal in one pass. The four counters add up to
// the number of lines.
TImportacao ClassificaPlanilha(const TReadSheet& sheet, const QString& file, const QString& company,
                               const QDate& first, const QDate& last,
                               const TCadastroFornecedores& suppliers, const TGravadas& stored,
                               const ps::TMessages& msgs) {
  TColumns columns;
  const qsizetype header = FindHeader(sheet, columns, msgs);
  // Merged cells above the table (a title over several columns) are the sheet's own
  // matter; inside it a value would stand for several cells.
  const int headerRow = sheet.rows[size_t(header)].number;
  // Compared by the file's row numbers, not by the index in rows. With the header on row 3, a
  // merge ending on row 2 passes and one ending on row 3 is refused, as is any merge further down.
  for (const auto& m : sheet.merged)
    if (m.lastRow >= headerRow)
      throw ps::EPsError(msgs.Msg(QStringLiteral("Imp_Mescla")).arg(m.ref));

  TImportacao out;
  out.file = file;
  out.company = company;
  const TLineChecker checker(sheet, columns, company, first, last, suppliers, msgs);
  // Filled by accepted lines alone. A refused line does not claim its key, so a correct line for
  // the same supplier and day further down is not called a repeat of it.
  QHash<QString, int> seen;  // supplier and day -> the line that had them first
  for (size_t r = size_t(header) + 1; r < sheet.rows.size(); ++r) {
    const TReadRow& row = sheet.rows[r];
    const int used[] = {columns.company, columns.supplier, columns.taxId, columns.date,
                        columns.amount};
    bool any = false;
    for (const int c : used) any = any || Filled(row.Cell(c));
    if (!any) continue;  // a note beside the table, or a blank row
    // The export's own total: its caption in the first column, no supplier and no date.
    if (Caption(row.Cell(0).text) == Caption(kLinhaTotal) && !Filled(row.Cell(columns.supplier)) &&
        !Filled(row.Cell(columns.taxId)) && !Filled(row.Cell(columns.date)))
      continue;
    TLinhaPlanilha line;
    line.line = row.number;
    line.motivo = checker.Check(row, line);
    if (line.motivo.isEmpty()) {
      const QString key = ChaveGravada(line.supplier.code, line.date);
      if (const auto it = seen.constFind(key); it != seen.cend()) {
        // The repeat is not inserted, so a third occurrence also names the first line.
        line.motivo = msgs.Msg(QStringLiteral("Imp_Dup")).arg(*it);
      } else {
        seen.insert(key, line.line);
        const auto was = stored.constFind(key);
        // Half a cent absorbs the float noise between two amounts in cents: stored 100.00 against
        // 100.00 is Igual, against 100.01 Diferente.
        line.situacao = was == stored.cend()                   ? TSituacaoLinha::Nova
                        : std::abs(*was - line.amount) < 0.005 ? TSituacaoLinha::Igual
                                                               : TSituacaoLinha::Diferente;
        // Kept for two later uses: the preview's "gravada com" text and the original row of a
        // modify change.
        if (was != stored.cend()) line.stored = *was;
      }
    }
    // A reason outweighs situacao, so a line refused by the checker or as a repeat is counted as
    // refused.
    switch (line.motivo.isEmpty() ? line.situacao : TSituacaoLinha::Recusada) {
      case TSituacaoLinha::Nova:
        ++out.novas;
        break;
      case TSituacaoLinha::Igual:
        ++out.iguais;
        break;
      case TSituacaoLinha::Diferente:
        ++out.diferentes;
        break;
      case TSituacaoLinha::Recusada:
        line.situacao = TSituacaoLinha::Recusada;
        ++out.recusadas;
        break;
    }
    out.lines.push_back(std::move(line));
  }
  // Reached when the rows under the header were all blank, notes or the total. A sheet with
  // nothing but refused lines does not throw; it goes on to the preview.
  if (out.lines.empty()) throw ps::EPsError(msgs.Msg(QStringLiteral("Imp_Vazia")));
  return out;
}

ps::TImportQuery PreviaImportacao(const TImportacao& import) {
  ps::TImportQuery q;
  q.title = QStringLiteral("Importar planilha: ") + import.file;
  q.headers = {QStringLiteral("Linha"),   kColFornecedor, kColInscricao,
               kColRazaoSocial,           kColData,       kColValor,
               QStringLiteral("Situação")};
  // Positions in headers: Linha and Valor.
  q.rightAligned = {0, 5};
  const QString money = QStringLiteral("#,##0.00");
  for (const TLinhaPlanilha& l : import.lines) {
    QString outcome;
    switch (l.situacao) {
      case TSituacaoLinha::Nova:
        outcome = QStringLiteral("Nova");
        break;
      case TSituacaoLinha::Igual:
        outcome = QStringLiteral("Igual à gravada");
        break;
      case TSituacaoLinha::Diferente:
        outcome =
            QStringLiteral("Diferente: gravada com %1").arg(ps::FormatFloatBR(money, l.stored));
        break;
      case TSituacaoLinha::Recusada:
        outcome = QStringLiteral("Recusada: ") + l.motivo;
        // Taken before the row is appended, so the current size is the index this line is about to
        // get.
        q.refusedRows << int(q.rows.size());
        break;
    }
    // A refused line shows the file's own text, since its supplier, date or amount may never have
    // been filled; an accepted one shows the registered code and the normalised values.
    const bool refused = l.situacao == TSituacaoLinha::Recusada;
    q.rows.append(
        {QString::number(l.line), refused ? l.supplierText : l.supplier.code,
         ps::FormatMaskText(ps::PictPess(l.supplier.kind), l.supplier.taxId), l.supplier.name,
         refused || !l.date.isValid() ? l.dateText : l.date.toString(QStringLiteral("dd/MM/yyyy")),
         refused ? l.amountText : ps::FormatFloatBR(money, l.amount), outcome});
  }
  q.differing = import.diferentes;
  // One refused line blocks the whole import. Two differing lines and no new one still allow
  // storing, though the change set then has content only if the clerk chooses to replace.
  q.canStore = import.recusadas == 0 && import.novas + import.diferentes > 0;
  q.summary = QStringLiteral(
                  "Linhas novas: %1; iguais às gravadas: %2; diferentes das "
                  "gravadas: %3; recusadas: %4.")
                  .arg(import.novas)
                  .arg(import.iguais)
                  .arg(import.diferentes)
                  .arg(import.recusadas);
  // With no refusal, canStore is false only when there are no new and no differing lines. An
  // import without lines has already thrown, so all of them equal the stored ones and the second
  // text holds.
  if (import.recusadas > 0)
    q.summary += QStringLiteral(
        " Nada será gravado: corrija as linhas recusadas e importe de "
        "novo.");
  else if (!q.canStore)
    q.summary += QStringLiteral(" Nada a gravar: todas as linhas já estão gravadas.");
  return q;
}

// Refused lines are simply left out here, so the all-or-nothing rule depends on canStore being
// respected before this is called. Equal lines add nothing, nor do differing ones without replace.
QJsonObject ConjuntoImportacao(const TImportacao& import, bool replace) {
  const auto field = [](const char* name, const char* type, int size = 0) {
    QJsonObject f{{QStringLiteral("name"), QLatin1String(name)},
                  {QStringLiteral("type"), QLatin1String(type)}};
    if (size) f[QStringLiteral("size")] = size;
    return f;
  };
  QJsonArray changes;
  for (const TLinhaPlanilha& l : import.lines) {
    // The values follow the order of the fields array below; change one and the other must change
    // with it. The amount is a parameter so that original and values differ in nothing else.
    const auto row = [&](double amount) {
      return QJsonArray{import.company, l.supplier.code, ps::DateToOle(l.date), amount};
    };
    if (l.situacao == TSituacaoLinha::Nova)
      changes.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                 {QStringLiteral("values"), row(l.amount)}});
    else if (l.situacao == TSituacaoLinha::Diferente && replace)
      changes.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("modify")},
                                 {QStringLiteral("original"), row(l.stored)},
                                 {QStringLiteral("values"), row(l.amount)}});
  }
  // The size is written for the two string fields only, as field leaves out a zero. The file name
  // is cut to the length the call allows.
  return {{QStringLiteral("fields"),
           QJsonArray{field("CDEMPRESA", "string", 2), field("CDFORNECED", "string", 21),
                      field("DTPREVSAIDA", "datetime"), field("VRPREVSAIDA", "float")}},
          {QStringLiteral("changes"), changes},
          {QStringLiteral("file"), import.file.left(ps::rpc::kMaxFileName)}};
}

}  // namespace Cli_tsr01300
