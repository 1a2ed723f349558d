#!/usr/bin/python3
"""Mutation analysis of the firmware: puts faults into its sources mechanically and asks whether
the tests notice (docs/test-strength.md).

    tools/mutate.sh list   [--sample M/N] [--files PATTERN]        the mutants, one id a line
    tools/mutate.sh run    --out DIR [--jobs N] [--sample M/N] [--files PATTERN] [--timeout S]
    tools/mutate.sh report DIR                                      score per folder and class
    tools/mutate.sh ci     BUILD_DIR                                the fixed sample CI runs

Mutants are found with libclang (Debian's python3-clang-19) on the firmware folders' sources,
in a fixed order, so the same tree gives the same mutant set; a mutant's id names its file,
line, column, class and the text it puts in. Each mutant is built and tried in stages, stopping
at the first that kills it: the unit tests of its folder, the scenario library with the safety
checks, a fixed-seed random campaign, and then every other ctest test. Results are one JSON
file per mutant under DIR/results, so a run that stops resumes where it stopped.
"""
import argparse
import hashlib
import json
import os
import resource
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FW_DIRS = ["config", "core", "io", "process", "protocol", "comms", "motion", "app"]
NUM_STATIONS = 4
CAMPAIGN_SEEDS = [11, 12]
CAMPAIGN_HOURS = "0.05"
CLASSES = ["relational", "boundary", "arithmetic", "logical", "constant", "removal", "station",
           "array-bound"]

# Relational operators: each to its boundary neighbour and to its negation.
ROR = {"<": [("<=", "boundary"), (">=", "relational")],
       "<=": [("<", "boundary"), (">", "relational")],
       ">": [(">=", "boundary"), ("<=", "relational")],
       ">=": [(">", "boundary"), ("<", "relational")],
       "==": [("!=", "relational")], "!=": [("==", "relational")]}
AOR = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["*"],
       "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="]}
LCR = {"&&": ["||"], "||": ["&&"]}


class Mutant:
    __slots__ = ("file", "start", "end", "line", "col", "cls", "orig", "repl")

    def __init__(self, file, start, end, line, col, cls, orig, repl):
        self.file, self.start, self.end = file, start, end
        self.line, self.col, self.cls, self.orig, self.repl = line, col, cls, orig, repl

    @property
    def id(self):
        # One line, stable: the start by line and column, the text taken out (whitespace
        # dropped; a long one cut, with its length), the text put in.
        orig = re.sub(r"\s+", "", self.orig)
        if len(orig) > 32:
            orig = "%s...[%d]" % (orig[:24], len(self.orig))
        return "%s:%d:%d:%s:%s -> %s" % (self.file, self.line, self.col, self.cls, orig,
                                         self.repl.replace(" ", ""))

    @property
    def key(self):
        return hashlib.sha1(self.id.encode()).hexdigest()[:16]

    def folder(self):
        return self.file.split("/", 1)[0]


# ------------------------------------------------------------------------------------- finding


def _cindex():
    try:
        import clang.cindex as ci
    except ImportError:
        sys.exit("mutate: libclang's Python bindings are missing (Debian python3-clang-19; "
                 "tools/install-deps.sh installs them); run with /usr/bin/python3")
    if not getattr(ci.Config, "loaded", False):
        for lib in ("/usr/lib/llvm-19/lib/libclang.so.1", "/usr/lib/llvm-19/lib/libclang.so"):
            if os.path.exists(lib):
                ci.Config.set_library_file(lib)
                break
    return ci


def firmware_sources(root):
    out = []
    for d in FW_DIRS:
        for base, _, files in os.walk(os.path.join(root, d)):
            for f in files:
                if f.endswith(".cpp"):
                    out.append(os.path.relpath(os.path.join(base, f), root))
    return sorted(out)


def _parse_args(root, view):
    return ["-x", "c++", "-std=gnu++14", "-fno-exceptions", "-fno-rtti", "-funsigned-char",
            "-I" + view, "-I" + os.path.join(root, "platform/include"), "-DQELO_MUTATION_SCAN"]


