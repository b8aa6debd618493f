#pragma once
// The lines of a month's spreadsheet weighed before anything is stored: the table found by
// the export's column captions, each line checked as a typed entry is (supplier registered,
// date in the month, amount above zero) and by the file's own rules (its company, two
// decimals at most, no line twice, no formula without its result), then compared with what
// the server stores. Nothing here talks to the server or shows anything.

#include "common/Dialogs.h"
#include "common/TMessages.h"
#include "import/ReadSheet.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace Cli_tsr01300 {

// A supplier of the register as the import finds it: by its code, or by its tax id with or
// without the mask's punctuation.
struct TFornecedorCadastro {
  QString code, taxId, name, kind;  // taxId as stored: letters and digits alone
};

class TCadastroFornecedores {
 public:
  // A tax id held by several suppliers finds the first one added, as the screen's look-up
  // takes the first row of the register in its order.
  void Add(const TFornecedorCadastro& supplier);
  const TFornecedorCadastro* ByCode(const QString& code) const;
  const TFornecedorCadastro* ByTaxId(const QString& typed) const;

 private:
  std::vector<TFornecedorCadastro> all_;
  QHash<QString, int> byCode_, byTaxId_;
};

// The letters and digits of a typed tax id, as the register holds it.
QString InscricaoArmazenada(const QString& typed);

enum class TSituacaoLinha { Nova, Igual, Diferente, Recusada };

struct TLinhaPlanilha {
  int line = 0;  // as the file numbers it
  TSituacaoLinha situacao = TSituacaoLinha::Recusada;
  QString motivo;  // why it is refused, in the screen's own texts
  // What the file says (as read), and what the checks made of it.
  QString supplierText, dateText, amountText;
  TFornecedorCadastro supplier;
  QDate date;
  double amount = 0;
  double stored = 0;  // the stored amount of a line that is there already
};

struct TImportacao {
  QString file;  // the file's name, without its folder
  QString company;
  std::vector<TLinhaPlanilha> lines;
  int novas = 0, iguais = 0, diferentes = 0, recusadas = 0;
};

// The stored amounts of the month by supplier code and day.
using TGravadas = QHash<QString, double>;
QString ChaveGravada(const QString& supplier, const QDate& date);

// Weighs every line of sheet for company and the month of first..last. msgs is the screen's
// list. EPsError (in msgs' texts) when the sheet holds no table to import: no header row, a
// caption twice, merged cells in the table, no line at all.
TImportacao ClassificaPlanilha(const ps::importing::TReadSheet& sheet, const QString& file,
                               const QString& company, const QDate& first, const QDate& last,
                               const TCadastroFornecedores& suppliers, const TGravadas& stored,
                               const ps::TMessages& msgs);

// The preview the clerk decides on.
ps::TImportQuery PreviaImportacao(const TImportacao& import);

// The one change set of the import, in the layout of the detail datasets: the new lines
// inserted and, with replace, the differing ones changed from the stored amount. Carries
// the file's name for the history. Its "changes" is empty when nothing would change.
QJsonObject ConjuntoImportacao(const TImportacao& import, bool replace);

// The texts the import adds to the screen's message list.
QStringList MensagensImportacao();

}  // namespace Cli_tsr01300
