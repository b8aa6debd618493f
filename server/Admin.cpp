/*
 * Fills a database with demonstration data, maintains operators and renders the change history as
 * a text table. CreateDemoData commits companies and suppliers first, since the entries drawn
 * afterwards refer to them, then writes those entries through TEntries and finishes with
 * SetOperator, which runs in a transaction of its own. Rows that already exist are skipped and the
 * draws start from fixed seeds, so repeating a run for the same day finds its own rows again.
 * HistoryText reads through TEntries as well, collecting the pages before it lays out the columns.
 */
#include "Admin.h"

#include "Entries.h"
#include "History.h"
#include "Secrets.h"
#include "SessionCache.h"
#include "WireValues.h"
#include "common/DateUtils.h"
#include "common/EntryHistory.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"
#include "rpc/Methods.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace ps::server {

namespace {

// Check digit by weighted sum modulo 11. Weights run from left to right, falling from firstWeight
// to 2 and then starting again at wrapAt. Remainders 0 and 1 give 0, because 11 - r would be 11 or
// 10 and not a single digit. The text must hold digits only, as digitValue() is -1 for anything
// else.
int Mod11Digit(const QString& digits, int firstWeight, int wrapAt) {
  int sum = 0;
  int w = firstWeight;
  for (QChar c : digits) {
    sum += c.digitValue() * w;
    w = w == 2 ? wrapAt : w - 1;
  }
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

// The statement must be a count, as the test is on its first value being above zero.
bool Exists(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values) {
  return ctx.ScalarInt(sql, values) > 0;
}

// A small deterministic generator, so the demonstration data is the same on every machine.
struct TLcg {
  quint32 state;
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus; the new state is also
  // the value returned.
  quint32 next() { return state = state * 1664525u + 1013904223u; }
  // The low 8 bits are dropped because in a generator with a power-of-two modulus they repeat
  // after short cycles. That leaves 24 bits, about 16.7 million values, so n must be above zero
  // and well below that; the largest used here is 4800000.
  int below(int n) { return int((next() >> 8) % quint32(n)); }
};

}  // namespace

// For 15 June 2024 this is 1 December 2023; for any day of December 2024 it is 1 December 2024.
QDate DemoDecember(const QDate& today) {
  return QDate(today.month() == 12 ? today.year() : today.year() - 1, 12, 1);
}

// The second digit also covers the first, so the order of the two steps matters. For 111444777 the
// first sum is 162, remainder 8, digit 3; the second, over ten digits, is 204, remainder 6, digit
// 5, giving 11144477735. The weights end at 2 exactly on the last digit, so wrapAt is never used.
QString CompleteCpf(const QString& nine) {
  QString s = nine;
  s += QString::number(Mod11Digit(s, 10, 10));
  s += QString::number(Mod11Digit(s, 11, 11));
  return s;
}

// Twelve digits take the weights 5 4 3 2 9 8 7 6 5 4 3 2, hence the restart at 9. For 112223330001
// the sums are 102 and 120, with remainders 3 and 10, so the digits are 8 and 1. The input must
// have its twelve digits, or the weights shift.
QString CompleteCnpj(const QString& twelve) {
  QString s = twelve;
  s += QString::number(Mod11Digit(s, 5, 9));
  s += QString::number(Mod11Digit(s, 6, 9));
  return s;
}

// Without demoPassword the operator's password is left as it is. An empty one makes SetOperator
// throw at the very end, when the data has already been written.
TDemoSummary CreateDemoData(TDbContext& ctx, const QDate& today,
                            const std::optional<QString>& demoPassword) {
  static const std::array<std::pair<const char*, const char*>, 4> companies{{
      {"01", "Comercial Paulista de Ferragens Ltda"},
      {"02", "Indústria Mineira de Alimentos S.A."},
      {"03", "Distribuidora Gaúcha de Bebidas Ltda"},
      {"04", "Transportes Nordeste Ltda"},
  }};
  static const std::array<const char*, 20> firms{
      "Aço Forte Siderurgia Ltda",     "Papelaria Ipiranga Ltda",
      "Embalagens Tietê S.A.",         "Transportadora Serra Verde Ltda",
      "Elétrica Paraná Comércio Ltda", "Química Atlântico S.A.",
      "Madeireira Amazonas Ltda",      "Gráfica Bandeirantes Ltda",
      "Laticínios Vale do Sul S.A.",   "Informática Cerrado Ltda",
      "Têxtil Blumenau S.A.",          "Ferragens São Jorge Ltda",
      "Combustíveis Rota 116 Ltda",    "Limpeza Cristal Serviços Ltda",
      "Plásticos Guarani Ltda",        "Segurança Fortaleza Ltda",
      "Cerâmica Vale do Itajaí S.A.",  "Telecom Pantanal Ltda",
      "Moinho Santa Clara S.A.",       "Contabilidade Horizonte Ltda"};
  static const std::array<const char*, 16> people{
      "Ana Paula de Souza",   "João Carlos Pereira",   "Maria das Graças Lima",
      "José Antônio Ribeiro", "Francisca Oliveira",    "Luiz Fernando Costa",
      "Patrícia Gonçalves",   "Marcos Vinícius Alves", "Sebastião Rodrigues",
      "Juliana Araújo",       "Raimundo Nonato Silva", "Cláudia Martins",
      "Antônio Carlos Rocha", "Fernanda Barbosa",      "Paulo Sérgio Teixeira",
      "Luciana Moreira"};

  TDemoSummary summary;
  TTransaction tx(ctx);
  for (const auto& [code, name] : companies) {
    if (Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"),
               {QString::fromLatin1(code)}))
      continue;
    ctx.Exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES (?, ?)"),
             {QString::fromLatin1(code), QString::fromUtf8(name)})
        .Finish();
    ++summary.companies;
  }

  // One generator serves firms and people in turn, so adding or moving a name changes the tax ids
  // of those after it.
  TLcg rng{20240601u};
  QStringList supplierCodes;
  auto addSupplier = [&](const QString& code, const QString& taxId, const QString& name,
                         const char* kind) {
    // Recorded before the existence check, so the entries are drawn from the same 36 codes whether
    // or not a supplier was already there.
    supplierCodes << code;
    if (Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = ?"), {code}))
      return;
    // The short name is the first two words: "Papelaria Ipiranga Ltda" gives "Papelaria Ipiranga".
    ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                            "NMFANTFORN, IDTPIJURFORN)"
                            " VALUES (?, ?, ?, ?, ?)"),
             {code, taxId, name.left(40), name.section(QLatin1Char(' '), 0, 1).left(40),
              QString::fromLatin1(kind)})
        .Finish();
    ++summary.suppliers;
  };
  int serial = 0;
  for (const char* name : firms) {
    // Codes continue across both loops: firms get 000001 to 000020 and people 000021 to 000036.
    // The random number is drawn even for a supplier that exists, which keeps the later tax ids
    // unchanged.
    ++serial;
    QString base =
        QStringLiteral("%1").arg(10000000 + int(rng.next() % 89999999u), 8, 10, QLatin1Char('0'));
    addSupplier(QStringLiteral("%1").arg(serial, 6, 10, QLatin1Char('0')),
                CompleteCnpj(base + QStringLiteral("0001")), QString::fromUtf8(name), "J");
  }
  for (const char* name : people) {
    ++serial;
    QString base =
        QStringLiteral("%1").arg(100000000 + int(rng.next() % 899999999u), 9, 10, QLatin1Char('0'));
    addSupplier(QStringLiteral("%1").arg(serial, 6, 10, QLatin1Char('0')), CompleteCpf(base),
                QString::fromUtf8(name), "F");
  }

  // From here on a failure leaves the companies and suppliers in place; a repeated run skips them
  // and goes on to the entries.
  tx.Commit();

  // The last December too (this month's when it is one), so that a December can always be
  // copied to its January.
  const QDate thisMonth(today.year(), today.month(), 1);
  // In June 2024 the months are May, June and December 2023. In December or January the December
  // is already one of the first two, and the search below keeps it from being added twice.
  std::vector<QDate> months{thisMonth.addMonths(-1), thisMonth};
  const QDate december = DemoDecember(today);
  if (std::find(months.begin(), months.end(), december) == months.end()) months.push_back(december);
  std::vector<TChange> inserts;
  std::set<std::tuple<QString, QString, QString>> drawn;  // company, supplier, ISO day
  for (const QDate& month : months) {
    // Each month's entries from a generator of its own, so a month holds the same entries
    // whenever the data is made.
    TLcg draw{20240601u ^ quint32(month.year() * 12 + month.month()) * 2654435761u};
    for (const auto& [code, name] : companies) {
      Q_UNUSED(name);
      // Twelve supplier picks with 1 to 3 dates each make at most 36 entries per company and
      // month; repeated draws lower that.
      for (int k = 0; k < 12; ++k) {
        const QString supplier = supplierCodes[draw.below(int(supplierCodes.size()))];
        const int dates = 1 + draw.below(3);
        for (int j = 0; j < dates; ++j) {
          const QDate day = month.addDays(draw.below(month.daysInMonth()));
          // Amounts run from 150,00 to 48.149,99, as below(4800000) ends at 4799999 hundredths.
          const double amount = RoundDec(150.0 + draw.below(4800000) / 100.0, 2);
          const QString iso = day.toString(Qt::ISODate);
          const QString company = QString::fromLatin1(code);
          // The set catches repeats within this run, which the query can't see because nothing is
          // inserted until all months are drawn. Day and amount are drawn before this test, so a
          // skipped entry uses up as many draws as a written one and the rest of the month stays
          // the same.
          if (!drawn.emplace(company, supplier, iso).second ||
              Exists(ctx,
                     QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                                    "CDFORNECED = ? AND DTPREVSAIDA = ?"),
                     {company, supplier, iso}))
            continue;
          TChange insert;
          insert.values = {company, supplier, iso, amount};
          inserts.push_back(insert);
        }
      }
    }
  }
  // Written as a clerk's change sets are, each change with its history in its transaction.
  const auto apply = [&](const std::vector<TChange>& changes) {
    TEntries(ctx, {QStringLiteral("demo"), QStringLiteral("demo"), NewCallId()}).Apply(changes);
  };
  if (!inserts.empty()) apply(inserts);
  summary.entries = int(inserts.size());

  // The first line of company 01's December on the Fornecedor/Data tab (the screen's order),
  // when this run added it, changed twice: raised by 1.000,00, then lowered by 500,00.
  TDbRows& first = ctx.Exec(
      QStringLiteral("SELECT P.CDFORNECED, P.DTPREVSAIDA, P.VRPREVSAIDA, F.NMRAZSOCFORN FROM "
                     "PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = P.CDFORNECED WHERE "
                     "P.CDEMPRESA = '01' AND P.DTPREVSAIDA BETWEEN ? AND ? ORDER BY "
                     "F.NMRAZSOCFORN, F.CDFORNECED, P.DTPREVSAIDA"),
      {december.toString(Qt::ISODate), december.addMonths(1).addDays(-1).toString(Qt::ISODate)});
  // Stays empty when company 01 has no entry in that December; the two changes are then left out.
  std::optional<TEntry> entry;
  QString supplierName;
  if (first.Next()) {
    entry = TEntry{QStringLiteral("01"), first.Value(0).toString(), IsoOfColumn(first.Value(1)),
                   first.Value(2).toDouble()};
    supplierName = first.Value(3).toString().trimmed();
  }
  first.Finish();
  // Compares the key and not the amount. On a repeated run the entry is already in the table and
  // so not among inserts, which keeps it from being changed again.
  const auto addedNow = [&](const TEntry& e) {
    return std::any_of(inserts.begin(), inserts.end(), [&](const TChange& c) {
      return c.values.company == e.company && c.values.supplier == e.supplier &&
             c.values.date == e.date;
    });
  };
  if (entry && addedNow(*entry)) {
    // Both new amounts are counted from this starting value: 2.000,00 becomes 3.000,00 and then
    // 2.500,00.
    const double start = entry->amount;
    for (const double amount : {start + 1000.0, start + 500.0}) {
      TChange change{TChange::Op::Modify, *entry, *entry};
      change.values.amount = RoundDec(amount, 2);
      apply({change});
      // The second change must start from what the first one wrote, so its old values are the new
      // ones of the first.
      entry = change.values;
    }
    summary.changedTwice = QStringLiteral("empresa %1, %2, %3")
                               .arg(entry->company, supplierName, ShownDate(entry->date));
  }
  // Company 04 has data but is not granted to this operator. The companies must be committed by
  // now, because SetOperator refuses an unknown one.
  SetOperator(ctx, QStringLiteral("demo"),
              QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")},
              demoPassword);
  return summary;
}

