// prevsaida-server: the application server hosting rdmPrevSaida, and its administration.

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "db/DbUrl.h"
#include "rpc/RpcError.h"
#include "server/AddressList.h"
#include "server/ConfigFile.h"
#include "server/DbContext.h"
#include "server/DemoData.h"
#include "server/HistoryText.h"
#include "server/HttpServer.h"
#include "server/LogWriter.h"
#include "server/Operators.h"
#include "server/Reports.h"
#include "server/Schema.h"
#include "server/Secrets.h"
#include "server/ServeOptions.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include <malloc.h>
#include <pthread.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

using namespace ps;
using namespace ps::server;

namespace {

// The help; the file's keys and serve's usage come from serve's table of options.
std::string HelpText() {
  // ConfigKeysText() supplies the key names, so this paragraph follows the table of options. The
  // rest of the sentence is written here.
  QString keys = QStringLiteral("\"chave = valor\" (chaves: ") + ConfigKeysText() +
                 QStringLiteral(
                     "; '#' começa um comentário). As opções da linha de comando "
                     "valem sobre as do arquivo. Senhas não são aceitas no arquivo: "
                     "a do PostgreSQL fica no arquivo indicado por PGPASSFILE.");
  // Starts with one line already in place, so wrapped.last() below has something to append to on
  // the first word.
  QStringList wrapped{
      QStringLiteral("--config ARQUIVO lê o banco e as opções de serve de um "
                     "arquivo com linhas")};
  // "key = value" stays on one line.
  keys.replace(QStringLiteral(" = "), QStringLiteral("\u00a0=\u00a0"));
  // Greedy wrap at 86 characters, counting the joining space. With 80 characters on the last line,
  // a word of 5 makes 86 and stays, while a word of 6 makes 87 and starts a new line. A single
  // word longer than 86 is not cut; it gets a line of its own. The no-break spaces are not split
  // points here.
  for (const QString& word : keys.split(QLatin1Char(' '))) {
    if (wrapped.last().size() + 1 + word.size() > 86)
      wrapped << word;
    else
      wrapped.last() += QLatin1Char(' ') + word;
  }
  // Turned back only after the wrap, once they have kept each pair together. One character
  // replaces one character, so the measured widths still hold.
  for (QString& line : wrapped) line.replace(QChar(0x00a0), QLatin1Char(' '));
  // The defaults and limits quoted in this text are literals, not read from the settings. A change
  // to a timeout, a size or a range elsewhere has to be repeated here by hand.
  return std::string(
             "Uso: prevsaida-server [--config ARQUIVO] --database URL COMANDO [opções]\n"
             "\n"
             "Servidor de aplicação da Previsão de Saída (módulo remoto TSR01300.rdmPrevSaida).\n"
             "\n") +
         wrapped.join(QLatin1Char('\n')).toStdString() + "\n" +
         std::string(
             "\n"
             "URL do banco de dados:\n"
             "  sqlite:CAMINHO                                   arquivo SQLite (criado se não "
             "existir)\n"
             "  "
             "postgresql://usuário[:senha]@máquina:porta[,máquina:porta...]/"
             "banco[?opção=valor&...]\n"
             "                       opções: schema=NOME, target_session_attrs e as do libpq "
             "(sslmode,\n"
             "                       sslrootcert, sslcert, sslkey, sslcrl, connect_timeout,\n"
             "                       keepalives..., application_name); outra opção é recusada\n"
             "\n"
             "Comandos:\n"
             "  init                 cria o esquema do banco ou o atualiza para a versão atual\n"
             "  demo [--password-stdin]\n"
             "                       cria o esquema se preciso e acrescenta dados de "
             "demonstração:\n"
             "                       empresas 01 a 04, fornecedores (CNPJ e CPF), previsões do "
             "mês\n"
             "                       atual, do anterior e do último dezembro, cada uma com a sua\n"
             "                       inclusão no histórico, uma delas alterada duas vezes, e o\n"
             "                       operador \"demo\" com acesso às empresas 01, 02 e 03. "
             "Nenhuma\n"
             "                       senha vem embutida: com --password-stdin a senha do operador\n"
             "                       \"demo\" é lida da entrada padrão; sem ela o operador fica "
             "sem\n"
             "                       senha (não entra) até que se execute\n"
             "                       printf %s \"$SENHA\" | prevsaida-server --database URL \\\n"
             "                           operator demo --password-stdin\n"
             "  operator NOME [--companies 01,02] [--password-stdin]\n"
             "                       cria ou altera um operador; --companies substitui as "
             "empresas\n"
             "                       que ele pode usar; --password-stdin lê a nova senha da "
             "entrada\n"
             "                       padrão (uma quebra de linha final é descartada) e encerra as\n"
             "                       sessões abertas com a senha anterior\n"
             "  history --company EMPRESA --month MM/AAAA [--supplier FORNECEDOR]\n"
             "                       mostra o histórico das previsões da empresa com data no mês "
             "(de\n"
             "                       um fornecedor ou de todos): uma linha por inclusão, "
             "alteração\n"
             "                       ou exclusão, na ordem em que foram gravadas, com a hora "
             "local,\n"
             "                       o operador, os valores anterior e novo e a chamada (método e\n"
             "                       identificador)\n"
             "  report install ARQUIVO | report remove CÓDIGO | report list [--reports PASTA]\n"
             "                       instala (ou substitui) a definição de relatório do arquivo, "
             "que\n"
             "                       é conferida neste banco antes (um único SELECT, nenhuma "
             "tabela\n"
             "                       do servidor, a coluna CDEMPRESA); remove a instalada de um\n"
             "                       código (volta a valer a padrão, se houver); lista as que o\n"
             "                       servidor tem. O servidor só executa estas definições\n") +
         ServeUsage(QStringLiteral("  serve"), 8, 86).toStdString() + "\n" +
         std::string(
             "                       atende JSON-RPC 2.0 em POST http://MÁQUINA:PORTA/rpc\n"
             "                       (padrão 127.0.0.1:8213; porta 0 escolhe uma livre). Atualiza "
             "o\n"
             "                       esquema antes de atender. Escreve na saída padrão a linha\n"
             "                       \"prevsaida-server: atendendo em http://MÁQUINA:PORTA/rpc\" "
             "e, na\n"
             "                       saída de erros, uma linha por chamada (método, operador, "
             "duração,\n"
             "                       resultado), sem senhas nem tokens (--quiet desliga). "
             "Validade\n"
             "                       das sessões: 43200 s (de 1 a 2592000). Corpo máximo: 1048576\n"
             "                       bytes, em application/json (ou application/json-rpc ou\n"
             "                       application/jsonrequest). No máximo 4096 conexões abertas e\n"
             "                       64 por endereço de origem (as demais são fechadas ao "
             "chegar);\n"
             "                       o cabeçalho de uma requisição deve chegar inteiro em 10 s e "
             "uma\n"
             "                       conexão sem requisição por 60 s é fechada. Com --tls-cert e\n"
             "                       --tls-key (PEM) atende HTTPS. Requisições com cabeçalho "
             "Origin\n"
             "                       são recusadas, salvo as origens dadas em --allow-origin. "
             "Escutar\n"
             "                       fora da máquina local sem TLS exige --allow-plain-http "
             "(senhas\n"
             "                       e tokens trafegam em claro). Linhas de execução: uma por "
             "núcleo\n"
             "                       disponível (no mínimo 2); no PostgreSQL, quatro por núcleo "
             "(de 8\n"
             "                       a 16, cada uma com sua conexão ao banco). Os relatórios são\n"
             "                       lidos por duas linhas de execução à parte, nas definições de\n"
             "                       --reports (padrão: PROGRAMA/../share/prevsaida/reports) e "
             "nas\n"
             "                       instaladas, cada leitura interrompida após 30 s (de 1 a "
             "3600)\n"
             "                       ou quando o posto desiste; as linhas de um relatório vão até\n"
             "                       64 MiB. Termina com SIGINT ou SIGTERM. Resposta máxima\n"
             "                       (--max-reply): 4194304 bytes (de 65536 a 268435456; um lote\n"
             "                       conta inteiro); o corpo máximo vai de 1024 a 67108864 bytes.\n"
             "                       Escuta IPv6 com colchetes: --listen [::1]:8213.\n"
             "                       --trusted-proxies (endereços ou redes, como "
             "10.0.0.10,10.1.0.0/16):\n"
             "                       balanceadores cujo X-Forwarded-For diz de que endereço vem "
             "cada\n"
             "                       entrada (as tentativas sem sucesso contam por esse "
             "endereço).\n"
             "                       GET /health (o processo atende), GET /ready (o banco responde "
             "em\n"
             "                       2 s; 503 se não) e GET /metrics (formato Prometheus; só da\n"
             "                       máquina local e dos endereços de --metrics-allow).\n"
             "\n"
             "--help mostra esta ajuda; --version, a versão.\n"
             "\n"
             "Saída: 0 em sucesso, 1 em erro (mensagem na saída de erros), 2 em uso incorreto.\n");
}

// Returns 2, the exit status for wrong usage, so a caller can write "return Usage(...)" and end
// the program with it. Failures after the command line is accepted are thrown instead and end in
// main with status 1.
int Usage(const QString& why) {
  std::cerr << "prevsaida-server: " << why.toStdString() << "\nUse --help para ver as opções.\n";
  return 2;
}

// Reads standard input to its end, not just one line, and drops at most one final line break:
// "abc\r\n" gives "abc", "abc\n\n" gives "abc\n". The line feed must go first, or the carriage
// return before it would not be at the end. Nothing is returned only when the stream cannot be
// opened; empty input gives an empty password.
std::optional<QString> ReadPasswordFromStdin() {
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = in.readAll();
  if (data.endsWith('\n')) data.chop(1);
  if (data.endsWith('\r')) data.chop(1);
  return QString::fromUtf8(data);
}

// The shipped report definitions: <prefix>/share/prevsaida/reports beside <prefix>/bin.
QString DefaultReportsDir() {
  // applicationDirPath() needs the QCoreApplication that main builds before calling Run. cleanPath
  // resolves the ".." parts in the text alone, so the folder need not exist for this to give a
  // path.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/" PS_REPORTS_DIR_FROM_BINDIR));
}

// Runs the server until a signal ends it. The order matters: options are checked before the
// database is touched, the schema is brought up to date before the server is built, and signals
// are blocked before its threads exist. Returns 2 for wrong options and 0 after an orderly stop;
// other failures leave as exceptions.
int Serve(const TDbUrl& url, const QStringList& args) {
  TServeSettings settings;
  settings.server.database = url;
  settings.server.service.reportsDir = DefaultReportsDir();
  // The database and the default reports folder are set before this call, so an option can replace
  // the default. An empty text means the arguments were accepted.
  if (const QString why = ParseServeArguments(args, settings); !why.isEmpty()) return Usage(why);
  // A reference, not a copy: the log function stored through it below is part of what the server
  // is built with.
  TServerConfig& config = settings.server;
  const bool quiet = settings.quiet;
  const bool plainOnNetwork = settings.allowPlainHttp;
  // True when exactly one of the two is given; both or neither pass. After this check the
  // certificate alone tells whether TLS is on.
  if (config.tlsCertFile.isEmpty() != config.tlsKeyFile.isEmpty())
    return Usage(QStringLiteral("--tls-cert e --tls-key vão juntos."));
  const bool tls = !config.tlsCertFile.isEmpty();
  boost::system::error_code addressError;
  const auto listenAddress =
      boost::asio::ip::make_address(config.listenHost.toStdString(), addressError);
  const bool local = !addressError && listenAddress.is_loopback();
  if (!tls && !local) {
    if (!plainOnNetwork)
      return Usage(QStringLiteral("Escutar em %1 sem TLS expõe senhas e tokens na rede; use "
                                  "--tls-cert e --tls-key, ou --allow-plain-http.")
                       .arg(config.listenHost));
    // Written straight to the error stream and not through the log, so --quiet does not hide it.
    std::fprintf(stderr,
                 "prevsaida-server: aviso: atendendo sem TLS em %s; senhas e tokens trafegam "
                 "em claro na rede\n",
                 config.listenHost.toUtf8().constData());
  }
  // Declared before the server, so it outlives the last call that logs.
  std::optional<TLogWriter> log;
  // With quiet, no writer is created and config.log is left as it was. Otherwise the function
  // holds a reference to the optional, so the writer must stay in place until the last call has
  // logged.
  if (!quiet) {
    log.emplace(STDERR_FILENO);
    config.log = [&log](const QString& line) { log->Write(line); };
  }

  // This connection lives only inside the block: the migration is finished and the context
  // destroyed before the server is built. An exception that is not an EPsError goes past this
  // handler to main.
  try {
    TDbContext ctx(url);
    MigrateSchema(ctx);
    RequireWritable(ctx);
  } catch (const EPsError& e) {
    // Whatever stops it, the message names the database.
    if (e.message().contains(url.Display())) throw;
    // Reached only when the message does not contain the database's display text yet, so that it
    // is never named twice.
    throw EPsError(QStringLiteral("O banco de dados %1 não pode ser usado: %2")
                       .arg(url.Display(), e.message()));
  }
  // Large blocks (replies, packets) come from and go back to the system at once, instead of
  // staying in the workers' heaps after a burst.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Signals are taken by sigwait below, not by whichever worker thread they hit.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this must come before the
  // server and the watchdog start theirs. In a thread where SIGTERM is not blocked, its default
  // action would end the process without the orderly stop below. A signal that arrives during
  // start-up stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writing to a connection the other side has closed then fails with an error instead of ending
  // the whole process.
  std::signal(SIGPIPE, SIG_IGN);

  TServer server(config);
  server.Start();
  // Under systemd (Type=notify): ready once every worker has its connection; the watchdog
  // is fed while every worker takes a task within a third of its period.
  sd_notify(0, "READY=1\nSTATUS=atendendo");
  // Shared with the watchdog thread by reference, so it is atomic and must outlive that thread,
  // which is joined below.
  std::atomic<bool> stopping{false};
  std::thread watchdog;
  uint64_t watchdogUsec = 0;
  // Positive only when systemd asked for keep-alives; the period comes in microseconds. Otherwise
  // no thread is started and watchdog stays not joinable, which the stop sequence checks.
  if (sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0)
    watchdog = std::thread([&server, &stopping, watchdogUsec] {
      // With a period of 30 s this is 10 s. A check that uses its full 10 s followed by a 10 s
      // pause still feeds the watchdog about every 20 s, inside the 30 s allowed.
      const auto period = std::chrono::microseconds(watchdogUsec / 3);
      while (!stopping) {
        // When a check fails nothing is sent and the loop goes on. systemd's timer keeps running,
        // and a later check that succeeds in time feeds it again.
        if (server.Alive(std::chrono::duration_cast<std::chrono::milliseconds>(period)))
          sd_notify(0, "WATCHDOG=1");
        // Sleeps in slices of at most 50 ms, so that a stop is noticed soon and the join does not
        // wait for a whole pause. A pause of 120 ms is slept as 50, 50 and 20.
        for (auto left = period; left.count() > 0 && !stopping;
             left -= std::chrono::milliseconds(50))
          std::this_thread::sleep_for(
              std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(50)));
      }
    });
  const QString shownHost = config.listenHost.contains(QLatin1Char(':'))
                                ? QLatin1Char('[') + config.listenHost + QLatin1Char(']')
                                : config.listenHost;
  // Port() is asked after Start() and not taken from the options, because with port 0 the real
  // number is known only once the server listens.
  std::printf("prevsaida-server: atendendo em %s://%s:%d/rpc\n", tls ? "https" : "http",
              shownHost.toUtf8().constData(), server.Port());
  // Standard output is buffered in blocks when it goes to a pipe or a file. Without the flush, a
  // script waiting for this line might not see it while the server runs.
  std::fflush(stdout);
  int sig = 0;
  // The main thread sleeps here for the server's whole life. Either signal leads to the same stop,
  // so sig is not looked at.
  sigwait(&set, &sig);
  sd_notify(0, "STOPPING=1");
  // Must be set before the join, since the watchdog's loop ends only on this flag. The join in
  // turn comes before Stop(), because that thread calls server.Alive().
  stopping = true;
  if (watchdog.joinable()) watchdog.join();
  // Stops the server while the log writer still exists, as calls that are finishing may write
  // their lines through it.
  server.Stop();
  log.reset();  // every line of the calls out before the last one
  std::fprintf(stderr, "prevsaida-server: encerrado\n");
  return 0;
}

