#include "Admin.h"

#include "Secrets.h"
#include "SessionCache.h"
#include "common/Exceptions.h"
#include "common/NumUtils.h"

#include <QSqlQuery>

#include <array>

namespace ps::server {

namespace {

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

bool Exists(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values) {
  return ctx.ScalarInt(sql, values) > 0;
}

// A small deterministic generator, so the demonstration data is the same on every machine.
struct TLcg {
  quint32 state;
  quint32 next() { return state = state * 1664525u + 1013904223u; }
  int below(int n) { return int((next() >> 8) % quint32(n)); }
};

}  // namespace

QString CompleteCpf(const QString& nine) {
  QString s = nine;
  s += QString::number(Mod11Digit(s, 10, 10));
  s += QString::number(Mod11Digit(s, 11, 11));
  return s;
}

QString CompleteCnpj(const QString& twelve) {
  QString s = twelve;
  s += QString::number(Mod11Digit(s, 5, 9));
  s += QString::number(Mod11Digit(s, 6, 9));
  return s;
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
        .finish();
    ++summary.companies;
  }

  TLcg rng{20240601u};
  QStringList supplierCodes;
  auto addSupplier = [&](const QString& code, const QString& taxId, const QString& name,
                         const char* kind) {
    supplierCodes << code;
    if (Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = ?"), {code}))
      return;
    ctx.Exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                            "NMFANTFORN, IDTPIJURFORN)"
                            " VALUES (?, ?, ?, ?, ?)"),
             {code, taxId, name.left(40), name.section(QLatin1Char(' '), 0, 1).left(40),
              QString::fromLatin1(kind)})
        .finish();
    ++summary.suppliers;
  };
  int serial = 0;
  for (const char* name : firms) {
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

  const QDate thisMonth(today.year(), today.month(), 1);
  for (const QDate& month : {thisMonth.addMonths(-1), thisMonth}) {
    for (const auto& [code, name] : companies) {
      Q_UNUSED(name);
      for (int k = 0; k < 12; ++k) {
        const QString supplier = supplierCodes[rng.below(int(supplierCodes.size()))];
        const int dates = 1 + rng.below(3);
        for (int j = 0; j < dates; ++j) {
          const QDate day = month.addDays(rng.below(month.daysInMonth()));
          const double amount = RoundDec(150.0 + rng.below(4800000) / 100.0, 2);
          const QString iso = day.toString(Qt::ISODate);
          if (Exists(ctx,
                     QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                                    "CDFORNECED = ? AND DTPREVSAIDA = ?"),
                     {QString::fromLatin1(code), supplier, iso}))
            continue;
          ctx.Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                                  "VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
                   {QString::fromLatin1(code), supplier, iso, amount})
              .finish();
          ++summary.entries;
        }
      }
    }
  }
  tx.Commit();
  SetOperator(ctx, QStringLiteral("demo"),
              QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")},
              demoPassword);
  return summary;
}

void SetOperator(TDbContext& ctx, const QString& name, const std::optional<QStringList>& companies,
                 const std::optional<QString>& password) {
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
        .finish();
  if (hash) {
    ctx.Exec(QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = ? WHERE NMOPERADOR = ?"),
             {*hash, name})
        .finish();
    // A new password ends the sessions opened with the old one.
    ctx.Exec(QStringLiteral("DELETE FROM SESSAO WHERE NMOPERADOR = ?"), {name}).finish();
  }
  if (companies) {
    for (const QString& c : *companies)
      if (!Exists(ctx, QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"), {c}))
        throw EPsError(QStringLiteral("A empresa %1 não está cadastrada.").arg(c));
    ctx.Exec(QStringLiteral("DELETE FROM OPEREMPRESA WHERE NMOPERADOR = ?"), {name}).finish();
    for (const QString& c : *companies)
      ctx.Exec(QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES (?, ?)"),
               {name, c})
          .finish();
  }
  tx.Commit();
  TSessionCache::ForgetEverywhere();
}

}  // namespace ps::server