// Any day of the month will do: only its year and month are used, and the range runs from the
// first to the last day.
QString HistoryText(TDbContext& ctx, const QString& company, const QDate& month,
                    const QString& supplier) {
  const QDate first(month.year(), month.month(), 1);
  // The same read as the method's, so both show the same rows: page after page.
  QJsonArray rows;
  for (qint64 after = 0;;) {
    const QJsonObject page =
        QJsonDocument::fromJson(
            TEntries(ctx, {}).History(company, supplier, first.toString(Qt::ISODate),
                                      first.addMonths(1).addDays(-1).toString(Qt::ISODate), after,
                                      rpc::kMaxPageRows))
            .object();
    for (const QJsonValue& row : page[QStringLiteral("data")][QStringLiteral("rows")].toArray())
      rows.append(row);
    // The value under "next" is handed back as the starting point of the following page; a null
    // there marks the last page.
    if (page[QStringLiteral("next")].isNull()) break;
    after = qint64(page[QStringLiteral("next")].toDouble());
  }
  if (rows.isEmpty()) return QStringLiteral("Nenhuma alteração registrada.\n");
  // The supplier by its tax id and name, read once each; one removed since shows "-".
  QHash<QString, std::pair<QString, QString>> suppliers;
  // The reference points into the hash and may be invalid after the next call, when an insert can
  // move the entries. The loop below uses each pair before it asks for another.
  const auto supplierOf = [&](const QString& code) -> const std::pair<QString, QString>& {
    auto it = suppliers.find(code);
    if (it != suppliers.end()) return *it;
    std::pair<QString, QString> found{QStringLiteral("-"), QStringLiteral("-")};
    TDbRows& q = ctx.Exec(QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN FROM "
                                         "FORNECEDOR WHERE CDFORNECED = ?"),
                          {code});
    if (q.Next())
      found = {FormatMaskText(PictPess(q.Value(2).toString()), q.Value(0).toString().trimmed()),
               q.Value(1).toString().trimmed()};
    q.Finish();
    return *suppliers.insert(code, found);
  };
  QList<QStringList> table{{QStringLiteral("Quando"), QStringLiteral("Operador"),
                            QStringLiteral("Operação"), QStringLiteral("Fornecedor"),
                            QStringLiteral("CNPJ/CPF"), QStringLiteral("Razão social"),
                            QStringLiteral("Data"), QStringLiteral("Valor anterior"),
                            QStringLiteral("Valor novo"), QStringLiteral("Chamada")}};
  for (const QJsonValue& v : rows) {
    // Cells are taken by position, so this depends on the column order of TEntries::History. The
    // table has an order of its own: r[5] is shown third, r[2] is not shown, and r[8] to r[10]
    // share the last column.
    const QJsonArray r = v.toArray();
    const auto& [taxId, name] = supplierOf(r[3].toString());
    table.append({HistoryTimeText(r[0].toString()), r[1].toString(),
                  HistoryOperationText(r[5].toString()), r[3].toString(), taxId, name,
                  FormatDateBR(r[4].toDouble()), HistoryAmountText(r[6].toVariant()),
                  HistoryAmountText(r[7].toVariant()),
                  r[8].toString() + QLatin1Char(' ') + r[9].toString() +
                      (r[10].toString().isEmpty()
                           ? QString()
                           : QStringLiteral(" (planilha %1)").arg(r[10].toString()))});
  }
  // Each column as wide as its widest cell; texts to the left, the amounts to the right, the
  // last column as it is.
  QList<qsizetype> widths(table[0].size(), 0);
  // The heading is row 0 of the table, so a column is never narrower than its title.
  for (const QStringList& cells : table)
    for (qsizetype i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
  QString out;
  for (const QStringList& cells : table) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
      if (i > 0) out += QStringLiteral("  ");
      // Columns 7 and 8 are "Valor anterior" and "Valor novo"; adding or moving a heading before
      // them means changing these indexes. The last column is not padded, which avoids trailing
      // blanks.
      const bool amount = i == 7 || i == 8;
      out += i + 1 == cells.size() ? cells[i]
             : amount              ? cells[i].rightJustified(widths[i])
                                   : cells[i].leftJustified(widths[i]);
    }
    out += QLatin1Char('\n');
  }
  return out;
}

