/*
 * Turns the command line, the environment and an INI file into one checked THostSettings, or into
 * a Portuguese message saying what is wrong. ResolveSettings first reads the arguments, then
 * refuses combinations that do not go together, and only then looks for the settings that may come
 * from several places. For those the command line wins over the environment, the environment over
 * the file, and the file over the built-in default. The kOptions table drives both the reading of
 * those flags and the later search.
 */
#include "host/THostSettings.h"

#include "db/DbUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace ps::host {

namespace {

// An unset or empty XDG variable falls back to the folder under HOME: with HOME=/home/u and no
// XDG_DATA_HOME, the fallback .local/share gives /home/u/.local/share/prevsaida. The folder is
// only named here, not created.
QString HomeDir(const QProcessEnvironment& env, const char* xdgVariable, const char* fallback) {
  QString base = env.value(QString::fromLatin1(xdgVariable));
  if (base.isEmpty())
    base =
        QDir(env.value(QStringLiteral("HOME"), QDir::homePath())).filePath(QLatin1String(fallback));
  return QDir(base).filePath(QStringLiteral("prevsaida"));
}

// One setting that can come from three places: flag on the command line, variable in the
// environment, key in the INI file, where server/host means host in section [server].
struct TOption {
  const char* flag;
  const char* variable;
  const char* key;
  QString THostSettings::*text;  // text settings; the port is read apart
};

// Read twice by ResolveSettings, so a new text setting needs just a row here and a QString member.
// A row with a null member goes to portText, so the port must stay the only such row.
const TOption kOptions[] = {
    {"--server", "PREVSAIDA_SERVER", "server/host", &THostSettings::serverHost},
    {"--port", "PREVSAIDA_PORT", "server/port", nullptr},
    {"--ca-file", "PREVSAIDA_CA_FILE", "server/ca-file", &THostSettings::caFile},
    {"--database", "PREVSAIDA_DATABASE", "database/url", &THostSettings::databaseUrl},
    {"--operator", "PREVSAIDA_OPERATOR", "login/operator", &THostSettings::operatorName},
    {"--module", "PREVSAIDA_MODULE", "module/path", &THostSettings::modulePath},
};

// "host", "http://host[:port]" or "https://host[:port]" into s; the port, when the address
// has one, into *port. False for anything else.
bool ParseServer(const QString& text, THostSettings& s, QString* port) {
  // A bare name is taken whole and leaves serverTls and *port as they were. An empty text also
  // passes here, and ResolveSettings replaces it by the default host later.
  if (!text.contains(QLatin1String("://"))) {
    s.serverHost = text;
    return true;
  }
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // What the settings have no place for is refused rather than dropped: a user name, a query, a
  // fragment or a path. A lone slash after the host passes, /app does not.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
      !(url.path().isEmpty() || url.path() == QLatin1String("/")))
    return false;
  // ResolveSettings passes s.serverHost itself as text, so text must not be read after this
  // assignment; on a refusal it is still unchanged for the error message.
  s.serverHost = url.host();
  s.serverTls = scheme == QLatin1String("https");
  // Replaces a port found elsewhere: an address ending in :9000 wins over --port 8300, whichever
  // source the address came from.
  if (url.port() != -1) *port = QString::number(url.port());
  return true;
}

const QStringList kScreens = {QStringLiteral("prevsaida"), QStringLiteral("relatorio")};
const QStringList kViews = {QStringLiteral("fornecedor"), QStringLiteral("data")};

}  // namespace

