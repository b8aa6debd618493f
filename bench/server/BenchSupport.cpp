/*
 * Generates a fixed data set by arithmetic, fills a database with it, runs the server as a pinned
 * child process and talks to it over HTTP. An entry's supplier and day follow from its company and
 * index alone, so the rows Prepare writes and the lists a screen should show come from the same
 * formulas, with no query. Prepare has to come before Login, because it drops the sessions and
 * sets the operator that Login uses. A started process gives the port for THttpClient, and the
 * token from Login goes to the clients that follow. Unusable flags end the program with status 2,
 * while a failed start or login throws.
 */
#include "BenchSupport.h"

#include "server/DbContext.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/TaxIds.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ps::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using ps::server::TDbContext;

// The modulo keeps the code at two digits: 0 gives "01", 98 gives "99" and 99 gives "00".
QString CompanyCode(int i) {
  return QStringLiteral("%1").arg((i + 1) % 100, 2, 10, QLatin1Char('0'));
}

// The zero padding makes text order equal number order, so the integers sorted by ListedSuppliers
// are also in code order.
QString Supplier(int i) {
  return QStringLiteral("F%1").arg(i, 6, 10, QLatin1Char('0'));
}

QDate MonthFirst(int month) {
  return kYear.addMonths(month);
}
// Stepping back from the next month's first day copes with every month length: month 1 goes to 1
// March 2024 and back to 29 February.
QDate MonthLast(int month) {
  return kYear.addMonths(month + 1).addDays(-1);
}

// The remainder goes to the lowest company numbers, one each, so the shares add up to entries_.
// With 250 entries, companies 0 to 49 get 3 and companies 50 to 99 get 2.
int TBenchData::OfCompany(int company) const {
  return entries_ / kCompanies + (company < entries_ % kCompanies ? 1 : 0);
}

// A company's entries go round its suppliers in a stride of its own (37 is prime to 5,000,
// so one round meets each supplier once); each round adds another day to every pair, 181
// days on (181 is prime to 366, so a pair's days never repeat within the year).
int TBenchData::SupplierOf(int company, int j) const {
  // The company's term shifts where its round begins. Company 2 with j = 3 gives 111 + 22 = 133,
  // and j = 5003 meets supplier 133 again one round later.
  return int((qint64(j % kSuppliers) * 37 + qint64(company) * 11) % kSuppliers);
}

QDate TBenchData::Day(int company, int j) const {
  // k is the round that j falls in. For company 2 and supplier 133, round 0 gives (931 + 26) % 366
  // = 225, which is 13 August, and round 1 gives 1138 % 366 = 40, which is 10 February. 2024 has
  // 366 days, so the date stays inside the year.
  const int s = SupplierOf(company, j), k = j / kSuppliers;
  return kYear.addDays((s * 7 + company * 13 + k * 181) % 366);
}

// Walks all of the company's entries and filters by date, so the cost grows with the company's
// share and not with the month. Visits come in entry order, and a supplier or a day may come up
// more than once.
template <class Visit>
void TBenchData::EachInMonth(int company, int month, Visit visit) const {
  const QDate first = MonthFirst(month), last = MonthLast(month);
  for (int j = 0; j < OfCompany(company); ++j) {
    const QDate d = Day(company, j);
    if (d >= first && d <= last) visit(SupplierOf(company, j), d);
  }
}

