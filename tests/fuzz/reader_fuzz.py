"""Bounded, seeded fuzz of the two instance readers.

Valid files of both formats are mutated (bytes changed, inserted, deleted,
repeated, cut off); each mutation is parsed by the module in a forked child
with a memory cap and a time limit. The child must end cleanly, with either an
instance equal to the one a small reference reader written here derives from
the same bytes, or the exception (type and message) that the reference reader
predicts; when the file asks for an instance too large to check, a MemoryError
or any clean ending is accepted. A crash, a hang or a wrong answer fails the
run and the offending file is kept for replay.

    python tests/fuzz/reader_fuzz.py [--cases N] [--seed S] [--sanitized]

--sanitized skips the cases that need huge allocations: under AddressSanitizer
a failed allocation aborts the process instead of throwing std::bad_alloc, and
the address-space cap cannot be used.
"""

import argparse
import os
import pickle
import random
import resource
import select
import signal
import sys
import tempfile
import time

import _zentrik as z

INT_MAX = 2**31 - 1
SPACE = b" \t\n\r\v\f"
# Instances with more adjacency entries than this are not compared.
CHECK_LIMIT = 200_000
CHILD_SECONDS = 20
MEMORY_HEADROOM = 768 << 20
KEEP_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                        "reader-fuzz-failures")


class Huge(Exception):
    """The file asks for an instance too large to compare."""