// An absent optional leaves that part of the operator alone, while an empty company list removes
// every company. An operator created without a password gets a NULL hash.
void SetOperator(TDbContext& ctx, const QString& name, const std::optional<QStringList>& companies,
                 const std::optional<QString>& password) {
  // The length is that of the name as given, outer blanks included, because the name is stored
  // untrimmed.
  if (name.trimmed().isEmpty() || name.size() > 30)
    throw EPsError(QStringLiteral("Nome de operador inválido: informe de 1 a 30 caracteres."));
  if (password && password->isEmpty())
    throw EPsError(QStringLiteral("A senha do operador não pode ser vazia."));
  // Hash outside the transaction: it is the slow part.
  const std::optional<QString> hash =
      password ? std::optional<QString>(HashPassword(*password)) : std::nullopt;
  TTransaction tx(ctx);
  if (!Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE NMOPERADOR = ?"), {name}))
    ctx.Exec(QStringLiteral("INSERT INTO OPERADOR (NMOPERADOR, DSHASHSENHA) VALUES (?, NULL)"),
             {name})
        .Finish();
  if (hash) {
    ctx.Exec(QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = ? WHERE NMOPERADOR = ?"),
             {*hash, name})
        .Finish();
    // A new password ends the sessions opened with the old one.
    ctx.Exec(QStringLiteral("DELETE FROM SESSAO WHERE NMOPERADOR = ?"), {name}).Finish();
  }
  if (companies) {
    // All companies are checked before the old grants are deleted, so an unknown one throws before
    // that step and before the commit.
    for (const QString& c : *companies)
      if (!Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"), {c}))
        throw EPsError(QStringLiteral("A empresa %1 não está cadastrada.").arg(c));
    // The list replaces the former grants and is not added to them.
    ctx.Exec(QStringLiteral("DELETE FROM OPEREMPRESA WHERE NMOPERADOR = ?"), {name}).Finish();
    for (const QString& c : *companies)
      ctx.Exec(QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES (?, ?)"),
               {name, c})
          .Finish();
  }
  tx.Commit();
  // Comes after the commit: done earlier, a session looked up in between could be cached again
  // from the old rows.
  TSessionCache::ForgetEverywhere();
}

}  // namespace ps::server