// A supplier can come up twice in a month: two rounds are 362 days on, which wraps to 4 days
// earlier. The sort must come first, as std::unique drops only neighbours that are equal.
std::vector<int> TBenchData::ListedSuppliers(int company, int month) const {
  std::vector<int> out;
  EachInMonth(company, month, [&](int s, const QDate&) { out.push_back(s); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<QDate> TBenchData::ListedDays(int company, int month) const {
  std::vector<QDate> out;
  EachInMonth(company, month, [&](int, const QDate& d) { out.push_back(d); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// A failed query gives -1, which differs from the expected row counts and so makes Prepare fill
// the database again. The table name goes into the SQL as it stands, so pass only fixed names.
qint64 count(TDbContext& ctx, const char* table) {
  QSqlQuery q(ctx.Db());
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) || !q.next())
    return -1;
  return q.value(0).toLongLong();
}

// Rows of `width` values inserted `batch` at a time (one statement per batch).
class TBatchInsert {
 public:
  TBatchInsert(TDbContext& ctx, QString head, int width)
      : ctx_(ctx), head_(std::move(head)), width_(width) {}
  // Writes the last, partly filled batch. Prepare therefore closes the scope of each inserter
  // before it starts the next table and before it commits.
  ~TBatchInsert() { flush(); }
  // A row must bring exactly width_ values, as rows are told apart only by position in one flat
  // list. The limit counts rows: at width 4 a batch goes out at 1,000 values.
  void add(std::initializer_list<QVariant> row) {
    values_.insert(values_.end(), row.begin(), row.end());
    if (int(values_.size()) >= kBatch * width_) flush();
  }
  void flush() {
    // After a total that is an exact multiple of the batch, the destructor finds nothing left, and
    // a statement without tuples would not be valid SQL.
    if (values_.empty()) return;
    const int rows = int(values_.size()) / width_;
    QString tuple = QStringLiteral("(?");
    for (int i = 1; i < width_; ++i) tuple += QStringLiteral(", ?");
    tuple += QLatin1Char(')');
    QStringList tuples;
    for (int i = 0; i < rows; ++i) tuples << tuple;
    QSqlQuery q(ctx_.Db());
    q.prepare(head_ + QStringLiteral(" VALUES ") + tuples.join(QStringLiteral(", ")));
    // Placeholders are numbered across the whole statement, row after row, which is the order
    // add() stored the values in.
    for (int i = 0; i < int(values_.size()); ++i) q.bindValue(i, values_[size_t(i)]);
    if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
    values_.clear();
  }

 private:
  static constexpr int kBatch = 250;
  TDbContext& ctx_;
  QString head_;
  int width_;
  std::vector<QVariant> values_;
};

}  // namespace

namespace {

// Preparing re-creates the bench operator and drops every session, so a second bench on the
// same database would log the first one out: its calls would all be error replies. The
// database is held by this process until it ends; another bench waits for it.
void HoldDatabase(const TDbUrl& url) {
  // Every process must arrive at the same name for the same database. SQLite's lock sits beside
  // its file; for the others a hash of the displayed URL names a file in the temporary folder.
  const QByteArray name =
      url.isSQLite()
          ? (url.path + QStringLiteral(".bench-lock")).toUtf8()
          : QDir::temp()
                .filePath(
                    QStringLiteral("prevsaida-bench-%1.lock").arg(qHash(url.Display()), 0, 16))
                .toUtf8();
  // The lock belongs to the open file, which a child would share. O_CLOEXEC keeps it out of the
  // started server, which could otherwise hold the lock after this process has ended.
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // no lock to be had: run as before
  // The first try does not block, so that the message can be printed before the wait.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::printf("another bench holds %s; waiting for it to end\n",
                url.Display().toUtf8().constData());
    // Output to a pipe or file is buffered, and the message would otherwise stay unseen during the
    // wait.
    std::fflush(stdout);
    ::flock(fd, LOCK_EX);
  }
  // The descriptor stays open (and locked) for the life of the process.
}

}  // namespace

// The lock is taken before the database is opened, and the schema is brought up before any table
// is counted. Sessions and the operator are renewed even when the data is kept.
bool TBenchData::Prepare(const TDbUrl& url) const {
  HoldDatabase(url);
  TDbContext ctx(url);
  ps::server::MigrateSchema(ctx);
  QStringList all;
  for (int c = 0; c < kCompanies; ++c) all << CompanyCode(c);
  // Counts alone would keep a database filled by an older layout of the same size: the last
  // entry made must be there too.
  const int lastCompany = std::min(entries_, kCompanies) - 1;
  // Finds the entry the fill loop writes last. With 30 entries that is company 29, entry 0; with
  // 10,000 it is company 99, entry 99.
  const int lastEntry = OfCompany(lastCompany) - 1;
  const bool keep =
      count(ctx, "PREVSAIDA") == entries_ && count(ctx, "FORNECEDOR") == kSuppliers &&
      count(ctx, "EMPRESA") == kCompanies &&
      ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE CDEMPRESA = ? AND "
                                   "CDFORNECED = ? AND DTPREVSAIDA = ?"),
                    {CompanyCode(lastCompany), Supplier(SupplierOf(lastCompany, lastEntry)),
                     Day(lastCompany, lastEntry).toString(Qt::ISODate)}) == 1;
  if (!keep) {
    // The deletes and inserts share one transaction; without it each statement would commit by
    // itself.
    ps::server::TTransaction tx(ctx);
    // Entries go before the suppliers and companies whose codes they hold, and the inserts below
    // run the other way round.
    for (const char* table :
         {"SESSAO", "OPEREMPRESA", "OPERADOR", "PREVSAIDA", "FORNECEDOR", "EMPRESA"})
      ctx.ExecDirect(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    {
      TBatchInsert ins(ctx, QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA)"), 2);
      for (int c = 0; c < kCompanies; ++c)
        ins.add({CompanyCode(c), QStringLiteral("Empresa %1").arg(c)});
    }
    {
      TBatchInsert ins(
          ctx,
          QStringLiteral(
              "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"),
          4);
      // Each supplier gets its own twelve digits to complete: supplier 42 passes "100000420001".
      for (int s = 0; s < kSuppliers; ++s)
        ins.add({Supplier(s),
                 ps::server::CompleteCnpj(
                     QStringLiteral("%1").arg(10000000 + s, 8, 10, QLatin1Char('0')) +
                     QStringLiteral("0001")),
                 QStringLiteral("Fornecedor %1 Ltda").arg(s), QStringLiteral("J")});
    }
    {
      TBatchInsert ins(
          ctx,
          QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"),
          4);
      // n runs on across companies, so amounts cycle from 100 to 1099: entry 1234 gets 334.
      int n = 0;
      for (int c = 0; c < kCompanies; ++c)
        for (int j = 0; j < OfCompany(c); ++j, ++n)
          ins.add({CompanyCode(c), Supplier(SupplierOf(c, j)), Day(c, j).toString(Qt::ISODate),
                   100.0 + (n % 1000)});
    }
    tx.Commit();
    // ANALYZE stores table statistics for SQLite's query planner. They stay in the file, so a kept
    // database needs no second run.
    if (url.isSQLite()) ctx.ExecDirect(QStringLiteral("ANALYZE"));
  }
  ctx.ExecDirect(QStringLiteral("DELETE FROM SESSAO"));
  ps::server::SetOperator(ctx, QLatin1String(kOperator), all, QLatin1String(kPassword));
  return !keep;
}

