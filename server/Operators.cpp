// The operators: who may log in, with which password, to which companies.

#include "server/Operators.h"

#include "common/Exceptions.h"
#include "server/Secrets.h"
#include "server/SessionCache.h"

namespace ps::server {

// Writes an operator's row, password hash and companies in one transaction, so a refused company
// code leaves through the exception before the commit. The name and password are checked first. A
// missing operator is inserted with a NULL hash, which gives the later updates a row to work on.
// An absent password or company list leaves the stored one as it was.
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
  if (ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE NMOPERADOR = ?"), {name}) ==
      0)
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
    for (const QString& c : *companies)
      if (ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"), {c}) ==
          0)
        throw EPsError(QStringLiteral("A empresa %1 não está cadastrada.").arg(c));
    // The list is replaced as a whole, after every code has been checked; an empty list leaves the
    // operator without companies.
    ctx.Exec(QStringLiteral("DELETE FROM OPEREMPRESA WHERE NMOPERADOR = ?"), {name}).Finish();
    for (const QString& c : *companies)
      ctx.Exec(QStringLiteral("INSERT INTO OPEREMPRESA (NMOPERADOR, CDEMPRESA) VALUES (?, ?)"),
               {name, c})
          .Finish();
  }
  tx.Commit();
  // Must follow the commit: a cache emptied earlier could be filled again from the old rows.
  TSessionCache::ForgetEverywhere();
}

}  // namespace ps::server