def _make_view(root):
    # The firmware sees only its own folders and the platform's headers, as in the build.
    view = tempfile.mkdtemp(prefix="qelo-mutate-view-")
    for d in FW_DIRS:
        os.symlink(os.path.join(root, d), os.path.join(view, d))
    return view


def _int_value(text):
    m = re.fullmatch(r"(0[xX][0-9a-fA-F]+|0[bB][01]+|\d+)([uUlL]*)", text)
    if not m:
        return None, None
    return int(m.group(1), 0), m.group(2)


def _float_repl(text):
    m = re.fullmatch(r"([0-9.]+(?:[eE][-+]?\d+)?)([fFlL]?)", text)
    if not m:
        return []
    v, suf = float(m.group(1)), m.group(2)
    out = []
    if v != 0.0:
        out.append("0.0" + suf)
    for w in (v + 1.0, v - 1.0):
        s = repr(w)
        if "e" not in s and "." not in s:
            s += ".0"
        out.append(("(" + s + suf + ")") if w < 0 else s + suf)
    return out


def find_mutants(root, files=None):
    ci = _cindex()
    K = ci.CursorKind
    view = _make_view(root)
    try:
        index = ci.Index.create()
        seen = {}
        fw_prefixes = tuple(os.path.join(root, d) + os.sep for d in FW_DIRS) + tuple(
            os.path.join(view, d) + os.sep for d in FW_DIRS)
        texts = {}

        def rel(path):
            if path.startswith(view + os.sep):
                return os.path.relpath(path, view)
            return os.path.relpath(path, root)

        def text_of(relpath):
            if relpath not in texts:
                with open(os.path.join(root, relpath), "rb") as f:
                    texts[relpath] = f.read()
            return texts[relpath]

        def add(tok_or_ext_start, tok_end, cls, orig, repl):
            fpath = tok_or_ext_start.file.name if tok_or_ext_start.file else None
            if not fpath or not fpath.startswith(fw_prefixes):
                return
            r = rel(os.path.realpath(fpath) if fpath.startswith(view) else fpath)
            r = rel(fpath) if not os.path.isabs(r) else r
            s, e = tok_or_ext_start.offset, tok_end
            if text_of(r)[s:e].decode("utf-8", "replace") != orig:
                return  # a macro expansion or another view of the text: not this spot
            m = Mutant(r, s, e, tok_or_ext_start.line, tok_or_ext_start.column, cls, orig, repl)
            seen.setdefault((r, s, e, repl), m)

        def in_static_assert(c):
            p = c.semantic_parent
            while p is not None and p.kind != K.TRANSLATION_UNIT:
                if p.kind == K.STATIC_ASSERT:
                    return True
                p = p.semantic_parent
            return False

        for src in files or firmware_sources(root):
            tu = index.parse(os.path.join(root, src), args=_parse_args(root, view))
            errors = [d for d in tu.diagnostics if d.severity >= 3]
            if errors:
                sys.exit("mutate: libclang cannot parse %s: %s" % (src, errors[0]))
            array_size_spans = []
            stack = [(tu.cursor, None)]
            while stack:
                c, parent = stack.pop()
                kids = list(c.get_children())
                for k in reversed(kids):
                    stack.append((k, c))
                loc = c.location
                if not loc.file or not loc.file.name.startswith(fw_prefixes):
                    continue
                if c.kind == K.STATIC_ASSERT:
                    continue
                toks = list(c.get_tokens())
                if c.kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR) and len(kids) == 2:
                    lhs, rhs = kids
                    for t in toks:
                        if (t.extent.start.offset >= lhs.extent.end.offset and
                                t.extent.end.offset <= rhs.extent.start.offset and
                                t.kind == ci.TokenKind.PUNCTUATION):
                            op = t.spelling
                            st, en = t.extent.start, t.extent.end.offset
                            for r, cls in ROR.get(op, []):
                                add(st, en, cls, op, r)
                            for r in AOR.get(op, []):
                                add(st, en, "arithmetic", op, r)
                            for r in LCR.get(op, []):
                                add(st, en, "logical", op, r)
                            break
                if c.kind == K.UNARY_OPERATOR and toks and toks[0].spelling == "!":
                    add(toks[0].extent.start, toks[0].extent.end.offset, "logical", "!", "")
                if c.kind in (K.INTEGER_LITERAL, K.FLOATING_LITERAL) and len(toks) == 1:
                    t = toks[0]
                    if in_static_assert(c) or any(a <= t.extent.start.offset < b
                                                  for a, b in array_size_spans):
                        continue
                    text = t.spelling
                    if c.kind == K.INTEGER_LITERAL:
                        v, suf = _int_value(text)
                        if v is None:
                            continue
                        repls = ([] if v == 0 else ["0" + suf]) + [str(v + 1) + suf]
                        if v > 0:
                            repls.append(str(v - 1) + suf)
                    else:
                        repls = _float_repl(text)
                    for r in repls:
                        add(t.extent.start, t.extent.end.offset, "constant", text, r)
                if (c.kind in (K.CALL_EXPR, K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR)
                        and parent is not None and parent.kind == K.COMPOUND_STMT):
                    is_assign = c.kind == K.COMPOUND_ASSIGNMENT_OPERATOR or (
                        c.kind == K.BINARY_OPERATOR and getattr(c, "spelling", "") == "=")
                    if c.kind == K.CALL_EXPR or is_assign:
                        ext = c.extent
                        if ext.start.file and ext.end.file and ext.start.file.name == ext.end.file.name:
                            txt = text_of_span(ext, text_of, rel, fw_prefixes)
                            if txt is not None:
                                add(ext.start, ext.end.offset, "removal", txt, "(void)0")
                if c.kind == K.ARRAY_SUBSCRIPT_EXPR and len(kids) == 2:
                    base, idx = kids
                    if _array_size(base, ci) == NUM_STATIONS:
                        ext = idx.extent
                        txt = text_of_span(ext, text_of, rel, fw_prefixes)
                        if txt is not None:
                            add(ext.start, ext.end.offset, "station", txt, "(%s) ^ 1" % txt)
                if c.kind in (K.VAR_DECL, K.FIELD_DECL) and c.type.kind == ci.TypeKind.CONSTANTARRAY:
                    # The declared bound: the tokens between the first '[' and its ']'.
                    depth, open_tok = 0, None
                    for t in toks:
                        if t.spelling == "[" and depth == 0 and open_tok is None:
                            open_tok, depth = t, 1
                            continue
                        if open_tok is not None:
                            if t.spelling == "[":
                                depth += 1
                            elif t.spelling == "]":
                                depth -= 1
                                if depth == 0:
                                    s0 = open_tok.extent.end.offset
                                    e0 = t.extent.start.offset
                                    array_size_spans.append((s0, e0))
                                    body = [x for x in toks if s0 <= x.extent.start.offset < e0]
                                    if body:
                                        start = body[0].extent.start
                                        end = body[-1].extent.end.offset
                                        src_txt = text_of_span_raw(start, end, text_of, rel,
                                                                   fw_prefixes)
                                        if src_txt is not None:
                                            for r in ("(%s + 1)" % src_txt, "(%s - 1)" % src_txt):
                                                add(start, end, "array-bound", src_txt, r)
                                    break
        out = sorted(seen.values(), key=lambda m: (m.file, m.start, m.end, CLASSES.index(m.cls),
                                                   m.repl))
        return out
    finally:
        shutil.rmtree(view, ignore_errors=True)