namespace {

// A flag value the bench cannot use: said, and the program ends with exit status 2.
[[noreturn]] void BadFlag(const char* name, const QString& value, const char* wanted) {
  std::fprintf(stderr, "%s %s: %s expected\n", name, value.toLocal8Bit().constData(), wanted);
  std::exit(2);
}

}  // namespace

// ---- cores ----------------------------------------------------------------------------

std::vector<int> AllowedCores() {
  // Reads the mask of the calling thread. Once PinThisThread has run, this returns only the pinned
  // cores, so call Place before pinning. The result is empty when the mask cannot be read.
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) out.push_back(i);
  return out;
}

// "2-5,8" gives 2, 3, 4, 5, 8. Order and repeats are kept and empty parts are skipped, so ","
// gives an empty list.
std::vector<int> ParseCores(const char* flag, const QString& list) {
  // Read once, at the first call, so a later pinning of the thread does not narrow what is
  // accepted.
  static const std::vector<int> allowed = AllowedCores();
  std::vector<int> out;
  for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList range = part.split(QLatin1Char('-'));
    bool okA = false, okB = true;
    const int a = range[0].toInt(&okA), b = range.size() > 1 ? range[1].toInt(&okB) : a;
    // "-3" fails because the part before the dash is empty, and "5-2" because it runs backwards.
    // The upper bound keeps each number within what a cpu_set_t can hold.
    if (!okA || !okB || range.size() > 2 || b < a || a < 0 || b >= CPU_SETSIZE)
      BadFlag(flag, list, "cores such as 0,1 or 2-5");
    for (int i = a; i <= b; ++i) {
      if (std::find(allowed.begin(), allowed.end(), i) == allowed.end())
        BadFlag(flag, list, "cores this process may run on");
      out.push_back(i);
    }
  }
  return out;
}

