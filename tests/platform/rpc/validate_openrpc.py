#!/usr/bin/python3
"""Checks an OpenRPC document against the OpenRPC meta-schema (npm @open-rpc/meta-schema,
with the JSON Schema meta-schema it refers to, @json-schema-tools/meta-schema), using the
jsonschema package. Both npm packages are installed by scripts/install-deps.sh."""

import copy
import json
import os
import subprocess
import sys

import jsonschema

PREFIX = os.environ.get("PS_NODE_DEPS", "/opt/prevsaida-deps") + "/node_modules"


def meta_schemas():
    openrpc = os.path.join(PREFIX, "@open-rpc/meta-schema/index.js")
    tools = os.path.join(PREFIX, "@json-schema-tools/meta-schema/schema.json")
    for path in (openrpc, tools):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: run scripts/install-deps.sh")
    text = subprocess.run(
        ["node", "-e", "process.stdout.write(JSON.stringify(require(process.argv[1]).openrpcDocument))", openrpc],
        check=True, capture_output=True, text=True).stdout
    with open(tools, encoding="utf-8") as f:
        return json.loads(text), json.load(f)


def errors(doc, meta, tools):
    store = {"https://meta.json-schema.tools": tools, "https://meta.json-schema.tools/": tools}
    resolver = jsonschema.RefResolver(base_uri=meta["$id"], referrer=meta, store=store)
    return sorted(jsonschema.Draft7Validator(meta, resolver=resolver).iter_errors(doc), key=str)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    meta, tools = meta_schemas()
    found = errors(doc, meta, tools)
    for e in found:
        print(f"{'/'.join(map(str, e.absolute_path))}: {e.message}")
    # The same check must refuse a document that breaks the meta-schema.
    broken = copy.deepcopy(doc)
    del broken["methods"][0]["params"]
    broken["methods"][1]["paramStructure"] = "sideways"
    if len(errors(broken, meta, tools)) < 2:
        sys.exit("the meta-schema check accepts a broken document")
    if found:
        sys.exit(f"{sys.argv[1]}: {len(found)} errors against the OpenRPC meta-schema")
    print(f"{sys.argv[1]}: valid OpenRPC {doc['openrpc']}, {len(doc['methods'])} methods")


if __name__ == "__main__":
    main()
