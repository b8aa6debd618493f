#!/usr/bin/env python3
"""The examples of docs/rpc.md run as they stand against a real server, and its method
table checked against docs/openrpc.json.

    rpc_doc_examples.py RPC_MD OPENRPC_JSON BIN_DIR NODE_MODULES

The "Examples" section is read in order: the shell block that starts "serve" sets up the
server (run in a folder of its own, with BIN_DIR first on PATH); every other shell block
runs in the same shell, and when a json block follows it, its output must be that JSON
(a "<...>" text stands for any text); a python block (run by Debian's python3, which has
python3-jsonrpclib-pelix) or a js block (node, with NODE_MODULES) must print the text
block that follows it. The doc's port 8213 may be taken on this machine: every block
gets a free port in its place.
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile

DOC_PORT = "127.0.0.1:8213"
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


def section(text, title):
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end != -1 else len(text)]


def blocks(text):
    return [(m.group(1), m.group(2)) for m in FENCE.finditer(text)]


def same(shown, got, where="reply"):
    """got equals shown, where a shown "<...>" text matches any text."""
    if isinstance(shown, str) and re.fullmatch(r"<[^<>]+>", shown):
        return [] if isinstance(got, str) else [f"{where}: {got!r} is not a text"]
    if isinstance(shown, dict) and isinstance(got, dict):
        if sorted(shown) != sorted(got):
            return [f"{where}: members {sorted(got)} instead of {sorted(shown)}"]
        return [p for k in shown for p in same(shown[k], got[k], f"{where}.{k}")]
    if isinstance(shown, list) and isinstance(got, list):
        if len(shown) != len(got):
            return [f"{where}: {len(got)} items instead of {len(shown)}"]
        return [p for i, (a, b) in enumerate(zip(shown, got)) for p in same(a, b, f"{where}[{i}]")]
    if type(shown) is not type(got) or shown != got:
        return [f"{where}: {got!r} instead of {shown!r}"]
    return []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_examples(doc, bin_dir, node_modules):
    found = blocks(section(doc, "Examples"))
    setup = [code for lang, code in found if lang == "sh" and " serve " in code]
    if len(setup) != 1:
        return ["the Examples section needs one shell block that starts the server (serve)"]
    port = str(free_port())
    with tempfile.TemporaryDirectory(prefix="rpc-doc-") as work:
        return run_in(work, found, setup[0], port, bin_dir, node_modules)


def run_in(work, found, setup, port, bin_dir, node_modules):
    here = lambda code: code.replace(DOC_PORT, f"127.0.0.1:{port}")
    steps = []  # (kind, file with the output, what it must be)
    script = ["set -u", here(setup), "ps_server=$!",
              "trap 'kill $ps_server 2>/dev/null; wait $ps_server 2>/dev/null' EXIT",
              f"for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/{port}) 2>/dev/null && break;"
              " sleep 0.1; done"]
    for i, (lang, code) in enumerate(found):
        if lang == "sh" and code is not setup:
            out = os.path.join(work, f"{i}.out")
            script.append(f"{{\n{here(code)}\n}} >{out} 2>&1; echo $? >{out}.rc")
        elif lang in ("python", "js"):
            source = os.path.join(work, f"{i}.{lang}")
            with open(source, "w", encoding="utf-8") as f:
                f.write(here(code))
            out = os.path.join(work, f"{i}.out")
            runner = "/usr/bin/python3" if lang == "python" else f"NODE_PATH={node_modules} node"
            script.append(f"{runner} {source} >{out} 2>&1; echo $? >{out}.rc")
        else:
            continue
        after = found[i + 1] if i + 1 < len(found) else ("", "")
        expected = after[1] if after[0] in ("json", "text") else None
        steps.append((lang, out, after[0], expected))
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env,
                         capture_output=True, text=True, timeout=240)
    problems = [] if run.returncode == 0 else [f"the examples' shell ended with {run.returncode}: {run.stderr}"]
    for n, (lang, out, kind, expected) in enumerate(steps, 1):
        with open(out, encoding="utf-8") as f:
            got = f.read()
        with open(out + ".rc") as f:
            rc = int(f.read())
        where = f"example {n} ({lang})"
        if rc != 0:
            problems.append(f"{where} ended with {rc}: {got}")
        elif kind == "json":
            try:
                problems += same(json.loads(expected), json.loads(got), where)
            except json.JSONDecodeError as e:
                problems.append(f"{where}: not JSON ({e}): {got!r}")
        elif kind == "text":
            if got.strip() != expected.strip():
                problems.append(f"{where} printed\n{got}instead of\n{expected}")
        elif got.strip():
            problems.append(f"{where} printed {got!r} where the doc shows nothing")
    if len([s for s in steps if s[2] == "json"]) < 5:
        problems.append("fewer than five calls with their replies in the Examples section")
    return problems


def check_table(doc, openrpc):
    methods = {m["name"]: [p["name"] for p in m["params"]] for m in openrpc["methods"]}
    table = {}
    for line in section(doc, "Methods").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 2 and cells[0].startswith("`TSR01300."):
            table[cells[0].strip("`")] = re.findall(r"`(\w+)`", cells[1])
    problems = [f"the Methods table lacks {m}" for m in methods if m not in table]
    problems += [f"the Methods table has {m}, which openrpc.json does not" for m in table
                 if m not in methods]
    problems += [f"{m}: params {table[m]} in the table, {methods[m]} in openrpc.json"
                 for m in table if m in methods and table[m] != methods[m]]
    return problems


def main(rpc_md, openrpc_json, bin_dir, node_modules):
    with open(rpc_md, encoding="utf-8") as f:
        doc = f.read()
    with open(openrpc_json, encoding="utf-8") as f:
        openrpc = json.load(f)
    problems = check_table(doc, openrpc) + run_examples(doc, bin_dir, node_modules)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