def text_of_span(ext, text_of, rel, fw_prefixes):
    return text_of_span_raw(ext.start, ext.end.offset, text_of, rel, fw_prefixes)


def text_of_span_raw(start, end, text_of, rel, fw_prefixes):
    if not start.file or not start.file.name.startswith(fw_prefixes):
        return None
    r = rel(start.file.name)
    data = text_of(r)
    if end <= start.offset or end > len(data):
        return None
    return data[start.offset:end].decode("utf-8", "replace")


def _array_size(cur, ci):
    # The array an index goes into, through the implicit decay to a pointer.
    for _ in range(4):
        t = cur.type.get_canonical()
        if t.kind == ci.TypeKind.CONSTANTARRAY:
            return t.get_array_size()
        kids = list(cur.get_children())
        if not kids:
            return None
        cur = kids[0]
    return None


def select(mutants, sample=None, pattern=None):
    out = mutants
    if pattern:
        rx = re.compile(pattern)
        out = [m for m in out if rx.search(m.file)]
    if sample:
        num, den = (int(x) for x in sample.split("/"))
        out = [m for m in out if int(m.key, 16) % den < num]
    return out


# ------------------------------------------------------------------------------------- running


# Each process a stage starts may take this much data memory at the most (QELO_MUTANT_MEMORY_MB,
# default 4096): a mutant that makes a loop grow a container without end then fails its test
# with an allocation failure instead of taking the machine's memory from every other worker.
MEMORY_LIMIT = int(os.environ.get("QELO_MUTANT_MEMORY_MB", "4096")) * 1024 * 1024