QString CoresText(const std::vector<int>& cores) {
  QStringList parts;
  for (int c : cores) parts << QString::number(c);
  return parts.join(QLatin1Char(','));
}

namespace {
// Core numbers must be below CPU_SETSIZE. An empty list makes an empty mask, which the kernel
// refuses, leaving the affinity as it was.
cpu_set_t setOf(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  return set;
}
}  // namespace

// Threads created by this one afterwards inherit the mask. A TPinnedProcess child sets its own
// instead.
void PinThisThread(const std::vector<int>& cores) {
  const cpu_set_t set = setOf(cores);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Defaults are taken from the highest core numbers down. With cores 0 to 15 the server gets 14 and
// 15 and the clients 6 to 13; with only two cores both sides share them.
TPlacement Place(const QString& serverCores, const QString& clientCores) {
  const std::vector<int> allowed = AllowedCores();
  TPlacement p;
  p.server = serverCores.isEmpty() ? std::vector<int>{} : ParseCores("--server-cores", serverCores);
  if (p.server.empty())
    for (auto it = allowed.rbegin(); it != allowed.rend() && p.server.size() < 2; ++it)
      p.server.push_back(*it);
  std::sort(p.server.begin(), p.server.end());
  p.clients =
      clientCores.isEmpty() ? std::vector<int>{} : ParseCores("--client-cores", clientCores);
  if (p.clients.empty())
    for (auto it = allowed.rbegin(); it != allowed.rend() && p.clients.size() < 8; ++it)
      if (std::find(p.server.begin(), p.server.end(), *it) == p.server.end())
        p.clients.push_back(*it);
  std::sort(p.clients.begin(), p.clients.end());
  if (p.clients.empty()) p.clients = p.server;  // a machine too small to separate them
  return p;
}

// ---- the server process ---------------------------------------------------------------

QString ServerProgram(const QStringList& args) {
  return Flag(args, "--server", QStringLiteral(PS_SERVER_PROGRAM));
}

TPinnedProcess::TPinnedProcess(const QString& program, const QStringList& args,
                               const std::vector<int>& cores) {
  const cpu_set_t set = setOf(cores);
  // The modifier runs in the child between fork and exec, where little more than plain system
  // calls is allowed, so the mask is built beforehand and captured by value. Both settings survive
  // the exec.
  process_.setChildProcessModifier([set] {
    sched_setaffinity(0, sizeof set, &set);
    // Linux ties this signal to the thread that started the child, so create the object on a
    // thread that outlives its use.
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // nothing left behind when this program dies
  });
  // Nobody reads the child's error output; a pipe left unread could fill up and block it.
  process_.setStandardErrorFile(QProcess::nullDevice());
  process_.start(program, args);
  if (!process_.waitForStarted(10000))
    throw std::runtime_error("cannot start " + program.toStdString());
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  QByteArray out;
  static const QByteArray kAddress = "http://127.0.0.1:";
  while (Clock::now() < deadline) {
    // The short wait lets the loop look at the deadline and the child's state again. Output is
    // gathered in out because the address may arrive in pieces.
    process_.waitForReadyRead(200);
    out += process_.readAllStandardOutput();
    const qsizetype at = out.indexOf(kAddress);
    if (at >= 0) {
      qsizetype end = at + kAddress.size();
      while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
      // The port counts only once another character follows it: output cut off at ":54" may be the
      // start of ":54321".
      if (end < out.size()) {
        port_ = out.mid(at + kAddress.size(), end - at - kAddress.size()).toInt();
        return;
      }
    }
    // Checked after reading, so the last words of a child that has ended still reach the error
    // message.
    if (process_.state() == QProcess::NotRunning) break;
  }
  // A throwing constructor skips this class's destructor, but QProcess's own destructor kills a
  // child that is still running.
  throw std::runtime_error(program.toStdString() + " did not start: " + out.toStdString());
}

TPinnedProcess::~TPinnedProcess() {
  // SIGTERM gives the child up to 10 seconds to close down before it is killed.
  process_.terminate();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Port 0 lets the system choose a free port, which is then read from the output. The extra options
// come last, so they follow the serve command.
TServerProcess::TServerProcess(const QString& program, const QString& dbUrl,
                               const std::vector<int>& cores, const QStringList& extra)
    : TPinnedProcess(program,
                     QStringList{QStringLiteral("--database"), dbUrl, QStringLiteral("serve"),
                                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                         extra,
                     cores) {}

TFloorProcess::TFloorProcess(const std::vector<int>& cores)
    : TPinnedProcess(QStringLiteral(PS_FLOOR_PROGRAM), {}, cores) {}

std::string TFloorProcess::Target(size_t replyBytes) {
  return "/reply/" + std::to_string(replyBytes);
}

// ---- client ---------------------------------------------------------------------------

THttpClient::THttpClient(int port, std::string token) : stream_(ioc_), token_(std::move(token)) {
  stream_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)));
  // With Nagle's algorithm off, a small request is sent at once and no such delay enters the
  // measured times.
  stream_.socket().set_option(asio::ip::tcp::no_delay(true));
}

