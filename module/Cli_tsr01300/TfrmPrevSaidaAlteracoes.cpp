// The colleagues' changes of the month open. While a month is read, one call waits on
// netAlteracoes, a connection of its own, for the server to say that the company's entries
// changed (AguardaAlteracoes); it runs on that connection's thread and its answer comes back
// on the screen's, so the screen never waits for it. What others stored is held, then taken
// into the rows of both views once nothing else runs on the screen: amounts put in place,
// entries gone taken out, new ones put where the server's order puts them; a supplier or a
// date comes or goes from its list as the month's sums, read again, say. A list with a line
// in edit takes them only once the line is confirmed or cancelled, so that nothing typed is
// ever touched; that line, when a colleague changed its own entry, is marked and Confirmar
// asks whose value stays.

#include "Cli_tsr01300/TAlteracoes.h"

#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/NumUtils.h"
#include "net/Session.h"

#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace Cli_tsr01300 {

using ps::TDataSetState;

namespace {

// Own changes not heard back by then are forgotten.
constexpr qint64 kOwnSeconds = 120;
// A wait the server did not answer goes out again after this long.
constexpr int kRetryMs = 5000;
// What is held is tried again this often while the screen is busy or a line is in edit.
constexpr int kApplyMs = 200;

qint64 Cents(double amount) {
  return std::llround(amount * 100);
}

bool SameState(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || Cents(*a) == Cents(*b));
}

// The rows of a reply's "changes" packet, by their field names.
std::vector<TAlteracao> ChangesOf(const QJsonObject& result) {
  const QJsonObject packet = result.value(QStringLiteral("changes")).toObject();
  QHash<QString, int> at;
  const QJsonArray fields = packet.value(QStringLiteral("fields")).toArray();
  for (int i = 0; i < fields.size(); ++i)
    at.insert(fields[i][QStringLiteral("name")].toString(), i);
  std::vector<TAlteracao> out;
  for (const QJsonValue& v : packet.value(QStringLiteral("rows")).toArray()) {
    const QJsonArray row = v.toArray();
    const auto field = [&](const QString& name) { return row.at(at.value(name, -1)); };
    TAlteracao c;
    c.supplier = field(kCdForneced).toString();
    c.date = field(kDtPrevSaida).toDouble();
    if (field(kVrPrevSaida).isDouble()) c.amount = field(kVrPrevSaida).toDouble();
    c.operatorName = field(QStringLiteral("NMOPERADOR")).toString();
    QDateTime when =
        QDateTime::fromString(field(QStringLiteral("DTHORA")).toString(), Qt::ISODateWithMs);
    when.setTimeZone(QTimeZone::utc());
    c.when = when.toLocalTime();
    c.taxId = field(kNrInsJurForn).toString();
    c.name = field(kNmRazSocForn).toString();
    c.kind = field(kIdTpIJurForn).toString();
    out.push_back(std::move(c));
  }
  return out;
}

// The row of data that match finds (the dataset read at each row), or -1.
int RowWhere(const ps::TClientDataSet& data, const std::function<bool()>& match) {
  for (int r = 0; r < data.RecordCount(); ++r) {
    ps::TClientDataSet::DisplayRecordScope scope(data, r);
    if (match()) return r;
  }
  return -1;
}

// A dataset takes rows stored by others only in browse with nothing pending.
bool Free(const ps::TClientDataSet& data) {
  return data.State() == TDataSetState::dsBrowse && data.ChangeCount() == 0;
}

// The amount of the row in edit as stored (before anything was typed into it).
std::optional<double> StoredAmount(const ps::TClientDataSet& data) {
  const QJsonValue v = data.DataPacket()[QStringLiteral("rows")][data.CurrentRow()]
                                        [data.FieldByName(kVrPrevSaida).Index()];
  return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

}  // namespace

