// The version of a company's entries: raised by every stored change in its transaction, and
// what changed since a version, read from the history rows that carry it.

#include "server/Entries.h"
#include "server/Packet.h"

namespace ps::server {

qint64 TEntries::RaiseVersion(const QString& company) {
  TDbRows& q = ctx_.Exec(QStringLiteral("INSERT INTO PREVSAIDAVERSAO (CDEMPRESA, NRVERSAO) VALUES "
                                        "(?, 2) ON CONFLICT (CDEMPRESA) DO UPDATE SET NRVERSAO = "
                                        "PREVSAIDAVERSAO.NRVERSAO + 1 RETURNING NRVERSAO"),
                         {company});
  const qint64 version = q.Next() ? q.Value(0).toLongLong() : 0;
  q.Finish();
  if (version < 2) throw EDbError(QSqlError(QStringLiteral("versão da empresa não lida")));
  if (!ctx_.IsSQLite())
    // Sent by PostgreSQL when the transaction commits, never when it rolls back.
    ctx_.Exec(QStringLiteral("SELECT pg_notify(?, ?)"),
              {QLatin1String(kVersionChannel),
               QStringLiteral("%1:%2:%3").arg(ctx_.Url().schema).arg(version).arg(company)})
        .Finish();
  raised_.push_back({company, version});
  return version;
}

qint64 TEntries::Version(const QString& company) {
  const qint64 stored = ctx_.ScalarInt(
      QStringLiteral("SELECT NRVERSAO FROM PREVSAIDAVERSAO WHERE CDEMPRESA = ?"), {company});
  return stored > 0 ? stored : 1;
}

namespace {

constexpr std::initializer_list<TColumnDesc> kChangeColumns = {
    {"CDFORNECED", TColumn::Text, 21},   {"DTPREVSAIDA", TColumn::Date},
    {"VRPREVSAIDA", TColumn::Float},     {"NMOPERADOR", TColumn::Text, 30},
    {"DTHORA", TColumn::Text, 23},       {"NRINSJURFORN", TColumn::Text, 20},
    {"NMRAZSOCFORN", TColumn::Text, 40}, {"IDTPIJURFORN", TColumn::Text, 1}};

// A packet's text {"data":<packet>} as {"version":N,"changes":<packet>}.
QByteArray ChangesReply(QByteArray packet, qint64 version) {
  static const QByteArray data = QByteArrayLiteral("{\"data\":");
  Q_ASSERT(packet.startsWith(data));
  return packet.replace(0, data.size(),
                        "{\"version\":" + QByteArray::number(version) + ",\"changes\":");
}

}  // namespace

QByteArray TEntries::ChangesSince(const QString& company, const QString& first, const QString& last,
                                  qint64 since, qint64 now) {
  // A row is an entry's last state when no later row of the same entry is in the range.
  static const QString sql = QStringLiteral(
      "SELECT H.CDFORNECED, H.DTPREVSAIDA, H.VRNOVO, H.NMOPERADOR, H.DTHORA, F.NRINSJURFORN, "
      "F.NMRAZSOCFORN, F.IDTPIJURFORN FROM PREVSAIDAHIST H LEFT JOIN FORNECEDOR F ON "
      "F.CDFORNECED = H.CDFORNECED WHERE H.CDEMPRESA = ? AND H.NRVERSAO > ? AND H.NRVERSAO <= ? "
      "AND H.DTPREVSAIDA BETWEEN ? AND ? AND NOT EXISTS (SELECT 1 FROM PREVSAIDAHIST L WHERE "
      "L.CDEMPRESA = H.CDEMPRESA AND L.DTPREVSAIDA = H.DTPREVSAIDA AND L.CDFORNECED = "
      "H.CDFORNECED AND L.NRHISTORICO > H.NRHISTORICO AND L.NRVERSAO <= ?) ORDER BY "
      "H.NRHISTORICO");
  if (since >= now) return NoChanges(now);
  return ChangesReply(
      ReadPacket(ctx_, sql, {company, since, now, first, last, now}, kChangeColumns), now);
}

QByteArray TEntries::NoChanges(qint64 version) {
  return ChangesReply(TPacketText(kChangeColumns).Finish(), version);
}

}  // namespace ps::server
