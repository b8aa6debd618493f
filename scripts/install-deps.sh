#!/usr/bin/env bash
# Installs what the build, the tests and the running system need on Debian 12.
# Idempotent: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libboost-dev libsodium-dev libsqlite3-dev libpq-dev libssl-dev openssl libsystemd-dev
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev rapidjson-dev
  postgresql postgresql-client haproxy curl poppler-utils file lintian man-db
  patroni python3-etcd etcd-server
  fonts-dejavu-core xvfb xauth qt6-translations-l10n openbox
  nodejs python3-jsonschema python3-jsonrpclib-pelix libqt6svg6
  libxlsxwriter-dev python3-openpyxl libzip-dev zlib1g-dev
)

# The OpenRPC meta-schema and the JSON Schema meta-schema it refers to, for the check of
# docs/openrpc.json (tests/platform/rpc/validate_openrpc.py), and the JSON-RPC client the
# examples of docs/rpc.md use (tests/docs/rpc_doc_examples.py).
NODE_DEPS=/opt/prevsaida-deps
install_meta_schemas() {
  if [ -f "$NODE_DEPS/node_modules/@open-rpc/meta-schema/package.json" ] &&
     [ -f "$NODE_DEPS/node_modules/@json-schema-tools/meta-schema/schema.json" ] &&
     [ -f "$NODE_DEPS/node_modules/json-rpc-2.0/package.json" ]; then
    return
  fi
  echo "install-deps: installing the OpenRPC meta-schema and json-rpc-2.0 in $NODE_DEPS"
  # Some nodejs builds bring npm along; Debian's comes apart.
  command -v npm >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends npm </dev/null
  $SUDO mkdir -p "$NODE_DEPS"
  $SUDO npm install --no-audit --no-fund --prefix "$NODE_DEPS" \
    @open-rpc/meta-schema@1.14.9 @json-schema-tools/meta-schema@1.8.0 json-rpc-2.0@1.8.1 </dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  install_meta_schemas
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
install_meta_schemas