void TfrmPrevSaida::CriaAlteracoes() {
  alteracoes_ = std::make_unique<TAlteracoes>();
  netAlteracoes.ServerName = netPrevSaida.ServerName;
  netAlteracoes.ThrowException = false;
  netAlteracoes.BeforeConnect = ps::Method(this, &TfrmPrevSaida::netPrevSaidaBeforeConnect);
  stbPrevSaida = new QStatusBar(this);
  stbPrevSaida->setObjectName(QStringLiteral("stbPrevSaida"));
  stbPrevSaida->setAccessibleName(QStringLiteral("Barra de status"));
  stbPrevSaida->setSizeGripEnabled(false);
  ClientLayout()->addWidget(stbPrevSaida);
  TAlteracoes& a = *alteracoes_;
  a.retry.setSingleShot(true);
  a.apply.setSingleShot(true);
  connect(&a.retry, &QTimer::timeout, this, [this] { EsperaAlteracoes(); });
  connect(&a.apply, &QTimer::timeout, this, [this] { AplicaAlteracoes(); });
}

std::optional<ps::TServerObject::TBatchCall> TfrmPrevSaida::VersaoAlteracoes() const {
  const TAlteracoes& a = *alteracoes_;
  if (a.active && a.company == CdEmpresa() && a.first == PrimDia() && a.last == UltDia())
    return std::nullopt;
  return ps::TServerObject::TBatchCall{QStringLiteral("AguardaAlteracoes"),
                                       {CdEmpresa(), PrimDia(), UltDia(), 0}};
}

void TfrmPrevSaida::IniciaAlteracoes(const ps::TReplyText& version) {
  ParaAlteracoes();
  TAlteracoes& a = *alteracoes_;
  a.active = true;
  a.company = CdEmpresa();
  a.first = PrimDia();
  a.last = UltDia();
  // Without it the wait asks for it (version 0): what comes in between is not told.
  a.version = 0;
  if (ps::CheckReply(version).ok)
    a.version = QJsonDocument::fromJson(ps::CheckResultServ(version, false).toByteArray())
                    .object()
                    .value(QStringLiteral("version"))
                    .toInteger();
  EsperaAlteracoes();
}

void TfrmPrevSaida::ParaAlteracoes() {
  TAlteracoes& a = *alteracoes_;
  a.active = false;
  a.call.reset();
  a.retry.stop();
  a.apply.stop();
  a.held.clear();
  a.totalsDue = false;
  a.own.clear();
  a.ownRemovals.clear();
  a.conflict.reset();
  // Its socket closed, the server ends the wait.
  netAlteracoes.SetConnected(false);
  stbPrevSaida->clearMessage();
}

void TfrmPrevSaida::EsperaAlteracoes() {
  TAlteracoes& a = *alteracoes_;
  if (!a.active) return;
  a.call = netAlteracoes.AppServer().Start(QStringLiteral("AguardaAlteracoes"),
                                           {a.company, a.first, a.last, a.version});
  const ps::TPendingCall* call = a.call.get();
  a.call->OnDone(this, [this, call] { ChegaramAlteracoes(call); });
}

void TfrmPrevSaida::ChegaramAlteracoes(const ps::TPendingCall* call) {
  TAlteracoes& a = *alteracoes_;
  if (!a.active || a.call.get() != call) return;
  const std::shared_ptr<ps::TPendingCall> done = std::move(a.call);
  const QJsonObject reply = done->Reply();
  const ps::TReplyCheck check = ps::CheckReply(reply);
  if (!check.ok) {
    // The server out of reach or restarting: asked again in a while, from the same version.
    a.retry.start(kRetryMs);
    return;
  }
  const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
  a.version = result.value(QStringLiteral("version")).toInteger();
  std::vector<TAlteracao> changes = ChangesOf(result);
  // The next wait goes out at once, so that nothing stored meanwhile is missed.
  EsperaAlteracoes();

  const QDateTime now = QDateTime::currentDateTime();
  std::erase_if(a.own, [&](const auto& o) { return o.second.noted.secsTo(now) > kOwnSeconds; });
  std::erase_if(a.ownRemovals, [&](const auto& r) { return r.noted.secsTo(now) > kOwnSeconds; });
  const QString me = ps::Operador();
  int others = 0;
  for (TAlteracao& c : changes) {
    const TChaveEntrada key{c.supplier, c.date};
    if (c.operatorName == me) {
      const auto own = a.own.find(key);
      if (own != a.own.end() && SameState(own->second.amount, c.amount)) {
        a.own.erase(own);
        continue;
      }
      if (!c.amount && std::any_of(a.ownRemovals.begin(), a.ownRemovals.end(), [&](auto& r) {
            return (r.supplier.isEmpty() || r.supplier == c.supplier) &&
                   (r.date == 0 || r.date == c.date);
          }))
        continue;
    }
    ++others;
    a.held[key] = std::move(c);
  }
  if (others == 0) return;
  a.totalsDue = true;
  const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm"));
  stbPrevSaida->showMessage(
      others == 1
          ? QStringLiteral("1 alteração de outro operador (%1)").arg(when)
          : QStringLiteral("%1 alterações de outros operadores (%2)").arg(others).arg(when));
  AplicaAlteracoes();
}