QString HostUsage() {
  return QStringLiteral(
      "Uso: prevsaida-host [opções]\n"
      "\n"
      "Sistema de Previsão de Saída (área de trabalho).\n"
      "\n"
      "  --server MÁQUINA     servidor de aplicação (PREVSAIDA_SERVER; padrão 127.0.0.1);\n"
      "                       https://MÁQUINA[:PORTA] conecta por TLS, verificando o\n"
      "                       certificado e o nome do servidor\n"
      "  --port PORTA         porta do servidor (PREVSAIDA_PORT; padrão 8213)\n"
      "  --ca-file ARQUIVO    certificados confiáveis (PEM) para o servidor https://, em vez\n"
      "                       dos do sistema (PREVSAIDA_CA_FILE)\n"
      "  --database URL       banco: sqlite:CAMINHO ou postgresql://usuário@máquina/banco\n"
      "                       (PREVSAIDA_DATABASE; padrão "
      "sqlite:~/.local/share/prevsaida/prevsaida.db)\n"
      "  --operator NOME      operador sugerido no login (PREVSAIDA_OPERATOR)\n"
      "  --module CAMINHO     módulo a carregar (PREVSAIDA_MODULE)\n"
      "  --settings ARQUIVO   arquivo de configuração (PREVSAIDA_SETTINGS)\n"
      "  --password-stdin     lê a senha da entrada padrão em vez de perguntá-la\n"
      "  --open TELA          abre a tela após o login: prevsaida ou relatorio\n"
      "  --company CC --month MM/AAAA\n"
      "                       com --open prevsaida, informa a empresa e o mês na tela\n"
      "  --view VISÃO         com --open prevsaida, passa à visão fornecedor (Fornecedor/Data)\n"
      "                       ou data (Data/Fornecedor) pelo menu Operação, depois do mês\n"
      "  --chart              com --open prevsaida, abre o gráfico de saídas do mês pelo menu\n"
      "                       Operação, por último\n"
      "  --screenshot ARQ.png desenha a janela principal em ARQ.png (sem tela física) e sai\n"
      "  --report TSR013 --from DD/MM/AAAA --to DD/MM/AAAA [--suppliers CÓD,...] --pdf ARQ.pdf\n"
      "                       gera o relatório em PDF, sem tela física, e sai\n"
      "  --xlsx ARQ.xlsx, --csv ARQ.csv\n"
      "                       no lugar de --pdf, exporta as linhas do relatório para planilha\n"
      "  --import ARQUIVO --company CC --month MM/AAAA [--replace]\n"
      "                       importa as previsões do mês de uma planilha (CSV ou XLSX), sem\n"
      "                       tela física, como \"Importar planilha...\" da tela; com --replace\n"
      "                       os valores diferentes dos gravados são substituídos\n"
      "  --export ARQUIVO --company CC --month MM/AAAA\n"
      "                       exporta as previsões do mês para ARQUIVO.xlsx ou ARQUIVO.csv\n"
      "  --help               mostra esta ajuda\n"
      "  --version            mostra a versão\n");
}