def limit_memory():
    resource.setrlimit(resource.RLIMIT_DATA, (MEMORY_LIMIT, MEMORY_LIMIT))


class Worker:
    """One copy of the tree with its own build, where mutants are put in one at a time."""

    def __init__(self, src, build, jobs, log, in_place=False):
        self.src, self.build, self.jobs, self.log = src, build, jobs, log
        self.in_place = in_place

    def run(self, cmd, timeout, env=None):
        e = dict(os.environ)
        e.update(env or {})
        with open(self.log, "ab") as lf:
            lf.write(("$ %s\n" % " ".join(cmd)).encode())
            lf.flush()
            p = subprocess.Popen(cmd, cwd=self.src, stdout=lf, stderr=subprocess.STDOUT, env=e,
                                 start_new_session=True, preexec_fn=limit_memory)
            try:
                return p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                return None

    def prepare(self):
        if not self.in_place:
            os.makedirs(self.src, exist_ok=True)
            files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=TOP,
                                   check=True, capture_output=True, text=True).stdout.split("\n")
            for f in files:
                if not f or f.startswith("panel/node_modules"):
                    continue
                s, d = os.path.join(TOP, f), os.path.join(self.src, f)
                if not os.path.isfile(s):
                    continue
                os.makedirs(os.path.dirname(d), exist_ok=True)
                if not os.path.exists(d) or open(s, "rb").read() != open(d, "rb").read():
                    shutil.copy2(s, d)
            cfg = ["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja",
                   "-DCMAKE_BUILD_TYPE=Release", "-DQELO_BUILD_BENCH=OFF",
                   "-DQELO_TEST_COMPILE_OPTIONS=-O1"]
            if shutil.which("ccache"):
                cfg += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
            if not os.path.exists(os.path.join(self.build, "build.ninja")):
                if self.run(cfg, 600) != 0:
                    sys.exit("mutate: configuring %s failed (see %s)" % (self.build, self.log))
            # The npm packages the browser and API tests use are not tracked: the copy shares
            # the tree's own.
            for nm in ("panel/node_modules", "tools/openapi/node_modules"):
                src, dst = os.path.join(TOP, nm), os.path.join(self.src, nm)
                if os.path.isdir(src) and not os.path.lexists(dst):
                    os.symlink(src, dst)
        if self.run(["ninja", "-C", self.build, "-j", str(self.jobs)], 3600) != 0:
            sys.exit("mutate: the unmutated tree does not build in %s (see %s)" % (self.build,
                                                                                   self.log))
        if not self.in_place:
            self.baseline()

    def baseline(self):
        """Runs ctest once on the unmutated copy: a test that fails there (a package or a right
        this machine lacks) says nothing about a mutant, so the ctest stage leaves it out."""
        out = os.path.join(self.build, "mutate-baseline.log")
        e = dict(os.environ)
        with open(out, "wb") as lf:
            subprocess.run(["ctest", "--test-dir", self.build, "-j", str(self.jobs), "-LE",
                            "^scenario$"], cwd=self.src, stdout=lf, stderr=subprocess.STDOUT,
                           env=e)
        text = open(out, encoding="utf-8", errors="replace").read()
        failed = re.findall(r"^\s*\d+ - (\S+) \(", text.split("The following tests FAILED:")[-1],
                            re.M) if "The following tests FAILED:" in text else []
        self.excluded = sorted(set(failed))
        if self.excluded:
            with open(self.log, "a") as lf:
                lf.write("mutate: failing on the unmutated tree, left out of the ctest stage: %s\n"
                         % " ".join(self.excluded))

    def tests_of(self, folder):
        # The entry point's first stage keeps the core tests it had before it left core/: they
        # start the firmware and run its scans.
        names = {"protocol": ["test_protocol", "test_key_table", "test_key_table_extra"],
                 "app": ["test_app", "test_core"]}
        return [os.path.join(self.build, n) for n in names.get(folder, ["test_" + folder])
                if os.path.exists(os.path.join(self.build, n))]

    def stages(self, m, timeout_left):
        sim = os.path.join(self.build, "qelo-sim")
        yield "build", ["ninja", "-C", self.build, "-j", str(self.jobs), "qelo-sim",
                        "qelo_fw_module"] + [os.path.basename(t) for t in self.tests_of(m.folder())]
        for t in self.tests_of(m.folder()):
            yield "unit:" + os.path.basename(t), [t, "--gtest_brief=1"]
        yield "scenarios", ["bash", "tools/run-scenarios.sh", "docs/scenarios"], {
            "QELO_SIM": sim, "QELO_JOBS": str(self.jobs),
            "QELO_JUNIT": os.path.join(self.build, "mutant-scenarios.xml")}
        for seed in CAMPAIGN_SEEDS:
            yield "campaign:%d" % seed, ["bash", "-c",
                                         'out=$(bash tools/campaign-one.sh "$0" "$1" "$2"); '
                                         'echo "$out"; case "$out" in *result=ok*) exit 0;; '
                                         '*) exit 1;; esac',
                                         str(seed), CAMPAIGN_HOURS,
                                         os.path.join(self.build, "mutant-campaign")], {
                                             "QELO_SIM": sim, "QELO_SHRINK": "0"}
        yield "build-all", ["ninja", "-C", self.build, "-j", str(self.jobs)]
        ctest = ["ctest", "--test-dir", self.build, "-j", str(self.jobs), "-LE", "^scenario$",
                 "--stop-on-failure", "-Q"]
        if getattr(self, "excluded", None):
            ctest += ["-E", "^(%s)$" % "|".join(re.escape(t) for t in self.excluded)]
        yield "ctest", ctest

    def try_mutant(self, m, timeout):
        path = os.path.join(self.src, m.file)
        with open(path, "rb") as f:
            original = f.read()
        seg = original[m.start:m.end].decode("utf-8", "replace")
        if seg != m.orig:
            return {"status": "stale", "by": "source differs from the mutant's"}
        mutated = original[:m.start] + m.repl.encode() + original[m.end:]
        t0 = time.monotonic()
        result = {"status": "survived", "by": ""}
        try:
            with open(path, "wb") as f:
                f.write(mutated)
            for st in self.stages(m, timeout):
                name, cmd = st[0], st[1]
                env = st[2] if len(st) > 2 else None
                left = timeout - (time.monotonic() - t0)
                if left <= 0:
                    result = {"status": "timeout", "by": name}
                    break
                rc = self.run(cmd, left, env)
                if rc is None:
                    result = {"status": "timeout", "by": name}
                    break
                if rc != 0:
                    if name == "build":
                        result = {"status": "not-compiled", "by": "build"}
                    elif name == "build-all":
                        result = {"status": "killed", "by": "build-all"}
                    else:
                        result = {"status": "killed", "by": name}
                    break
        finally:
            with open(path, "wb") as f:
                f.write(original)
        result["seconds"] = round(time.monotonic() - t0, 1)
        return result