bool TfrmPrevSaida::OcupadoParaAlteracoes() const {
  // A handler (of this screen or another) is under way: one waiting for the server gives
  // the event loop its turns, and so does any dialog.
  return alteracoes_->applying || seguimento_ || ps::TNetConnection::CallWaiting() ||
         QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

void TfrmPrevSaida::AnotaProprias(const QJsonObject& changeSet) {
  TAlteracoes& a = *alteracoes_;
  QHash<QString, int> at;
  const QJsonArray fields = changeSet.value(QStringLiteral("fields")).toArray();
  for (int i = 0; i < fields.size(); ++i)
    at.insert(fields[i][QStringLiteral("name")].toString().toUpper(), i);
  const QDateTime now = QDateTime::currentDateTime();
  for (const QJsonValue& change : changeSet.value(QStringLiteral("changes")).toArray()) {
    const bool gone = change[QStringLiteral("op")].toString() == QLatin1String("delete");
    const QJsonArray row =
        change[gone ? QStringLiteral("original") : QStringLiteral("values")].toArray();
    const TChaveEntrada key{row.at(at.value(kCdForneced, -1)).toString(),
                            row.at(at.value(kDtPrevSaida, -1)).toDouble()};
    const QJsonValue amount = row.at(at.value(kVrPrevSaida, -1));
    a.own[key] = {
        gone || !amount.isDouble() ? std::nullopt : std::optional<double>(amount.toDouble()), now};
    // What this screen stores now is newer than what was heard of the entry before.
    a.held.erase(key);
  }
}

void TfrmPrevSaida::AnotaRemocao(const QString& supplier, double date) {
  TAlteracoes& a = *alteracoes_;
  a.ownRemovals.push_back({supplier, date, QDateTime::currentDateTime()});
  std::erase_if(a.held, [&](const auto& h) {
    return (supplier.isEmpty() || h.first.first == supplier) &&
           (date == 0 || h.first.second == date);
  });
}

void TfrmPrevSaida::MarcaConflito() {
  TAlteracoes& a = *alteracoes_;
  a.conflict.reset();
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  if (detail.State() != TDataSetState::dsEdit || chavesEditadas_.size() < 3) return;
  const auto held = a.held.find({chavesEditadas_[1].toString(), chavesEditadas_[2].toDouble()});
  if (held == a.held.end() || SameState(held->second.amount, StoredAmount(detail))) return;
  const TAlteracao& c = held->second;
  a.conflict = c;
  const QString when = c.when.toString(QStringLiteral("HH:mm"));
  (supplierFirst ? dbgFornData : dbgDataForn)
      ->MarkLineInEdit(c.amount
                           ? QStringLiteral("Alterada por %1 às %2: %3")
                                 .arg(c.operatorName, when, ReaisBR(Cents(*c.amount)))
                           : QStringLiteral("Excluída por %1 às %2").arg(c.operatorName, when));
}

void TfrmPrevSaida::AplicaAlteracoes() {
  TAlteracoes& a = *alteracoes_;
  if (!a.active || a.held.empty()) return;
  if (OcupadoParaAlteracoes()) {
    a.apply.start(kApplyMs);
    return;
  }
  a.applying = true;
  const auto done = qScopeGuard([&a] { a.applying = false; });
  MarcaConflito();
  if (a.totalsDue) {
    // The month's sums say which suppliers and dates still have entries.
    const ps::TReplyText reply = netPrevSaida.AppServer().CallText(QStringLiteral("GetTotaisMes"),
                                                                   {a.company, a.first, a.last});
    if (!ps::CheckReply(reply).ok) {
      a.apply.start(kRetryMs);
      return;
    }
    try {
      CarregaTotais(reply);
    } catch (const ps::EPsError&) {
      a.apply.start(kRetryMs);
      return;
    }
    a.totalsDue = false;
  }

  bool all = true;
  const QString company = a.company;
  // The suppliers and dates the held changes touch, each once.
  QStringList suppliers;
  QList<double> dates;
  for (const auto& [key, c] : a.held) {
    if (!suppliers.contains(key.first)) suppliers << key.first;
    if (!dates.contains(key.second)) dates << key.second;
  }
  // A list gains or loses a row as the sums say; never the row whose lines are in edit.
  const auto list = [&](ps::TClientDataSet& master, ps::TClientDataSet& detail, auto keys,
                        auto listed, auto matches, auto before, auto values) {
    if (!master.Active()) return;
    if (!Free(master) || !totais_.Loaded()) {
      all = false;
      return;
    }
    bool changed = false;
    for (const auto& k : keys) {
      const int r = RowWhere(master, [&] { return matches(k); });
      if (!listed(k) && r >= 0) {
        if (r == master.CurrentRow() && detail.IsEditing()) {
          all = false;
          continue;
        }
        master.RemoveStoredRow(r);
        changed = true;
      } else if (listed(k) && r < 0) {
        if (const std::optional<QVariantList> row = values(k)) {
          int at = RowWhere(master, [&] { return before(k); });
          master.InsertStoredRow(at < 0 ? master.RecordCount() : at, *row);
          changed = true;
        }
      }
    }
    // The detail and the toolbar as a list read again leaves them (but for a line in edit).
    if (changed && !detail.IsEditing()) AcertaVisao(master);
  };
  // The first held change of a supplier, for its columns.
  const auto ofSupplier = [&](const QString& s) -> const TAlteracao* {
    for (const auto& [key, c] : a.held)
      if (key.first == s && !c.taxId.isEmpty()) return &c;
    return nullptr;
  };
  list(
      cdsFornForn, cdsFornData, suppliers,
      [&](const QString& s) { return totais_.Fornecedor(s) > 0; },
      [&](const QString& s) { return cdsFornForn.FieldByName(kCdForneced).AsString() == s; },
      [&](const QString& s) {
        // The server's order: by name, then code.
        const TAlteracao* c = ofSupplier(s);
        const QString name = cdsFornForn.FieldByName(kNmRazSocForn).AsString();
        return c && (c->name < name ||
                     (c->name == name && s < cdsFornForn.FieldByName(kCdForneced).AsString()));
      },
      [&](const QString& s) -> std::optional<QVariantList> {
        const TAlteracao* c = ofSupplier(s);
        if (!c) return std::nullopt;
        return QVariantList{c->taxId, c->name, s, c->kind, company};
      });
  list(
      cdsDataData, cdsDataForn, dates, [&](double d) { return totais_.Dia(ps::OleToDate(d)) > 0; },
      [&](double d) { return cdsDataData.FieldByName(kDtPrevSaida).AsDateTime() == d; },
      [&](double d) { return d < cdsDataData.FieldByName(kDtPrevSaida).AsDateTime(); },
      [&](double d) -> std::optional<QVariantList> {
        return QVariantList{company, d};
      });

  // The lines of the current row of each list: put, taken out or put in their place.
  const auto lines = [&](ps::TClientDataSet& detail, const QVariant& of, auto mine, auto matches,
                         auto before, auto values) {
    if (!detail.Active() || !of.isValid() || of.isNull()) return;
    if (!Free(detail)) {
      all = false;
      return;
    }
    for (const auto& [key, c] : a.held) {
      if (!mine(key, of)) continue;
      const int r = RowWhere(detail, [&] { return matches(c); });
      if (!c.amount) {
        if (r >= 0) detail.RemoveStoredRow(r);
        continue;
      }
      if (r >= 0) {
        bool same = false;
        {
          ps::TClientDataSet::DisplayRecordScope scope(detail, r);
          same = Cents(detail.FieldByName(kVrPrevSaida).AsFloat()) == Cents(*c.amount);
        }
        if (!same) detail.PutStoredRow(r, values(c));
        continue;
      }
      const int at = RowWhere(detail, [&] { return before(c); });
      detail.InsertStoredRow(at < 0 ? detail.RecordCount() : at, values(c));
    }
  };
  lines(
      cdsFornData, linhasForn_,
      [](const TChaveEntrada& k, const QVariant& s) { return k.first == s.toString(); },
      [&](const TAlteracao& c) {
        return cdsFornData.FieldByName(kDtPrevSaida).AsDateTime() == c.date;
      },
      [&](const TAlteracao& c) {
        return c.date < cdsFornData.FieldByName(kDtPrevSaida).AsDateTime();
      },
      [&](const TAlteracao& c) {
        return QVariantList{company, c.supplier, c.date, *c.amount};
      });
  lines(
      cdsDataForn, linhasData_,
      [](const TChaveEntrada& k, const QVariant& d) { return k.second == d.toDouble(); },
      [&](const TAlteracao& c) {
        return cdsDataForn.FieldByName(kCdForneced).AsString() == c.supplier;
      },
      [&](const TAlteracao& c) {
        const QString name = cdsDataForn.FieldByName(kNmRazSocForn).AsString();
        return c.name < name ||
               (c.name == name && c.supplier < cdsDataForn.FieldByName(kCdForneced).AsString());
      },
      [&](const TAlteracao& c) {
        return QVariantList{company, c.supplier, *c.amount, c.date, c.taxId, c.name, c.kind};
      });
  MostraTotais();
  // A line in edit keeps its list's changes until it is confirmed or cancelled.
  if (all)
    a.held.clear();
  else
    a.apply.start(kApplyMs);
}

bool TfrmPrevSaida::ResolveConflito(ps::TClientDataSet& detail) {
  TAlteracoes& a = *alteracoes_;
  if (detail.State() != TDataSetState::dsEdit) return true;
  MarcaConflito();
  if (!a.conflict) return true;
  const TAlteracao c = *a.conflict;
  detail.UpdateRecord();  // what is typed in the cell
  const ps::TField& amount = detail.FieldByName(kVrPrevSaida);
  const QString mine =
      amount.IsNull() ? QStringLiteral("vazio") : ReaisBR(Cents(ps::RoundDec(amount.AsFloat(), 2)));
  const std::optional<double> stored = StoredAmount(detail);
  const QString was = stored ? ReaisBR(Cents(*stored)) : QStringLiteral("vazio");
  const QString when = c.when.toString(QStringLiteral("HH:mm"));
  const QString text =
      c.amount ? QStringLiteral(
                     "%1 alterou esta previsão às %2: de %3 para %4.\nGravar o seu valor, "
                     "%5, no lugar do dele?\n\nSim: grava o seu valor. Não: fica o valor "
                     "de %1. Cancelar: continua a edição.")
                     .arg(c.operatorName, when, was, ReaisBR(Cents(*c.amount)), mine)
               : QStringLiteral(
                     "%1 excluiu esta previsão às %2 (era %3).\nGravar o seu valor, %4, "
                     "incluindo-a de novo?\n\nSim: grava o seu valor. Não: fica excluída. "
                     "Cancelar: continua a edição.")
                     .arg(c.operatorName, when, was, mine);
  const int answer = ps::Dialogs().MessageDlg(text, ps::TMsgDlgType::mtConfirmation,
                                              ps::mbYes | ps::mbNo | ps::mbCancel, 0);
  if (answer == ps::mrYes) {
    // The change goes against what the colleague stored: an amount from theirs, or the
    // entry anew.
    QVariantList theirs;
    for (int i = 0; i < detail.FieldCount(); ++i) theirs << detail.Fields(i).Value();
    if (c.amount) theirs[amount.Index()] = *c.amount;
    detail.RebaseEdit(c.amount ? std::optional<QVariantList>(theirs) : std::nullopt);
    a.conflict.reset();
    return true;
  }
  if (answer == ps::mrNo) {
    // The line back as it was, then the colleague's state taken in.
    a.conflict.reset();
    detail.Cancel();
    AplicaAlteracoes();
  }
  return false;
}

}  // namespace Cli_tsr01300
