// The demonstration data, written as a client's change sets are.

#include "server/DemoData.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/NumUtils.h"
#include "server/Entries.h"
#include "server/History.h"
#include "server/Operators.h"
#include "server/TaxIds.h"
#include "server/WireValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace ps::server {

namespace {

// Fills the database with made-up companies, suppliers and two or three months of entries, then
// changes one entry twice and sets the demo operator. Companies and suppliers are committed first,
// in one transaction; the entries that refer to them are drawn next, gathered in inserts and given
// to TEntries in one call. Rows are looked up before they are added, so a second run adds only
// what is missing. What is drawn comes from fixed seeds and does not depend on what the tables
// hold. The summary counts what this run added.
bool Exists(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values) {
  return ctx.ScalarInt(sql, values) > 0;
}

// A small deterministic generator, so the demonstration data is the same on every machine.
struct TLcg {
  quint32 state;
  // Unsigned arithmetic wraps at 2^32, which is the generator's modulus.
  quint32 next() { return state = state * 1664525u + 1013904223u; }
  // The low bits of such a generator repeat quickly, so eight are dropped. The result runs from 0
  // to n - 1; n must be above 0. The 24 bits left reach 16777215, well past the largest n used
  // here, 4800000.
  int below(int n) { return int((next() >> 8) % quint32(n)); }
};

}  // namespace

QDate DemoDecember(const QDate& today) {
  // 15 June 2024 gives 1 December 2023; 5 December 2024 gives 1 December 2024.
  return QDate(today.month() == 12 ? today.year() : today.year() - 1, 12, 1);
}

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

  TLcg rng{20240601u};
  QStringList supplierCodes;
  auto addSupplier = [&](const QString& code, const QString& taxId, const QString& name,
                         const char* kind) {
    // The code is listed even when the supplier already exists: entries pick suppliers by
    // position, so the list must be the same 36 codes on every run.
    supplierCodes << code;
    if (Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = ?"), {code}))
      return;
    // The name is cut to 40 characters, and its first word serves as the short name: "Papelaria
    // Ipiranga Ltda" gives "Papelaria".
    ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                            "NMFANTFORN, IDTPIJURFORN)"
                            " VALUES (?, ?, ?, ?, ?)"),
             {code, taxId, name.left(40), name.section(QLatin1Char(' '), 0, 1).left(40),
              QString::fromLatin1(kind)})
        .Finish();
    ++summary.suppliers;
  };
  // Runs on across both lists: firms get 000001 to 000020, people 000021 to 000036. Reordering a
  // list would give its names other codes.
  int serial = 0;
  for (const char* name : firms) {
    ++serial;
    // Eight digits, 10000000 to 99999998; with the branch 0001 they make the 12 that precede a
    // CNPJ's two check digits. The number is drawn even for a supplier that exists, so the later
    // ones keep theirs.
    QString base =
        QStringLiteral("%1").arg(10000000 + int(rng.next() % 89999999u), 8, 10, QLatin1Char('0'));
    addSupplier(QStringLiteral("%1").arg(serial, 6, 10, QLatin1Char('0')),
                CompleteCnpj(base + QStringLiteral("0001")), QString::fromUtf8(name), "J");
  }
  for (const char* name : people) {
    ++serial;
    // Nine digits, 100000000 to 999999998, as a CPF has before its two check digits.
    QString base =
        QStringLiteral("%1").arg(100000000 + int(rng.next() % 899999999u), 9, 10, QLatin1Char('0'));
    addSupplier(QStringLiteral("%1").arg(serial, 6, 10, QLatin1Char('0')), CompleteCpf(base),
                QString::fromUtf8(name), "F");
  }

  // Ends this transaction before TEntries writes on the same connection.
  tx.Commit();

  // The last December too (this month's when it is one), so that a December can always be
  // copied to its January.
  const QDate thisMonth(today.year(), today.month(), 1);
  std::vector<QDate> months{thisMonth.addMonths(-1), thisMonth};
  const QDate december = DemoDecember(today);
  // In June 2024 the months are May, June and December 2023. In December or January the list
  // already holds that December, and it must not be drawn twice.
  if (std::find(months.begin(), months.end(), december) == months.end()) months.push_back(december);
  std::vector<TChange> inserts;
  // Entries drawn in this run are not in the table yet, so the lookup below cannot see them; this
  // set catches a repeat among them.
  std::set<std::tuple<QString, QString, QString>> drawn;  // company, supplier, ISO day
  // The seed mixes in a month number, year * 12 + month: June 2024 is 24294, and no two months
  // share one.
  for (const QDate& month : months) {
    // Each month's entries from a generator of its own, so a month holds the same entries
    // whenever the data is made.
    TLcg draw{20240601u ^ quint32(month.year() * 12 + month.month()) * 2654435761u};
    for (const auto& [code, name] : companies) {
      Q_UNUSED(name);
      // Twelve picks of one to three dates give a company at most 36 entries a month, fewer when a
      // date repeats.
      for (int k = 0; k < 12; ++k) {
        const QString supplier = supplierCodes[draw.below(int(supplierCodes.size()))];
        const int dates = 1 + draw.below(3);
        for (int j = 0; j < dates; ++j) {
          const QDate day = month.addDays(draw.below(month.daysInMonth()));
          // Amounts run from 150.00 to 48149.99, since the draw ends at 4799999 hundredths.
          const double amount = RoundDec(150.0 + draw.below(4800000) / 100.0, 2);
          const QString iso = day.toString(Qt::ISODate);
          const QString company = QString::fromLatin1(code);
          // Day and amount are drawn before this test, so a skipped entry does not shift those
          // after it.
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
    // Each call of apply makes its own call id, so the inserts and the two later changes count as
    // three separate calls.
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
  std::optional<TEntry> entry;
  QString supplierName;
  if (first.Next()) {
    entry = TEntry{QStringLiteral("01"), first.Value(0).toString(), IsoOfColumn(first.Value(1)),
                   first.Value(2).toDouble()};
    supplierName = first.Value(3).toString().trimmed();
  }
  // The values were copied out above; the read is ended before apply writes.
  first.Finish();
  // Compares company, supplier and date, the same three that the lookup before an insert uses; the
  // amount plays no part.
  const auto addedNow = [&](const TEntry& e) {
    return std::any_of(inserts.begin(), inserts.end(), [&](const TChange& c) {
      return c.values.company == e.company && c.values.supplier == e.supplier &&
             c.values.date == e.date;
    });
  };
  // An entry from an earlier run is left alone, so running again does not change it twice more.
  // changedTwice is then not set.
  if (entry && addedNow(*entry)) {
    const double start = entry->amount;
    // Both amounts are worked out from start before the loop runs: 2,000.00 becomes 3,000.00 and
    // then 2,500.00.
    for (const double amount : {start + 1000.0, start + 500.0}) {
      // The change carries the entry twice. Only the copy in values gets the new amount; the other
      // keeps the row as it stood before.
      TChange change{TChange::Op::Modify, *entry, *entry};
      change.values.amount = RoundDec(amount, 2);
      apply({change});
      // The next change must start from the row as it is now stored.
      entry = change.values;
    }
    summary.changedTwice = QStringLiteral("empresa %1, %2, %3")
                               .arg(entry->company, supplierName, ShownDate(entry->date));
  }
  // Runs whether or not anything was added. Company 04 is not in the list given to the operator.
  SetOperator(ctx, QStringLiteral("demo"),
              QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")},
              demoPassword);
  return summary;
}

}  // namespace ps::server
