#include "Entries.h"

#include "Packet.h"
#include "rpc/RpcError.h"

#include <QSqlError>

namespace ps::server {

using rpc::ERpcError;

namespace {

const QString kBetween = QStringLiteral(" AND DTPREVSAIDA BETWEEN ? AND ?");
const QString kWhereEntry = QStringLiteral(
    " WHERE CDEMPRESA = ? AND CDFORNECED = ? AND DTPREVSAIDA = ? AND ABS(VRPREVSAIDA - ?) < "
    "0.005");

// The packet fields of the entries and of their suppliers.
constexpr TColumnDesc kCompany{"CDEMPRESA", TColumn::Text, 2};
constexpr TColumnDesc kSupplier{"CDFORNECED", TColumn::Text, 21};
constexpr TColumnDesc kDate{"DTPREVSAIDA", TColumn::Date};
constexpr TColumnDesc kAmount{"VRPREVSAIDA", TColumn::Float};
constexpr TColumnDesc kTaxId{"NRINSJURFORN", TColumn::Text, 20};
constexpr TColumnDesc kName{"NMRAZSOCFORN", TColumn::Text, 40};
constexpr TColumnDesc kPersonKind{"IDTPIJURFORN", TColumn::Text, 1};

[[noreturn]] void Duplicate(const TEntry& e) {
  throw ERpcError(
      rpc::kDuplicate,
      QStringLiteral("Já existe uma previsão para %1; nada foi gravado.").arg(Describe(e)));
}

[[noreturn]] void Stale(const TEntry& e) {
  throw ERpcError(
      rpc::kStale,
      QStringLiteral("A previsão de %1 foi alterada ou excluída por outro usuário; nada foi "
                     "gravado. Atualize a tela e tente de novo.")
          .arg(Describe(e)));
}

bool IsConstraint(const QSqlError& error, bool sqlite, bool* foreignKey) {
  const QString code = error.nativeErrorCode();
  if (sqlite) {
    *foreignKey = code == QLatin1String("787");
    return code == QLatin1String("19") || code == QLatin1String("1555") ||
           code == QLatin1String("2067") || *foreignKey;
  }
  *foreignKey = code == QLatin1String("23503");
  return code == QLatin1String("23505") || *foreignKey;
}

}  // namespace

QByteArray TEntries::SuppliersOfPeriod(const QString& company, const QString& first,
                                       const QString& last) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT DISTINCT F.NRINSJURFORN, F.NMRAZSOCFORN, F.CDFORNECED, "
                                   "F.IDTPIJURFORN, P.CDEMPRESA"
                                   " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = "
                                   "P.CDFORNECED"
                                   " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA BETWEEN ? AND ?"
                                   " ORDER BY F.NMRAZSOCFORN, F.CDFORNECED"),
                    {company, first, last}, {kTaxId, kName, kSupplier, kPersonKind, kCompany});
}

QByteArray TEntries::DatesOfPeriod(const QString& company, const QString& first,
                                   const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT DISTINCT CDEMPRESA, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ?") +
          kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
      {company, first, last}, {kCompany, kDate});
}

QByteArray TEntries::SupplierEntries(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA"
                     " WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
          kBetween + QStringLiteral(" ORDER BY DTPREVSAIDA"),
      {company, supplier, first, last}, {kCompany, kSupplier, kDate, kAmount});
}

QByteArray TEntries::DateEntries(const QString& company, const QString& date) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT P.CDEMPRESA, P.CDFORNECED, P.VRPREVSAIDA, P.DTPREVSAIDA,"
                                   " F.NRINSJURFORN, F.NMRAZSOCFORN, F.IDTPIJURFORN"
                                   " FROM PREVSAIDA P JOIN FORNECEDOR F ON F.CDFORNECED = "
                                   "P.CDFORNECED"
                                   " WHERE P.CDEMPRESA = ? AND P.DTPREVSAIDA = ?"
                                   " ORDER BY F.NMRAZSOCFORN, P.CDFORNECED"),
                    {company, date},
                    {kCompany, kSupplier, kAmount, kDate, kTaxId, kName, kPersonKind});
}

QByteArray TEntries::CountOfSupplier(const QString& company, const QString& supplier,
                                     const QString& first, const QString& last) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") +
          kBetween,
      {company, supplier, first, last}, {{"CTFORN", TColumn::Integer}});
}