// Gives nullopt at the first problem reached, with its message in *error when error is not null;
// later mistakes are not reported. programDir serves only the default module path.
std::optional<THostSettings> ResolveSettings(const QStringList& arguments,
                                             const QProcessEnvironment& env,
                                             const QString& programDir, QString* error) {
  auto fail = [error](const QString& message) -> std::optional<THostSettings> {
    if (error) *error = message;
    return std::nullopt;
  };

  THostSettings s;
  QHash<QString, QString> given;  // flag -> value from the command line
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. A
    // missing value, or one starting with --, gives false and leaves i alone: --port --chart is
    // refused at --port.
    auto value = [&](QString& out) {
      if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))
        return false;
      out = arguments[++i];
      return true;
    };
    QString v;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      s.help = true;
    } else if (a == QLatin1String("--version")) {
      s.version = true;
    } else if (a == QLatin1String("--password-stdin")) {
      s.passwordStdin = true;
    } else if (a == QLatin1String("--screenshot")) {
      if (!value(s.screenshotFile))
        return fail(QStringLiteral("--screenshot espera o nome do arquivo PNG."));
    } else if (a == QLatin1String("--open")) {
      if (!value(v) || !kScreens.contains(v))
        return fail(QStringLiteral("--open espera o nome da tela: prevsaida ou relatorio."));
      s.openScreens << v;
    } else if (a == QLatin1String("--company")) {
      if (!value(v) || !QRegularExpression(QStringLiteral("^[0-9]{1,2}$")).match(v).hasMatch())
        return fail(QStringLiteral("--company espera o código da empresa, com até dois dígitos."));
      s.scopeCompany = v;
    } else if (a == QLatin1String("--month")) {
      // 03/2024 passes; 3/2024 and 13/2024 do not.
      if (!value(v) ||
          !QRegularExpression(QStringLiteral("^(0[1-9]|1[0-2])/[0-9]{4}$")).match(v).hasMatch())
        return fail(
            QStringLiteral("--month espera o mês no formato MM/AAAA, por exemplo 03/2024."));
      s.scopeMonth = v;
    } else if (a == QLatin1String("--view")) {
      if (!value(v) || !kViews.contains(v))
        return fail(QStringLiteral("--view espera a visão: fornecedor ou data."));
      s.view = v;
    } else if (a == QLatin1String("--chart")) {
      s.chart = true;
    } else if (a == QLatin1String("--report")) {
      if (!value(s.reportCode))
        return fail(QStringLiteral("--report espera o código do relatório, por exemplo TSR013."));
    } else if (a == QLatin1String("--from")) {
      if (!value(s.reportFrom))
        return fail(QStringLiteral("--from espera a data inicial, DD/MM/AAAA."));
    } else if (a == QLatin1String("--to")) {
      if (!value(s.reportTo)) return fail(QStringLiteral("--to espera a data final, DD/MM/AAAA."));
    } else if (a == QLatin1String("--suppliers")) {
      if (!value(s.reportSuppliers))
        return fail(QStringLiteral(
            "--suppliers espera os códigos dos fornecedores, separados por vírgula."));
    } else if (a == QLatin1String("--pdf")) {
      if (!value(s.reportPdf)) return fail(QStringLiteral("--pdf espera o nome do arquivo PDF."));
    } else if (a == QLatin1String("--xlsx")) {
      if (!value(s.reportXlsx))
        return fail(QStringLiteral("--xlsx espera o nome do arquivo XLSX."));
    } else if (a == QLatin1String("--csv")) {
      if (!value(s.reportCsv)) return fail(QStringLiteral("--csv espera o nome do arquivo CSV."));
    } else if (a == QLatin1String("--import")) {
      if (!value(s.importFile))
        return fail(QStringLiteral("--import espera o nome da planilha (CSV ou XLSX)."));
    } else if (a == QLatin1String("--replace")) {
      s.importReplace = true;
    } else if (a == QLatin1String("--export")) {
      if (!value(s.exportFile) ||
          !(s.exportFile.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ||
            s.exportFile.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)))
        return fail(
            QStringLiteral("--export espera o nome do arquivo, terminado em .xlsx ou .csv."));
    } else if (a == QLatin1String("--settings")) {
      if (!value(s.settingsFile))
        return fail(QStringLiteral("--settings espera o nome do arquivo."));
    } else {
      bool known = false;
      // Options not handled above are looked up in the table; the value only goes into given,
      // since its place among the sources is decided later. A repeated flag keeps its last value.
      for (const TOption& o : kOptions) {
        if (a != QLatin1String(o.flag)) continue;
        known = true;
        if (!value(v)) return fail(QStringLiteral("%1 espera um valor.").arg(a));
        given.insert(a, v);
      }
      if (!known) return fail(QStringLiteral("Opção desconhecida: %1").arg(a));
    }
  }

  // The count serves two checks: the first demands that report and output come together (no code
  // and 0 outputs, or a code and at least 1), the second refuses 2 or 3.
  const int outputs =
      int(!s.reportPdf.isEmpty()) + int(!s.reportXlsx.isEmpty()) + int(!s.reportCsv.isEmpty());
  if (s.reportCode.isEmpty() != (outputs == 0))
    return fail(
        QStringLiteral("--report e --pdf (ou --xlsx ou --csv) devem ser informados juntos."));
  if (outputs > 1) return fail(QStringLiteral("Informe só um de --pdf, --xlsx e --csv."));
  if (s.reportCode.isEmpty() &&
      !(s.reportFrom.isEmpty() && s.reportTo.isEmpty() && s.reportSuppliers.isEmpty()))
    return fail(QStringLiteral("--from, --to e --suppliers pedem --report."));
  if (!s.reportCode.isEmpty() && s.reportCode != QLatin1String("TSR013"))
    return fail(
        QStringLiteral("Relatório desconhecido: %1 (conhecido: TSR013).").arg(s.reportCode));
  // Without a display there is no login window to type the password into.
  if (!s.reportCode.isEmpty() && !s.passwordStdin)
    return fail(QStringLiteral("--report pede --password-stdin."));
  // Unequal emptiness means that just one of the two was given. After this, testing scopeCompany
  // alone tells whether the month is there too, which the checks below rely on.
  if (s.scopeCompany.isEmpty() != s.scopeMonth.isEmpty())
    return fail(QStringLiteral("--company e --month devem ser informados juntos."));
  const bool sheet = !s.importFile.isEmpty() || !s.exportFile.isEmpty();
  if (!s.importFile.isEmpty() && !s.exportFile.isEmpty())
    return fail(QStringLiteral("Informe só um de --import e --export."));
  if (s.importReplace && s.importFile.isEmpty())
    return fail(QStringLiteral("--replace pede --import."));
  // An import or export is a run of its own, shared with no screen, report or screenshot. --view
  // and --chart are refused by their own checks, as they need --open.
  if (sheet && (s.scopeCompany.isEmpty() || !s.reportCode.isEmpty() ||
                !s.screenshotFile.isEmpty() || !s.openScreens.isEmpty()))
    return fail(
        QStringLiteral("--import e --export pedem --company e --month, sem --open, "
                       "--report e --screenshot."));
  if (sheet && !s.passwordStdin)
    return fail(QStringLiteral("--import e --export pedem --password-stdin."));
  if (!sheet && !s.scopeCompany.isEmpty() && !s.openScreens.contains(QStringLiteral("prevsaida")))
    return fail(QStringLiteral("--company e --month pedem --open prevsaida."));
  if (!s.view.isEmpty() && !s.openScreens.contains(QStringLiteral("prevsaida")))
    return fail(QStringLiteral("--view pede --open prevsaida."));
  if (s.chart && !s.openScreens.contains(QStringLiteral("prevsaida")))
    return fail(QStringLiteral("--chart pede --open prevsaida."));

  const QString dataDir = HomeDir(env, "XDG_DATA_HOME", ".local/share");
  // The settings file cannot name itself, so it has its own search: --settings, then the variable,
  // then prevsaida-host.ini in the configuration folder.
  if (s.settingsFile.isEmpty()) s.settingsFile = env.value(QStringLiteral("PREVSAIDA_SETTINGS"));
  if (s.settingsFile.isEmpty())
    s.settingsFile = QDir(HomeDir(env, "XDG_CONFIG_HOME", ".config"))
                         .filePath(QStringLiteral("prevsaida-host.ini"));
  // A file that does not exist reads as having no keys, so the settings file is optional.
  const QSettings file(s.settingsFile, QSettings::IniFormat);

  QString portText;
  bool databaseFromFile = false;
  for (const TOption& o : kOptions) {
    QString value = given.value(QLatin1String(o.flag));
    // An empty value counts as not given, at each step. With --port absent, PREVSAIDA_PORT=9000
    // and server/port=8300 in the file, portText becomes 9000.
    if (value.isEmpty()) value = env.value(QLatin1String(o.variable));
    const bool fromFile = value.isEmpty();
    if (fromFile) value = file.value(QLatin1String(o.key)).toString();
    // Remembers whether the winning address came from the file, since the password check below
    // concerns only that source.
    if (o.text == &THostSettings::databaseUrl) databaseFromFile = fromFile && !value.isEmpty();
    if (o.text)
      s.*(o.text) = value;
    else
      portText = value;
  }
  if (!s.databaseUrl.isEmpty()) {
    QString why;
    const auto url = ParseDbUrl(s.databaseUrl, &why);
    if (!url) return fail(why);
    // A settings file is read by whoever may read the account's files: the password goes
    // in ~/.pgpass (mode 0600), which libpq reads.
    if (databaseFromFile && !url->password.isEmpty())
      return fail(QStringLiteral("Arquivo de configuração %1: a senha do banco não pode ficar em "
                                 "database/url; ponha-a em ~/.pgpass.")
                      .arg(QDir::toNativeSeparators(s.settingsFile)));
  }

  // Must follow the loop, so that a port in the address replaces portText, and come before the
  // checks on serverTls, which it sets.
  if (!ParseServer(s.serverHost, s, &portText))
    return fail(QStringLiteral("Endereço do servidor inválido: \"%1\" (use MÁQUINA, "
                               "http://MÁQUINA[:PORTA] ou https://MÁQUINA[:PORTA]).")
                    .arg(s.serverHost));
  // Checked after the sources are merged, so a CA file from the environment or the settings file
  // is refused for a plain http server too.
  if (!s.caFile.isEmpty() && !s.serverTls)
    return fail(
        QStringLiteral("O arquivo de certificados confiáveis (--ca-file) vale só para um "
                       "servidor https://."));
  if (!s.caFile.isEmpty() && !QFileInfo(s.caFile).isReadable())
    return fail(QStringLiteral("Arquivo de certificados confiáveis não encontrado ou sem permissão "
                               "de leitura: %1")
                    .arg(s.caFile));
  if (s.serverHost.isEmpty()) s.serverHost = QStringLiteral("127.0.0.1");
  s.serverPort = 8213;
  // Text that is not wholly a number leaves ok false; 0 and 65536 parse but fall outside the
  // range. With no text at all the 8213 set above stays.
  if (!portText.isEmpty()) {
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
      return fail(QStringLiteral("Porta do servidor inválida: \"%1\" (use um número de 1 a 65535).")
                      .arg(portText));
    s.serverPort = port;
  }
  if (s.databaseUrl.isEmpty())
    s.databaseUrl =
        QStringLiteral("sqlite:") + QDir(dataDir).filePath(QStringLiteral("prevsaida.db"));
  // The module is looked for relative to the program, so the two can be moved together. cleanPath
  // folds the .. steps: with /opt/p/bin and a macro of ../lib the result would be
  // /opt/p/lib/libtsr01300.so.
  if (s.modulePath.isEmpty())
    s.modulePath = QDir::cleanPath(programDir +
                                   QStringLiteral("/" PS_MODULE_DIR_FROM_BINDIR "/libtsr01300.so"));
  s.userReportsDir = QDir(dataDir).filePath(QStringLiteral("reports"));
  return s;
}

}  // namespace ps::host
