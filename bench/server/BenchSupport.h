#pragma once
// What the server benchmarks share: the generated database (100 companies, 5,000 suppliers,
// entries over one year) and which rows the screen would list, the real server started as
// its own process on chosen cores, a plain keep-alive HTTP client, and the statistics.

#include "Figures.h"
#include "db/DbUrl.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QDate>
#include <QJsonArray>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace ps::bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kCompanies = 100;
inline constexpr int kSuppliers = 5000;
inline const QDate kYear(2024, 1, 1);
inline const char* const kOperator = "bench";
inline const char* const kPassword = "bench-only-password";

QString CompanyCode(int i);  // "01".."99", "00"
QString Supplier(int i);     // "F000000".."F004999"

// The generated data set, and what the screen lists of it without asking the database.
// Every company gets its share of the entries at every size (10,000 entries: 100 a
// company), spread over its suppliers and the year's days.
class TBenchData {
 public:
  // At most one entry per company, supplier and day of the year.
  explicit TBenchData(int entries) : entries_(std::min(entries, kCompanies * kSuppliers * 366)) {}
  int entries() const { return entries_; }
  // Fills an empty database, or keeps one filled before with the same figures.
  // Returns true when it had to fill.
  bool Prepare(const TDbUrl& url) const;
  // How many entries a company has, and the supplier and day of its j-th.
  int OfCompany(int company) const;
  int SupplierOf(int company, int j) const;
  QDate Day(int company, int j) const;
  // Suppliers with an entry in the month (the supplier list), in supplier order.
  std::vector<int> ListedSuppliers(int company, int month) const;
  // Days of the month with an entry (the date list).
  std::vector<QDate> ListedDays(int company, int month) const;

 private:
  template <class Visit>
  void EachInMonth(int company, int month, Visit visit) const;  // visit(supplier, day)
  int entries_;
};

QDate MonthFirst(int month);  // month 0..11 of the year
QDate MonthLast(int month);

// The cores this process may use, and a placement of server and clients on them.
std::vector<int> AllowedCores();
// "14,15" or "6-13"; a core this process may not run on ends the program with a message.
std::vector<int> ParseCores(const char* flag, const QString& list);
QString CoresText(const std::vector<int>& cores);
void PinThisThread(const std::vector<int>& cores);

struct TPlacement {
  std::vector<int> server, clients;
};
// Two server cores and up to eight client cores, unless given; they never overlap.
TPlacement Place(const QString& serverCores, const QString& clientCores);

// A program started as its own process pinned to cores, serving on 127.0.0.1 with an
// ephemeral port that it prints as "http://127.0.0.1:PORT"; stopped with SIGTERM.
class TPinnedProcess {
 public:
  TPinnedProcess(const QString& program, const QStringList& args, const std::vector<int>& cores);
  ~TPinnedProcess();
  int port() const { return port_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  int port_ = 0;
};

// prevsaida-server serve, the call log on as it serves by default (written to the null
// device); more serve options in extra.
class TServerProcess : public TPinnedProcess {
 public:
  TServerProcess(const QString& program, const QString& dbUrl, const std::vector<int>& cores,
                 const QStringList& extra = {});
};
// The server program beside this build, or the one named by --server.
QString ServerProgram(const QStringList& args);

// The outside floor: bench_floor_http of this build, a minimal keep-alive HTTP server that
// answers POST /reply/N with N bytes and does nothing else.
class TFloorProcess : public TPinnedProcess {
 public:
  explicit TFloorProcess(const std::vector<int>& cores);
  // The target whose reply carries that many body bytes.
  static std::string Target(size_t replyBytes);
};

// Plain synchronous keep-alive HTTP POSTs.
class THttpClient {
 public:
  THttpClient(int port, std::string token);
  std::string Post(const std::string& target, const std::string& body);

 private:
  boost::asio::io_context ioc_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::string token_;
};

// A JSON-RPC request body for a method of the forecast module.
std::string Request(const char* method, const QJsonArray& params);
// Logs the bench operator in; the token.
std::string Login(int port);

struct TStats {
  std::vector<double> us;
  void add(Clock::duration d) {
    us.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  double Pct(double p);  // sorts
};

// A process's resident memory in MB, from /proc (field "VmRSS:", or "VmHWM:" for its peak).
double ResidentMb(qint64 pid, const char* field = "VmRSS:");
// The CPU time a process has used so far (every thread, user and system), from /proc.
double CpuSeconds(qint64 pid);

// Command-line flag helpers: "--name value".
// --help or -h prints usage and ends the program (status 0); an option that is not one of
// known ends it with a message and status 2, before anything is measured. known lists
// every option, a value-taking one as "--name VALUE".
void CheckFlags(const QStringList& args, const char* usage, const QStringList& known);
QString Flag(const QStringList& args, const char* name, const QString& fallback = {});
bool HasFlag(const QStringList& args, const char* name);
// A flag that must be a whole number of at least minimum (1 unless given), or a positive
// number of seconds: anything else ends the program with a message and exit status 2 (a
// bench of no runs, no rows or no time has nothing to measure or report).
int CountFlag(const QStringList& args, const char* name, int fallback, int minimum = 1);
// A list of whole numbers of at least 1 ("1,2,4,8"), in the order given.
std::vector<int> CountsFlag(const QStringList& args, const char* name,
                            const std::vector<int>& fallback);
double SecondsFlag(const QStringList& args, const char* name, double fallback);
// --db, or an SQLite file in the temporary folder kept for the next run of the same size.
QString DatabaseUrl(const QStringList& args, int entries);

}  // namespace ps::bench