class Stream:
    """The part of a C++ text input stream the readers use: formatted reads of
    an int and of a whitespace-delimited word, get, peek and ignore-line, with
    a sticky failed state."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.failed = False

    def _skip_space(self):
        while self.pos < len(self.data) and self.data[self.pos] in SPACE:
            self.pos += 1

    def read_int(self):
        if self.failed:
            return None
        self._skip_space()
        start = self.pos
        if self.pos < len(self.data) and self.data[self.pos] in b"+-":
            self.pos += 1
        digits = self.pos
        while self.pos < len(self.data) and 48 <= self.data[self.pos] <= 57:
            self.pos += 1
        if self.pos == digits:
            self.failed = True
            return None
        value = int(self.data[start:self.pos])
        if not -INT_MAX - 1 <= value <= INT_MAX:
            self.failed = True
            return None
        return value

    def read_word(self):
        if self.failed:
            return None
        self._skip_space()
        start = self.pos
        while self.pos < len(self.data) and self.data[self.pos] not in SPACE:
            self.pos += 1
        if self.pos == start:
            self.failed = True
            return None
        return self.data[start:self.pos]

    def peek(self):
        if self.failed or self.pos >= len(self.data):
            return None
        return self.data[self.pos]

    def get(self):
        c = self.peek()
        if c is not None:
            self.pos += 1
        return c

    def ignore_line(self):
        if self.failed:
            return
        end = self.data.find(b"\n", self.pos)
        self.pos = len(self.data) if end < 0 else end + 1


class Instance:
    def __init__(self, size):
        if size < 0:
            raise ValueError  # the vector resize's length error; message not compared
        self._check(size)
        self.size = size
        self.nodes = set()
        self.edges = set()

    @staticmethod
    def _check(size):
        if size > CHECK_LIMIT:
            raise Huge

    def grow(self, max_id):
        self._check(max_id + 1)
        self.size = max(self.size, max_id + 1)

    def add_node(self, v):
        if v < 0:
            raise ValueError("node ID must be non-negative")
        self.grow(v)
        self.nodes.add(v)

    def add_edge(self, u, v):
        if u < 0 or v < 0:
            raise ValueError("node IDs must be non-negative")
        self.grow(max(u, v))
        self.edges.add((min(u, v), max(u, v)))
        self.nodes.update((u, v))


def reference_adjacency(data):
    s = Stream(data)
    n = s.read_int()
    if n is None:
        raise RuntimeError("Failed to read node count from file")
    inst = Instance(n)
    for record in range(n):
        v = s.read_int()
        if v is None:
            raise RuntimeError("Failed to read node id from adjacency-list file")
        inst.add_node(v)
        while True:
            c = s.get()
            if c is None or c == ord(":"):
                break
            if c not in SPACE:
                raise RuntimeError("Malformed adjacency-list separator")
        while True:
            c = s.peek()
            end = False
            while c is not None and c in SPACE:
                s.get()
                if c == ord("\n"):
                    end = True
                    break
                c = s.peek()
            if end or c is None:
                break
            w = s.read_int()
            if w is None:
                raise RuntimeError("Failed to read node id from adjacency-list file"
                                   if record + 1 < n else
                                   "Failed to read neighbour id from adjacency-list file")
            inst.add_edge(v, w)
    return inst


def reference_dimacs(data):
    s = Stream(data)
    inst = Instance(0)
    sized = False
    while True:
        token = s.read_word()
        if token is None:
            return inst
        if token == b"p":
            fmt = s.read_word()
            n = s.read_int() if fmt is not None else None
            m = s.read_int() if n is not None else None
            if m is None or n < 0:
                raise RuntimeError("Malformed DIMACS problem line")
            inst = Instance(n)
            for v in range(n):
                inst.add_node(v)
            sized = True
        elif token == b"e":
            u = s.read_int()
            v = s.read_int() if u is not None else None
            if v is None:
                raise RuntimeError("Malformed DIMACS edge line")
            if not sized:
                top = max(u, v)
                inst = Instance(top + 1)
                for w in range(top + 1):
                    inst.add_node(w)
            inst.add_edge(u, v)
            sized = True
        else:
            s.ignore_line()


def reference(kind, data):
    """('ok', size, nodes, edges), ('error', type name, message or None) or ('huge',)."""
    try:
        inst = (reference_adjacency if kind == "adj" else reference_dimacs)(data)
    except Huge:
        return ("huge",)
    except (RuntimeError, ValueError) as e:
        return ("error", type(e).__name__, e.args[0] if e.args else None)
    return ("ok", inst.size, inst.nodes, inst.edges)


def parse_in_child(kind, path, capped, compare):
    """Runs in the forked child: parse and describe the outcome (the instance
    itself only when it is to be compared)."""
    if capped:
        with open("/proc/self/status") as f:
            vm = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (vm + MEMORY_HEADROOM, vm + MEMORY_HEADROOM))
    read = (z.ProblemData.read_from_adjacency_list_file if kind == "adj"
            else z.ProblemData.read_from_dimacs_edge_file)
    try:
        inst = read(path)
    except MemoryError:
        return ("memory",)
    except (RuntimeError, ValueError) as e:
        return ("error", type(e).__name__, str(e))
    if not compare:
        return ("big",)
    adj = inst.get_adj_list()
    edges = {(min(u, v), max(u, v)) for u, ws in enumerate(adj) for v in ws}
    return ("ok", len(adj), inst.get_nodes_set(), edges)


def run_child(kind, path, capped, compare):
    """Forks, parses in the child, returns (outcome or None, how the child ended)."""
    rfd, wfd = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(rfd)
        code = 0
        try:
            signal.alarm(CHILD_SECONDS)
            payload = pickle.dumps(parse_in_child(kind, path, capped, compare))
            with os.fdopen(wfd, "wb") as out:
                out.write(payload)
        except BaseException:  # noqa: BLE001 - any escape is a failure
            code = 3
        os._exit(code)
    os.close(wfd)
    chunks = []
    deadline = time.monotonic() + CHILD_SECONDS + 10
    while True:
        ready, _, _ = select.select([rfd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            os.kill(pid, signal.SIGKILL)
            break
        chunk = os.read(rfd, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(rfd)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return None, f"killed by signal {os.WTERMSIG(status)}"
    if os.WEXITSTATUS(status) != 0:
        return None, f"exit status {os.WEXITSTATUS(status)}"
    return pickle.loads(b"".join(chunks)), "clean"


def verdict(expected, got):
    """None when the outcome is acceptable, else a description."""
    if expected[0] == "huge":
        return None if got[0] in ("memory", "error", "big") else f"unexpected {got}"
    if expected[0] == "error":
        if got[0] != "error" or got[1] != expected[1]:
            return f"expected {expected}, got {got[:3]}"
        if expected[2] is not None and got[2] != expected[2]:
            return f"expected message {expected[2]!r}, got {got[2]!r}"
        return None
    if got[0] != "ok":
        return f"expected an instance, got {got[:3]}"
    if got[1:] != expected[1:]:
        return "instance differs from the reference reader"
    return None


# Valid starting files; mutations work on their bytes.
SEEDS = [
    ("adj", b"3\n0: 1 2\n1: 0\n2: 0\n"),
    ("adj", b"4\r\n0 : 1\r\n1\n: 0 2\r\n2: 1 3\n3:\n"),
    ("adj", b"5\n4: 0 1 2 3\n0: 4\n1: 4\n2: 4\n3: 4\n"),
    ("dimacs", b"c a comment\np edge 4 2\ne 0 1\ne 2 3\n"),
    ("dimacs", b"p edge 5 4\ne 1 2\ne 2 3\ne 3 4\ne 4 5\n"),
    ("dimacs", b"e 3 1\ne 0 2 e 1 2\nc trailing\n"),
]
PIECES = [b"p edge ", b"p", b"e ", b"c ", b":", b"\n", b"\r\n", b" ", b"\t", b"-", b"+", b"-1",
          b"0", b"7", b"65", b"2147483647", b"2147483648", b"-2147483648", b"99999999999",
          b"\x00", b"\xff", b"x", b"1000000", b"250000", b"e 0 0\n"]
BYTES = b"0123456789 \n\r\t\v\f:+-pecx\x00\xff"


def mutate(rnd, data):
    data = bytearray(data)
    for _ in range(rnd.randint(1, 4)):
        op = rnd.randrange(6)
        at = rnd.randint(0, len(data))
        if op == 0 and data:
            data[min(at, len(data) - 1)] = rnd.choice(BYTES)
        elif op == 1:
            data[at:at] = rnd.choice(PIECES)
        elif op == 2 and data:
            del data[at:at + rnd.randint(1, 6)]
        elif op == 3 and data:
            span = data[at:at + rnd.randint(1, 12)]
            data[at:at] = span * rnd.randint(1, 3)
        elif op == 4:
            del data[at:]
        else:
            data[at:at] = bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 4)))
    return bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=1500)
    parser.add_argument("--seed", type=int, default=20261214)
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()

    rnd = random.Random(args.seed)
    counts = {}
    failures = 0
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "case")
        for case in range(args.cases):
            kind, seed = rnd.choice(SEEDS)
            data = mutate(rnd, seed)
            expected = reference(kind, data)
            if args.sanitized and expected[0] == "huge":
                counts["skipped"] = counts.get("skipped", 0) + 1
                continue
            with open(path, "wb") as f:
                f.write(data)
            got, ending = run_child(kind, path, capped=not args.sanitized,
                                    compare=expected[0] != "huge")
            problem = f"child {ending}" if got is None else verdict(expected, got)
            key = got[0] if got is not None else "crash"
            counts[key] = counts.get(key, 0) + 1
            if problem is not None:
                failures += 1
                os.makedirs(KEEP_DIR, exist_ok=True)
                kept = os.path.join(KEEP_DIR, f"case_{case}.{kind}")
                with open(kept, "wb") as f:
                    f.write(data)
                print(f"case {case} ({kind}): {problem}; input kept in {kept}", file=sys.stderr)
    summary = ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
    print(f"reader fuzz: {args.cases} cases in {time.monotonic() - started:.1f} s ({summary}); "
          f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
