#pragma once
// What the forecast screen keeps of its colleagues' changes (TfrmPrevSaidaAlteracoes.cpp):
// the wait on the server, the changes heard and not yet taken into every view, this screen's
// own changes not yet heard back, and the colleague's change of the line in edit.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include <QDateTime>
#include <QTimer>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Cli_tsr01300 {

// One entry's last state as the server told it.
struct TAlteracao {
  QString supplier;
  double date = 0;
  std::optional<double> amount;  // none: removed
  QString operatorName;
  QDateTime when;  // the server's time of the change, in local time
  QString taxId, name, kind;
};

// An entry of the scope: supplier code and OLE day.
using TChaveEntrada = std::pair<QString, double>;

struct TfrmPrevSaida::TAlteracoes {
  // The scope the wait is for and the version of it the screen holds.
  bool active = false;
  QString company;
  double first = 0, last = 0;
  qint64 version = 0;
  std::shared_ptr<ps::TPendingCall> call;
  QTimer retry;  // a wait that failed goes out again
  QTimer apply;  // what is held is taken in once the screen is free
  bool applying = false;

  // Heard, by entry, and not yet taken into every view (a list with a line in edit waits).
  std::map<TChaveEntrada, TAlteracao> held;
  bool totalsDue = false;

  // This screen's own changes, as sent: an entry's new state, or a whole supplier's month
  // or date removed; forgotten once heard back or after a while.
  struct TPropria {
    std::optional<double> amount;
    QDateTime noted;
  };
  std::map<TChaveEntrada, TPropria> own;
  struct TRemocao {
    QString supplier;  // empty: every supplier of date
    double date = 0;   // 0: every date of supplier
    QDateTime noted;
  };
  std::vector<TRemocao> ownRemovals;

  // The colleague's change of the line in edit.
  std::optional<TAlteracao> conflict;
};

}  // namespace Cli_tsr01300