// Sends one request and blocks until its reply is complete. The HTTP status is not looked at, so
// an error reply comes back as its body; a broken connection throws.
std::string THttpClient::Post(const std::string& target, const std::string& body) {
  http::request<http::string_body> req(http::verb::post, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  if (!token_.empty()) req.set(http::field::authorization, "Bearer " + token_);
  req.keep_alive(true);
  req.body() = body;
  // Sets Content-Length from the body, so it must come after the body is assigned.
  req.prepare_payload();
  http::write(stream_, req);
  http::response<http::string_body> res;
  // The buffer is a member because a read may take in more than one reply's bytes, and the next
  // read has to begin with them.
  http::read(stream_, buffer_, res);
  return std::move(res.body());
}

// The kernel writes lines such as "VmRSS: 20480 kB", which gives 20. The field name must include
// its colon, or the number will not parse. An ended process or an absent field gives 0.
double ResidentMb(qint64 pid, const char* field) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(strlen(field))).trimmed().split(' ')[0].toDouble() / 1024;
  return 0;
}

double CpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  // The command may hold blanks: the fields are counted from its closing parenthesis.
  const QByteArray text = f.readAll();
  // The list begins at the third field of the line, so indexes 11 and 12 are fields 14 and 15,
  // user and system ticks. At 100 ticks a second, 250 and 50 make 3 seconds. The last parenthesis
  // is sought because the command may contain some itself.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The fixed id is enough because a client waits for each reply before it sends again.
std::string Request(const char* method, const QJsonArray& params) {
  return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                   {"id", 1},
                                   {"method", QStringLiteral("TSR01300.rdmPrevSaida.") +
                                                  QLatin1String(method)},
                                   {"params", params}})
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