QByteArray TEntries::CountOfEntry(const QString& company, const QString& supplier,
                                  const QString& date) {
  return ReadPacket(ctx_,
                    QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? "
                                   "AND CDFORNECED = ? AND DTPREVSAIDA = ?"),
                    {company, supplier, date}, {{"CTDATA", TColumn::Integer}});
}

QByteArray TEntries::DatesOfDay(const QString& company, const QString& date) {
  return ReadPacket(
      ctx_,
      QStringLiteral("SELECT DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
      {company, date}, {kDate});
}

void TEntries::RemoveSupplierPeriod(const QString& company, const QString& supplier,
                                    const QString& first, const QString& last) {
  TTransaction tx(ctx_);
  ctx_.Exec(
          QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND CDFORNECED = ?") + kBetween,
          {company, supplier, first, last})
      .finish();
  tx.Commit();
}

void TEntries::RemoveDay(const QString& company, const QString& date) {
  TTransaction tx(ctx_);
  ctx_.Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = ? AND DTPREVSAIDA = ?"),
            {company, date})
      .finish();
  tx.Commit();
}

void TEntries::CheckRegistered(const TEntry& e) {
  if (ctx_.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"),
                     {e.company}) == 0)
    throw ERpcError(rpc::kNotRegistered,
                    QStringLiteral("A empresa %1 não está cadastrada.").arg(e.company));
  if (ctx_.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = ?"),
                     {e.supplier}) == 0)
    throw ERpcError(rpc::kNotRegistered,
                    QStringLiteral("O fornecedor %1 não está cadastrado.").arg(e.supplier));
}

bool TEntries::Exists(const TEntry& e) {
  return ctx_.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                                       "CDFORNECED = ? AND DTPREVSAIDA = ?"),
                        {e.company, e.supplier, e.date}) > 0;
}

// A write whose failure may be a constraint of the entry; the rows it touched.
int TEntries::Write(const QString& sql, std::initializer_list<QVariant> values, const TEntry& e) {
  QSqlError error;
  QSqlQuery* q = ctx_.TryExec(sql, values, &error);
  if (!q) {
    bool fk = false;
    if (IsConstraint(error, ctx_.IsSQLite(), &fk)) {
      if (fk)
        throw ERpcError(
            rpc::kNotRegistered,
            QStringLiteral("Empresa ou fornecedor não cadastrado (%1).").arg(Describe(e)));
      Duplicate(e);
    }
    throw EDbError(error);
  }
  const int affected = q->numRowsAffected();
  q->finish();
  return affected;
}

void TEntries::Apply(const std::vector<TChange>& changes) {
  TTransaction tx(ctx_);
  for (const TChange& c : changes) {
    switch (c.op) {
      case TChange::Op::Insert: {
        const double amount = RoundedAmount(c.values);
        CheckRegistered(c.values);
        if (Exists(c.values)) Duplicate(c.values);
        Write(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, "
                             "VRPREVSAIDA) VALUES (?, ?, ?, ?)"),
              {c.values.company, c.values.supplier, c.values.date, amount}, c.values);
        break;
      }
      case TChange::Op::Modify: {
        const double amount = RoundedAmount(c.values);
        CheckRegistered(c.values);
        const TEntry& o = c.original;
        const TEntry& n = c.values;
        // An entry never moves to another company, supplier or date: the clerk removes it
        // and adds another, so no change set can rewrite what an entry stands for.
        if (o.company != n.company || o.supplier != n.supplier || o.date != n.date)
          throw ERpcError(rpc::kInvalidValue,
                          QStringLiteral("A previsão (%1) não pode passar a outra empresa, "
                                         "fornecedor ou data; exclua-a e inclua outra.")
                              .arg(Describe(o)));
        if (Write(QStringLiteral("UPDATE PREVSAIDA SET CDEMPRESA = ?, CDFORNECED = ?, "
                                 "DTPREVSAIDA = ?, VRPREVSAIDA = ?") +
                      kWhereEntry,
                  {n.company, n.supplier, n.date, amount, o.company, o.supplier, o.date, o.amount},
                  n) != 1)
          Stale(o);
        break;
      }
      case TChange::Op::Delete: {
        const TEntry& o = c.original;
        if (Write(QStringLiteral("DELETE FROM PREVSAIDA") + kWhereEntry,
                  {o.company, o.supplier, o.date, o.amount}, o) != 1)
          Stale(o);
        break;
      }
    }
  }
  tx.Commit();
}

}  // namespace ps::server
