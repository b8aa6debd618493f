#pragma once
// The maintenance screen in a real main window, talking to the real application server
// (in-process, on a loopback port) over a temporary SQLite database that the shared
// connection dtmDBGeral reads too. Operator "ana" may use companies 01 and 02; 03 exists
// but is not hers.
//
// Scope of the seeded entries, March 2024:
//   company 01: S1 Alfa (CNPJ) on 05/03 100,00 and 20/03 250,50; S2 Beatriz (CPF) on 05/03
//               80,00; S3 Casa (CNPJ) on 12/03 40,00; S1 also on 28/02 (outside the month).
//   company 02: S2 on 10/03 10,00.
// S4 Dias (CPF) has no entry.

#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "ScriptedDialogs.h"
#include "StallingRelay.h"
#include "TestDatabase.h"
#include "server/DbContext.h"
#include "server/HttpServer.h"

#include <QAbstractButton>
#include <QDate>
#include <QMainWindow>
#include <QMdiArea>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pstest {

double Ole(int y, int m, int d);

inline const QString kMarch = QStringLiteral("15/03/2024");

// How long a test waits for the window system (an activation, a popup, a modal window going
// away): each wait ends as soon as the event comes; the bound is only for a machine whose
// processors are all taken.
inline constexpr int kWindowWaitMs = 30000;

// The seven governed commands, each with its menu item.
struct TToolbar {
  bool incluir, alterar, excluir, procurar, verificar, confirmar, cancelar;
};
void ExpectToolbar(Cli_tsr01300::TfrmPrevSaida& f, const TToolbar& want, const std::string& where);
constexpr TToolbar kAllOff{false, false, false, false, false, false, false};
constexpr TToolbar kBrowseRows{true, true, true, true, true, false, false};
constexpr TToolbar kBrowseEmpty{true, false, false, false, false, false, false};
constexpr TToolbar kEditing{false, false, false, false, false, true, true};

// What the clerk sees of the views, as one text: the page, each list with its current row,
// the toolbar and the month's total.
QString ViewPicture(Cli_tsr01300::TfrmPrevSaida& f);

// One database, server and login for the whole run: SQLite, or the PostgreSQL of
// PREVSAIDA_TEST_PG_URL when PS_SCREEN_BACKEND is "postgresql" (without it the tests skip).
class TScreenEnvironment : public ::testing::Environment {
 public:
  static TScreenEnvironment& Get();
  void SetUp() override;
  void TearDown() override;
  bool available() const { return db_ && db_->available(); }

  QString url() const { return url_; }
  ps::server::TDbContext& ctx() { return *ctx_; }
  QMainWindow& mainWindow() { return *main_; }
  // Puts the entries back as seeded.
  void SeedEntries();
  // While refused, the server answers every call of "ana" for company 01 with a refusal
  // (her access to it withdrawn), as a server that refuses a call mid-work does.
  void RefuseCompany01(bool refused);
  // Stops the server as if it went down, and starts it again on the same port.
  void StopServer();
  void StartServer();
  int ServerPort() const;
  // How many calls of method (its name without the module) the server has answered.
  int CallCount(const QString& method) const;
  // The methods of each request the server has answered, in order: one for a lone call,
  // those of a batch together.
  QList<QStringList> Requests() const;

 private:
  void Prepare();

  std::unique_ptr<TTestDatabase> db_;
  QString url_;
  std::unique_ptr<ps::server::TDbContext> ctx_;
  std::unique_ptr<ps::server::TServer> server_;
  std::unique_ptr<ps::server::TServerConfig> config_;
  std::unique_ptr<QMainWindow> main_;
  mutable QMutex callsMutex_;
  QStringList calls_;  // method of each call, in order
  QList<QStringList> requests_;
};

// Records the company name displayed and the focused widget at the moment each error is
// shown.
class TScreenDialogs : public ps::ScriptedDialogs {
 public:
  void ShowError(const QString& text) override;
  Cli_tsr01300::TfrmPrevSaida* form = nullptr;
  QStringList namesAtError;
  QList<QWidget*> focusAtError;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Focus moves through the form's enter/exit chains.
  void Focus(QWidget* w);
  // Types the company code and the month into the header and leaves it for dbgPadrao.
  void LoadScope(const QString& company, const QString& month);
  void Exec(const QString& sql, std::initializer_list<QVariant> values = {});
  double Amount(const QString& company, const QString& supplier, double date);
  int Entries(const QString& company);
  // The cents of company 01's March entries that meet where, added up here from the table.
  qint64 StoredCents(const QString& where = QStringLiteral("1 = 1"));
  // Values of one field over every row of a dataset, cursor kept.
  QStringList Column(ps::TClientDataSet& data, const QString& field);
  bool HasFocus(QWidget* w) const;
  // focus (a focus widget recorded earlier) is w or inside it.
  static bool HasFocusOf(QWidget* focus, QWidget* w);
  // The clerk's hands: keys and text into the focused widget, a click on a button.
  void Keys(const QString& text);
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Press(QAbstractButton* button);
  // Opens the Operação menu with its key and picks an item by its mnemonic, as a clerk does.
  void PickFromMenu(Qt::Key mnemonic);
  // A window of its own (a chart, a dialog) took the keyboard: the clerk clicks the screen again.
  void BackToTheScreen();
  // The grid has the focus with the column of field selected.
  bool AtColumn(ps::TDBGrid* grid, const QString& field) const;
  // From the next call on, the screen reaches the server through a relay that can stall or
  // break the link (the relay lives until the test ends).
  TStallingRelay& ThroughRelay();
  // The calls go straight to the server again, the relay gone.
  void StraightToServer();

  Cli_tsr01300::TfrmPrevSaida* form = nullptr;
  std::shared_ptr<TScreenDialogs> dialogs;
  std::unique_ptr<TStallingRelay> relay;
};

}  // namespace pstest