// Uses a connection of its own, without a token, that closes on return. An error reply has no
// result, so its token reads as empty and the call throws.
std::string Login(int port) {
  THttpClient c(port, {});
  const QJsonObject r =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(c.Post("/rpc", Request("Login", {kOperator, kPassword}))))
          .object();
  const std::string token = r["result"]["token"].toString().toStdString();
  if (token.empty()) throw std::runtime_error("login refused");
  return token;
}

// ---- figures --------------------------------------------------------------------------

double TStats::Pct(double p) {
  // p is a fraction from 0 to 1. With 200 samples, 0.5 picks index 100, and 1.0 would pick 200, so
  // it is capped at 199. Sorting loses the order of arrival.
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1, size_t(p * double(us.size())))];
}

void CheckFlags(const QStringList& args, const char* usage, const QStringList& known) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::printf("%s", usage);
      std::exit(0);
    }
    bool found = false;
    for (const QString& k : known) {
      // A blank in the known entry marks an option with a value: "--db URL" matches "--db" and
      // skips the next argument unchecked. List such an option once, because the loop goes on
      // after a match and would skip again.
      const QString name = k.section(QLatin1Char(' '), 0, 0);
      if (name != a) continue;
      found = true;
      if (k.contains(QLatin1Char(' '))) {
        if (i + 1 >= args.size()) BadFlag(a.toUtf8().constData(), QString(), "a value");
        ++i;
      }
    }
    if (!found) {
      std::fprintf(stderr, "unknown option %s; --help lists them\n", a.toLocal8Bit().constData());
      std::exit(2);
    }
  }
}

// The first occurrence counts, and a name standing last without a value gives the fallback.
QString Flag(const QStringList& args, const char* name, const QString& fallback) {
  const int i = int(args.indexOf(QLatin1String(name)));
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

bool HasFlag(const QStringList& args, const char* name) {
  return args.contains(QLatin1String(name));
}

int CountFlag(const QStringList& args, const char* name, int fallback, int minimum) {
  // The fallback takes the same path as typed text, so it too must reach the minimum.
  const QString text = Flag(args, name, QString::number(fallback));
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < minimum)
    BadFlag(name, text, ("a whole number of at least " + std::to_string(minimum)).c_str());
  return value;
}

std::vector<int> CountsFlag(const QStringList& args, const char* name,
                            const std::vector<int>& fallback) {
  const QString text = Flag(args, name);
  // A null text means the flag was not given. Empty parts are refused here, so "1,,4" ends the
  // program.
  if (text.isNull()) return fallback;
  std::vector<int> out;
  for (const QString& part : text.split(QLatin1Char(','))) {
    bool ok = false;
    const int value = part.toInt(&ok);
    if (!ok || value < 1) BadFlag(name, text, "whole numbers of at least 1, such as 1,2,4,8");
    out.push_back(value);
  }
  return out;
}

double SecondsFlag(const QStringList& args, const char* name, double fallback) {
  const QString text = Flag(args, name, QString::number(fallback));
  bool ok = false;
  const double value = text.toDouble(&ok);
  // Written as !(value > 0) so that NaN is refused too, since every comparison with it is false.
  // Exactly 3600 is accepted.
  if (!ok || !(value > 0) || value > 3600) BadFlag(name, text, "seconds between 0 and 3600");
  return value;
}

// The size is part of the file name, so runs of different sizes do not refill each other's
// database. An empty --db counts as not given.
QString DatabaseUrl(const QStringList& args, int entries) {
  const QString url = Flag(args, "--db");
  if (!url.isEmpty()) return url;
  return QStringLiteral("sqlite:") +
         QDir::temp().filePath(QStringLiteral("prevsaida-bench-%1.db").arg(entries));
}

}  // namespace ps::bench