// Takes the program-wide options out of the command line, settles the database, then hands the
// remaining words to one command. Returns the exit status: 0 when done, 2 for wrong usage. What
// fails while a command works is thrown to main.
int Run(const QStringList& argv) {
  QString database, configFile;
  QStringList rest;
  // The program-wide options may stand anywhere: "init --database X" and "--database X init" are
  // the same. The other words keep their order in rest, whose first one is the command. --help and
  // --version act as soon as they are met, before anything is opened.
  for (int i = 1; i < argv.size(); ++i) {
    if (argv[i] == QLatin1String("--help") || argv[i] == QLatin1String("-h")) {
      std::cout << HelpText();
      return 0;
    }
    if (argv[i] == QLatin1String("--version")) {
      std::cout << "prevsaida-server " PS_VERSION "\n";
      return 0;
    }
    if (argv[i] == QLatin1String("--database")) {
      if (i + 1 >= argv.size())
        return Usage(QStringLiteral("--database espera o endereço do banco."));
      // Stepping over the value keeps it from being read as an option itself. When the option is
      // repeated, the last one counts.
      database = argv[++i];
    } else if (argv[i] == QLatin1String("--config")) {
      if (i + 1 >= argv.size()) return Usage(QStringLiteral("--config espera o nome do arquivo."));
      configFile = argv[++i];
    } else {
      rest << argv[i];
    }
  }
  // Without a file this stays empty, and serve gets just the options of the command line.
  TConfigArgs config;
  if (!configFile.isEmpty()) {
    QString error;
    const auto read = ReadConfigFile(configFile, &error);
    if (!read) return Usage(error);
    config = *read;
    // The file's database is used only when the command line gave none.
    if (database.isEmpty()) database = config.database;
  }
  if (database.isEmpty())
    return Usage(QStringLiteral("Informe o banco de dados com --database URL."));
  if (rest.isEmpty())
    return Usage(
        QStringLiteral("Informe o comando: init, demo, operator, history, report ou serve."));
  QString error;
  // The URL is checked before the command is looked at, so the branches below can use *url without
  // testing it.
  const auto url = ParseDbUrl(database, &error);
  if (!url) return Usage(error);
  const QString command = rest.takeFirst();

  // The file's options go first: a later option overrides an earlier one.
  if (command == QLatin1String("serve")) return Serve(*url, config.serveArgs + rest);
  if (command == QLatin1String("init")) {
    if (!rest.isEmpty()) return Usage(QStringLiteral("init não tem opções."));
    TDbContext ctx(*url);
    // The result is the version found before the migration, shown as "antes" beside the current
    // one.
    const int before = MigrateSchema(ctx);
    std::cout << "prevsaida-server: esquema na versão " << LatestSchemaVersion()
              << " (antes: " << before << ")\n";
    return 0;
  }
  if (command == QLatin1String("demo")) {
    std::optional<QString> password;
    for (const QString& a : rest) {
      if (a != QLatin1String("--password-stdin"))
        return Usage(QStringLiteral("Opção desconhecida para demo: %1").arg(a));
      password = ReadPasswordFromStdin();
    }
    // Opened only after every word has been checked, so wrong usage leaves the database untouched.
    TDbContext ctx(*url);
    MigrateSchema(ctx);
    const TDemoSummary s = CreateDemoData(ctx, QDate::currentDate(), password);
    std::cout << "prevsaida-server: demonstração: " << s.companies << " empresas, " << s.suppliers
              << " fornecedores, " << s.entries << " previsões acrescentadas\n";
    if (!s.changedTwice.isEmpty())
      std::cout << "prevsaida-server: alterada duas vezes, para ver o histórico: "
                << s.changedTwice.toStdString() << "\n";
    // A database set up before keeps the password demo was given then.
    if (!password && ctx.ScalarInt(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE NMOPERADOR "
                                                  "= 'demo' AND DSHASHSENHA IS NULL"),
                                   {}) > 0)
      std::cout << "prevsaida-server: o operador \"demo\" ainda não tem senha; defina-a com\n"
                   "  printf %s \"$SENHA\" | prevsaida-server --database URL operator demo "
                   "--password-stdin\n";
    return 0;
  }
  if (command == QLatin1String("operator")) {
    // The name must come before the options; a word starting with "--" in its place is taken as a
    // forgotten name.
    if (rest.isEmpty() || rest[0].startsWith(QLatin1String("--")))
      return Usage(QStringLiteral("Informe o nome do operador."));
    const QString name = rest.takeFirst();
    // Not given and empty are different here: without --companies SetOperator receives nothing,
    // while --companies "" gives it an empty list. The password follows the same rule.
    std::optional<QStringList> companies;
    std::optional<QString> password;
    for (int i = 0; i < rest.size(); ++i) {
      if (rest[i] == QLatin1String("--companies") && i + 1 < rest.size()) {
        // "01, 02,,01" is split into "01", " 02" and "01", and ends as "01" and "02". Trimming
        // comes before removing duplicates, or "02" and " 02" would count as two companies.
        QStringList list = rest[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& c : list) c = c.trimmed();
        list.removeDuplicates();
        companies = list;
      } else if (rest[i] == QLatin1String("--password-stdin")) {
        password = ReadPasswordFromStdin();
        // Stops here, so that the operator is not saved without the password that was asked for.
        if (!password)
          return Usage(QStringLiteral("Não foi possível ler a senha da entrada padrão."));
      } else {
        return Usage(QStringLiteral("Opção desconhecida para operator: %1").arg(rest[i]));
      }
    }
    TDbContext ctx(*url);
    MigrateSchema(ctx);
    SetOperator(ctx, name, companies, password);
    std::cout << "prevsaida-server: operador " << name.toStdString() << " gravado\n";
    return 0;
  }
  if (command == QLatin1String("report")) {
    // value(0) gives an empty text when no word follows "report", where rest[0] would be out of
    // range. That empty text then ends in the usage message below.
    const QString what = rest.value(0);
    TServiceOptions options;
    options.reportsDir = DefaultReportsDir();
    if (what == QLatin1String("list")) {
      if (rest.size() == 3 && rest[1] == QLatin1String("--reports"))
        options.reportsDir = rest[2];
      else if (rest.size() != 1)
        return Usage(QStringLiteral("report list aceita só --reports PASTA."));
    } else if ((what != QLatin1String("install") && what != QLatin1String("remove")) ||
               rest.size() != 2) {
      return Usage(QStringLiteral(
          "Use report install ARQUIVO, report remove CÓDIGO ou report list [--reports PASTA]."));
    }
    // From here on install and remove are sure to have exactly one argument, so rest[1] is valid
    // for both.
    TDbContext ctx(*url);
    MigrateSchema(ctx);
    if (what == QLatin1String("list")) {
      std::cout << ReportsText(ctx, options).toStdString();
    } else if (what == QLatin1String("install")) {
      QFile file(rest[1]);
      // The size is checked before the contents are read, so a huge file is not loaded into
      // memory. The limit is 4194304 bytes, and a file of exactly that size passes.
      if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        throw EPsError(
            QStringLiteral("Não foi possível ler a definição de relatório \"%1\".").arg(rest[1]));
      // The code shown comes from InstallReport, not from the name of the file.
      const QString code = InstallReport(ctx, options, file.readAll());
      std::cout << "prevsaida-server: relatório " << code.toStdString() << " instalado\n";
    } else if (RemoveReport(ctx, rest[1])) {
      std::cout << "prevsaida-server: relatório " << rest[1].toStdString()
                << " removido (vale a definição padrão, se houver)\n";
    } else {
      // Thrown and not passed to Usage: the command was well formed, so the program ends with 1
      // and not 2.
      throw EPsError(QStringLiteral("Não há definição instalada do relatório %1.").arg(rest[1]));
    }
    return 0;
  }
  if (command == QLatin1String("history")) {
    QString company, supplier;
    std::optional<QDate> month;
    // Options are read in pairs, a name and its value. A last word without a partner may be a
    // known option lacking its value or an unknown word, which is why that message names both
    // cases.
    for (int i = 0; i < rest.size(); ++i) {
      const QString& a = rest[i];
      if (i + 1 >= rest.size())
        return Usage(QStringLiteral("Opção sem valor ou desconhecida para history: %1").arg(a));
      const QString v = rest[++i];
      if (a == QLatin1String("--company")) {
        company = v;
      } else if (a == QLatin1String("--supplier")) {
        supplier = v;
      } else if (a == QLatin1String("--month")) {
        // The month is kept as its first day: "12/2026" becomes "01/12/2026". When that is not a
        // date, the value is refused.
        month = ParseDateBR(QStringLiteral("01/") + v);
        if (!month) return Usage(QStringLiteral("--month espera MM/AAAA, como 12/2026."));
      } else {
        return Usage(QStringLiteral("Opção desconhecida para history: %1").arg(a));
      }
    }
    if (company.isEmpty() || company.size() > 2 || !month)
      return Usage(QStringLiteral("history espera --company EMPRESA e --month MM/AAAA."));
    // 21 is also the width the supplier code column, CDFORNECED, has in the packets of changes. An
    // empty supplier stands for all of them.
    if (supplier.size() > 21) return Usage(QStringLiteral("--supplier tem mais de 21 caracteres."));
    TDbContext ctx(*url);
    // Unlike the other commands, history only reads the schema's version and does not migrate. A
    // database with an older schema is refused, with a message to run init.
    const int stored = StoredSchemaVersion(ctx);
    RequireKnownSchema(ctx, stored);
    if (stored < LatestSchemaVersion())
      throw EPsError(QStringLiteral("O esquema do banco não está na versão atual; execute init."));
    std::cout << HistoryText(ctx, company, *month, supplier).toStdString();
    return 0;
  }
  // No command matched. The URL was parsed, but no connection has been opened.
  return Usage(QStringLiteral("Comando desconhecido: %1").arg(command));
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any database connection is opened, and outside the try block below.
  ConfigureSqliteLibrary();
  // Must exist before Run, which uses its arguments and the program's folder. It also outlives
  // every database context that Run opens.
  QCoreApplication app(argc, argv);
  try {
    // Inside the try, so that a failure here is reported like any other and gives status 1.
    InitSecrets();
    return Run(app.arguments());
  } catch (const rpc::ERpcError& e) {
    // The program's own exceptions are handled ahead of std::exception, so that their QString
    // message is what gets printed, as UTF-8.
    std::cerr << "prevsaida-server: " << e.message().toStdString() << "\n";
  } catch (const EPsError& e) {
    std::cerr << "prevsaida-server: " << e.message().toStdString() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "prevsaida-server: " << e.what() << "\n";
  }
  // Reached only after one of the handlers above has printed its message; a normal end returns
  // Run's own status.
  return 1;
}
