// Writes the OpenRPC document of the server object to the file named on the command line
// (docs/openrpc.json: `cmake --build build --target openrpc`).

#include "rpc/OpenRpc.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s ARQUIVO\n", argv[0]);
    return 2;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(ps::rpc::OpenRpcText()) < 0 || !out.flush()) {
    std::fprintf(stderr, "%s: não foi possível gravar: %s\n", argv[1],
                 out.errorString().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