def write_result(out, m, res):
    rec = {"id": m.id, "file": m.file, "line": m.line, "col": m.col, "class": m.cls,
           "orig": m.orig, "repl": m.repl}
    rec.update(res)
    tmp = os.path.join(out, "results", m.key + ".json.tmp")
    with open(tmp, "w") as f:
        json.dump(rec, f, sort_keys=True)
        f.write("\n")
    os.replace(tmp, os.path.join(out, "results", m.key + ".json"))


def cmd_run(args):
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "results"), exist_ok=True)
    muts = select(find_mutants(TOP), args.sample, args.files)
    done = {f[:-5] for f in os.listdir(os.path.join(out, "results")) if f.endswith(".json")}
    todo = [m for m in muts if m.key not in done]
    with open(os.path.join(out, "mutants.txt"), "w") as f:
        for m in muts:
            f.write(m.id + "\n")
    print("mutate: %d mutants, %d with results, %d to run on %d workers" %
          (len(muts), len(muts) - len(todo), len(todo), args.jobs), flush=True)
    per = max(1, (os.cpu_count() or 2) // args.jobs)
    workers = [Worker(os.path.join(out, "work", "w%d" % i, "src"),
                      os.path.join(out, "work", "w%d" % i, "build"), per,
                      os.path.join(out, "work", "w%d.log" % i)) for i in range(args.jobs)]
    os.makedirs(os.path.join(out, "work"), exist_ok=True)
    if shutil.which("ccache"):
        os.environ.setdefault("CCACHE_BASEDIR", os.path.join(out, "work"))
    lock = threading.Lock()
    queue = list(todo)
    counts = {}

    def work(w):
        w.prepare()
        while True:
            with lock:
                if not queue:
                    return
                m = queue.pop(0)
            res = w.try_mutant(m, args.timeout)
            write_result(out, m, res)
            with lock:
                counts[res["status"]] = counts.get(res["status"], 0) + 1
                print("%-12s %-22s %s" % (res["status"], res.get("by", ""), m.id), flush=True)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("mutate: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    return report(out)


def load_results(out):
    recs = []
    d = os.path.join(out, "results")
    for f in sorted(os.listdir(d)):
        if f.endswith(".json"):
            with open(os.path.join(d, f)) as fh:
                recs.append(json.load(fh))
    return recs


def report(out):
    recs = load_results(out)
    if not recs:
        print("mutate: no results in %s" % out)
        return 1

    def table(key, title):
        groups = {}
        for r in recs:
            groups.setdefault(key(r), []).append(r)
        print("| %s | mutants | killed | timed out | survived | not compiled | score |" % title)
        print("|---|---|---|---|---|---|---|")
        for g in sorted(groups):
            rs = groups[g]
            c = {s: sum(1 for r in rs if r["status"] == s)
                 for s in ("killed", "timeout", "survived", "not-compiled")}
            live = c["killed"] + c["timeout"] + c["survived"]
            score = "-" if live == 0 else "%.1f %%" % (100.0 * (c["killed"] + c["timeout"]) / live)
            print("| %s | %d | %d | %d | %d | %d | %s |" % (g, len(rs), c["killed"], c["timeout"],
                                                           c["survived"], c["not-compiled"], score))
        print()

    table(lambda r: r["file"].split("/")[0] + "/", "Folder")
    table(lambda r: r["class"], "Class")
    by = {}
    for r in recs:
        if r["status"] == "killed":
            by[r["by"].split(":")[0]] = by.get(r["by"].split(":")[0], 0) + 1
    print("Killed by: " + ", ".join("%s %d" % kv for kv in sorted(by.items())))
    print()
    print("Time spent on the mutants: %.0f s (the sum over the workers)" %
          sum(r.get("seconds", 0) for r in recs))
    print()
    print("Survivors:")
    for r in sorted((r for r in recs if r["status"] == "survived"),
                    key=lambda r: (r["file"], r["line"], r["col"], r["id"])):
        print("  %s" % r["id"])
    return 0


# ------------------------------------------------------------------------------------- CI sample


def cmd_ci(args):
    """Plays the fixed sample of tools/mutants-ci.txt in this tree with BUILD_DIR, putting each
    mutant in place and taking it out again; fails when a mutant known to be killed survives."""
    build = os.path.abspath(args.build)
    sample = []
    with open(os.path.join(TOP, "tools", "mutants-ci.txt")) as f:
        for ln in f:
            ln = ln.strip()
            if ln and not ln.startswith("#"):
                want, mid = ln.split(None, 1)
                sample.append((want, mid))
    wanted = {mid for _, mid in sample}
    files = sorted({mid.split(":", 1)[0] for mid in wanted})
    found = {m.id: m for m in find_mutants(TOP, files)}
    missing = [mid for mid in wanted if mid not in found]
    if missing:
        print("mutate ci: the sample names mutants this tree does not have (the source moved?):")
        for mid in missing:
            print("  " + mid)
        return 1
    log = os.path.join(build, "mutants-ci.log")
    w = Worker(TOP, build, os.cpu_count() or 2, log, in_place=True)
    bad = 0
    restore = {}
    for _, mid in sample:
        p = os.path.join(TOP, found[mid].file)
        restore.setdefault(p, open(p, "rb").read())

    def put_back(*_):
        for p, data in restore.items():
            with open(p, "wb") as f:
                f.write(data)
        sys.exit(1)

    signal.signal(signal.SIGTERM, put_back)
    signal.signal(signal.SIGINT, put_back)
    try:
        for want, mid in sample:
            m = found[mid]
            # Only the unit tests of the mutant's folder: the sample is chosen so that they kill.
            w.stages = lambda m, t, w=w: iter(
                [("build", ["ninja", "-C", build, "qelo-sim", "qelo_fw_module"] +
                  [os.path.basename(x) for x in w.tests_of(m.folder())])] +
                [("unit:" + os.path.basename(x), [x, "--gtest_brief=1"])
                 for x in w.tests_of(m.folder())])
            res = w.try_mutant(m, args.timeout)
            ok = res["status"] == want
            bad += 0 if ok else 1
            print("%-4s %-10s (expected %s, %s) %s" % ("ok" if ok else "FAIL", res["status"], want,
                                                      res.get("by", ""), mid), flush=True)
    finally:
        for p, data in restore.items():
            with open(p, "wb") as f:
                f.write(data)
    # The tree is back as it was: rebuild what the mutants touched.
    if w.run(["ninja", "-C", build], 1800) != 0:
        print("mutate ci: the restored tree does not build (see %s)" % log)
        return 1
    print("mutate ci: %d mutants, %d as expected, %d not" % (len(sample), len(sample) - bad, bad))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(prog="tools/mutate.sh", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("list", help="print the mutant ids")
    p.add_argument("--sample", help="M/N: the mutants whose id hashes below M modulo N")
    p.add_argument("--files", help="regular expression on the file path")
    p = sub.add_parser("run", help="build and try mutants")
    p.add_argument("--out", required=True, help="results folder (resumed when it exists)")
    p.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                   help="workers, each a copy of the tree with its own build")
    p.add_argument("--sample", help="M/N: the mutants whose id hashes below M modulo N")
    p.add_argument("--files", help="regular expression on the file path")
    p.add_argument("--timeout", type=float, default=600, help="seconds per mutant")
    p = sub.add_parser("report", help="score tables of a results folder")
    p.add_argument("out")
    p = sub.add_parser("ci", help="the fixed sample of tools/mutants-ci.txt, in place")
    p.add_argument("build")
    p.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    if args.cmd == "list":
        for m in select(find_mutants(TOP), args.sample, args.files):
            print(m.id)
        return 0
    if args.cmd == "run":
        return cmd_run(args)
    if args.cmd == "report":
        return report(os.path.abspath(args.out))
    return cmd_ci(args)


if __name__ == "__main__":
    sys.exit(main())
