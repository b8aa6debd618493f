// Operators' sessions: login, token check and company access.

#include "server/Sessions.h"

#include "rpc/Methods.h"
#include "rpc/RpcError.h"
#include "server/Secrets.h"
#include "server/SessionCache.h"

#include <QDateTime>
#include <QStringList>

namespace ps::server {

using rpc::ERpcError;

// Opens sessions, turns a bearer token back into its operator and checks company rights. Login
// stores the token's digest, so Authenticate digests what it receives to find the row.
// Authenticate answers from the thread's TSessionCache when it can, else it reads the database and
// stores the result there. The TCaller it returns shares its companies map with the cache entry,
// so an answer RequireCompany adds also serves later calls. RequireCompany relies on the operator
// name in that caller, so Authenticate comes first.
QJsonObject TSessions::Login(const QJsonArray& params) {
  if (params.size() != 2)
    throw ERpcError(rpc::kInvalidParams,
                    QStringLiteral("O método Login recebe 2 parâmetros (operador, senha), não %1.")
                        .arg(params.size()));
  if (!params[0].isString() || !params[1].isString())
    throw ERpcError(rpc::kInvalidParams, QStringLiteral("Operador e senha devem ser textos."));
  const QString op = params[0].toString();
  const QString password = params[1].toString();
  const ERpcError refused(rpc::kLoginFailed, QStringLiteral("Operador ou senha inválidos."));
  if (op.isEmpty() || op.size() > rpc::MaxLength(rpc::TParamType::Operator)) throw refused;
  TDbRows& q =
      ctx_.Exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE NMOPERADOR = ?"), {op});
  const QString hash = q.Next() ? q.Value(0).toString() : QString();
  q.Finish();
  // Called even when hash is empty: an unknown operator, one without a password and a wrong
  // password all end in the same refusal.
  if (!VerifyPassword(hash, password)) throw refused;

  const QString token = NewToken();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 expires = now + options_.tokenTtlSeconds;
  QStringList companies;
  {
    // Opened after the password check, so the slow hashing does not run inside the transaction.
    TTransaction tx(ctx_);
    ctx_.Exec(QStringLiteral("DELETE FROM SESSAO WHERE NRVALIDADE < ?"), {now}).Finish();
    ctx_.Exec(QStringLiteral(
                  "INSERT INTO SESSAO (DSHASHTOKEN, NMOPERADOR, NRVALIDADE) VALUES (?, ?, ?)"),
              {TokenDigest(token), op, expires})
        .Finish();
    TDbRows& qc = ctx_.Exec(
        QStringLiteral("SELECT CDEMPRESA FROM OPEREMPRESA WHERE NMOPERADOR = ? ORDER BY CDEMPRESA"),
        {op});
    while (qc.Next()) companies << qc.Value(0).toString();
    qc.Finish();
    tx.Commit();
  }
  return QJsonObject{{QStringLiteral("token"), token},
                     {QStringLiteral("operator"), op},
                     {QStringLiteral("companies"), QJsonArray::fromStringList(companies)},
                     {QStringLiteral("expiresAt"),
                      QDateTime::fromSecsSinceEpoch(expires, Qt::UTC).toString(Qt::ISODate)}};
}

TCaller TSessions::Authenticate(const QString& token, const QString& company) {
  if (token.isEmpty())
    throw ERpcError(rpc::kNotAuthenticated,
                    QStringLiteral("Acesso negado: faça o login no servidor de aplicação."));
  const auto expired = [] {
    return ERpcError(rpc::kNotAuthenticated,
                     QStringLiteral("Sessão expirada: faça o login novamente."));
  };
  TSessionCache& cache = TSessionCache::OfThisThread();
  if (const TKnownSession* known = cache.Find(token)) {
    if (known->expires > QDateTime::currentSecsSinceEpoch())
      return TCaller{known->operatorName, known->companies};
    // known points into the cache entry, so it must not be used after this call.
    cache.Forget(token);
    throw expired();
  }
  // If ForgetEverywhere moves the counter from 7 to 8 during the query, the entry is stored with 7
  // and the next Find drops it.
  const quint64 generation = TSessionCache::Generation();
  // One round trip for both checks: the access row, if any, comes joined to the session.
  const bool withCompany = !company.isNull();
  // The LEFT JOIN keeps the session's row when the operator has no right to the company, with a
  // null third column. No row at all therefore means an unknown token, not a denied company.
  TDbRows& q =
      withCompany
          ? ctx_.Exec(
                QStringLiteral(
                    "SELECT S.NMOPERADOR, S.NRVALIDADE, O.CDEMPRESA FROM SESSAO S"
                    " LEFT JOIN OPEREMPRESA O ON O.NMOPERADOR = S.NMOPERADOR AND O.CDEMPRESA = ?"
                    " WHERE S.DSHASHTOKEN = ?"),
                {company, TokenDigest(token)})
          : ctx_.Exec(
                QStringLiteral("SELECT NMOPERADOR, NRVALIDADE FROM SESSAO WHERE DSHASHTOKEN = ?"),
                {TokenDigest(token)});
  const bool found = q.Next();
  TCaller caller{found ? q.Value(0).toString() : QString()};
  const qint64 expires = found ? q.Value(1).toLongLong() : 0;
  const bool allowed = found && withCompany && !q.Value(2).isNull();
  q.Finish();
  if (!found)
    throw ERpcError(rpc::kNotAuthenticated,
                    QStringLiteral("Sessão inválida: faça o login novamente."));
  if (expires <= QDateTime::currentSecsSinceEpoch()) throw expired();
  // A denied company is only recorded as false here; RequireCompany is what raises the error.
  if (withCompany) caller.companies->insert(company, allowed);
  cache.Store(token, TKnownSession{caller.operatorName, expires, caller.companies}, generation);
  return caller;
}

void TSessions::RequireCompany(TCaller& caller, const QString& company) {
  // Both yes and no answers are kept, so a refused company is not queried again while this map
  // lives.
  auto it = caller.companies->constFind(company);
  if (it == caller.companies->constEnd())
    it = caller.companies->insert(
        company, ctx_.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM OPEREMPRESA WHERE "
                                               "NMOPERADOR = ? AND CDEMPRESA = ?"),
                                {caller.operatorName, company}) > 0);
  if (!*it)
    throw ERpcError(rpc::kCompanyDenied,
                    QStringLiteral("O operador %1 não tem acesso à empresa %2.")
                        .arg(caller.operatorName, company));
}

}  // namespace ps::server
