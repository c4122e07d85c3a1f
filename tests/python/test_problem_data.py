import pathlib
import re
import subprocess
import sys

import pytest

from _zentrik import ProblemData


def edges(data):
    """Undirected edges of an instance as (min, max) pairs."""
    return {(min(u, v), max(u, v)) for u, adj in enumerate(data.get_adj_list()) for v in adj}


def test_new_instance_is_empty():
    """A new instance has empty adjacency entries and no nodes."""
    data = ProblemData(num_nodes=3)
    assert data.num_nodes() == 0
    assert data.get_adj_list() == [set(), set(), set()]
    assert data.get_nodes_set() == set()


def test_add_edge_grows_and_is_symmetric():
    """An edge adds both ends and grows the adjacency list past the count."""
    data = ProblemData(2)
    data.add_edge(u=0, v=4)
    assert data.get_nodes_set() == {0, 4}
    assert data.num_nodes() == 2
    adj = data.get_adj_list()
    assert len(adj) == 5 and adj[0] == {4} and adj[4] == {0}


def test_reads_are_fresh_snapshots():
    """Every read returns a new set that never aliases the instance."""
    data = ProblemData(3)
    data.add_node(node_id=1)
    first, second = data.get_nodes_set(), data.get_nodes_set()
    assert first is not second and first == second
    first.add(99)
    data.get_adj_list()[1].add(7)
    assert data.get_nodes_set() == {1}
    assert data.get_adj_list()[1] == set()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: ProblemData(-1), ValueError, None),  # resize of a negative count
        (lambda: ProblemData(1).add_node(-1), ValueError, "node ID must be non-negative"),
        (lambda: ProblemData(1).add_edge(0, -2), ValueError, "node IDs must be non-negative"),
        (lambda: ProblemData(), TypeError, None),  # the count is required
        (lambda: ProblemData(2.5), TypeError, None),
        (lambda: ProblemData("3"), TypeError, None),
        (lambda: ProblemData(2**31), TypeError, None),  # beyond 32 bits
        (lambda: ProblemData(1).add_node(1.0), TypeError, None),
    ],
)
def test_errors(call, error, message):
    """Bad arguments raise the translated exception with its message."""
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


def path4():
    data = ProblemData(4)
    for v in range(3):
        data.add_edge(v, v + 1)
    return data


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda d: d.create_original_graph(-5, 1), "budget must be non-negative"),
        (lambda d: d.create_original_graph(budget=-(2**31), seed=1), "budget must be non-negative"),
        (lambda d: d.create_original_dcnp_graph(-1, 2, 1), "budget must be non-negative"),
        # the distance is checked before the budget
        (lambda d: d.create_original_dcnp_graph(-1, 0, 1), "DCNP distance must be positive"),
    ],
)
def test_graph_creation_refuses_a_negative_budget(call, message):
    """A negative budget raises ValueError naming the argument."""
    with pytest.raises(ValueError) as info:
        call(path4())
    assert str(info.value) == message


def test_bool_is_an_int():
    """True converts to 1."""
    assert len(ProblemData(True).get_adj_list()) == 1


def test_failed_add_edge_leaves_instance_unchanged():
    """add_edge checks both ids before it changes anything."""
    data = ProblemData(2)
    data.add_edge(0, 1)
    with pytest.raises(ValueError):
        data.add_edge(5, -1)
    assert data.get_nodes_set() == {0, 1}
    assert len(data.get_adj_list()) == 2


@pytest.mark.parametrize(
    "reader, content, nodes, edge_set, error",
    [
        # adjacency list: records with colons, one-sided neighbours
        ("adj", "3\n0: 1 2\n1: 0\n2:\n", {0, 1, 2}, {(0, 1), (0, 2)}, None),
        # adjacency list: colon on the next line and CRLF line ends
        ("adj", "2\r\n0\r\n: 1\r\n1: 0\r\n", {0, 1}, {(0, 1)}, None),
        ("adj", "2\n0 1\n1 0\n", None, None, (RuntimeError, "Malformed adjacency-list separator")),
        ("adj", "4\n0: 1\n1: 0\n", None, None,
         (RuntimeError, "Failed to read node id from adjacency-list file")),
        # a neighbour that is not an id (here past 2^31-1): in the last record
        # as in an earlier one, where the next record's id read reports it
        ("adj", "3\n0: 1\n1: 0\n2: 3000000000 1\n", None, None,
         (RuntimeError, "Failed to read neighbour id from adjacency-list file")),
        ("adj", "3\n0: 1 x\n1: 0\n2: 1\n", None, None,
         (RuntimeError, "Failed to read node id from adjacency-list file")),
        # the last record ends at the end of the file, after trailing blanks,
        # or as a bare id without a colon
        ("adj", "3\n0: 1\n1: 0 2\r\n2: 1 \t", {0, 1, 2}, {(0, 1), (1, 2)}, None),
        ("adj", "3\n0: 1\n1: 0 2\n2", {0, 1, 2}, {(0, 1), (1, 2)}, None),
        ("adj", "", None, None, (RuntimeError, "Failed to read node count from file")),
        ("adj", "-1\n", None, None, (ValueError, None)),
        ("adj", "1\n-1:\n", None, None, (ValueError, "node ID must be non-negative")),
        ("adj", "\x00\xff\xfe garbage", None, None,
         (RuntimeError, "Failed to read node count from file")),
        # DIMACS: comments, problem line, one edge per e token
        ("dimacs", "c x\np edge 4 2\ne 0 1\ne 2 3\n", {0, 1, 2, 3}, {(0, 1), (2, 3)}, None),
        # DIMACS: 1-based ids leave node 0 isolated
        ("dimacs", "p edge 4 2\ne 1 2\ne 3 4\n", {0, 1, 2, 3, 4}, {(1, 2), (3, 4)}, None),
        # DIMACS: the first edge sizes an instance without a problem line
        ("dimacs", "e 3 1\n", {0, 1, 2, 3}, {(1, 3)}, None),
        ("dimacs", "", set(), set(), None),
        ("dimacs", "p edge -4 0\n", None, None, (RuntimeError, "Malformed DIMACS problem line")),
        ("dimacs", "p edge 2 1\ne 1 x\n", None, None, (RuntimeError, "Malformed DIMACS edge line")),
        ("dimacs", "p edge 2 1\ne 0 " + "9" * 30 + "\n", None, None,
         (RuntimeError, "Malformed DIMACS edge line")),
    ],
)
def test_readers(tmp_path, reader, content, nodes, edge_set, error):
    """Both readers follow their grammar and report malformed files."""
    path = tmp_path / "instance.txt"
    path.write_bytes(content.encode("latin-1"))
    read = (ProblemData.read_from_adjacency_list_file if reader == "adj"
            else ProblemData.read_from_dimacs_edge_file)
    if error is not None:
        with pytest.raises(error[0]) as info:
            read(str(path))
        if error[1] is not None:
            assert str(info.value) == error[1]
        return
    data = read(filename=str(path))
    assert data.get_nodes_set() == nodes
    assert edges(data) == edge_set


def test_reader_file_name_types(tmp_path):
    """File names are str or bytes; path objects are refused."""
    path = tmp_path / "g.dimacs"
    path.write_text("p edge 2 1\ne 0 1\n")
    assert ProblemData.read_from_dimacs_edge_file(str(path)).num_nodes() == 2
    assert ProblemData.read_from_dimacs_edge_file(bytes(path)).num_nodes() == 2
    with pytest.raises(TypeError):
        ProblemData.read_from_dimacs_edge_file(pathlib.Path(path))


def test_missing_file_names_the_path():
    """Both readers name the file they could not open."""
    for read in (ProblemData.read_from_adjacency_list_file,
                 ProblemData.read_from_dimacs_edge_file):
        with pytest.raises(RuntimeError, match=r"^Cannot open file: /no/such/file$"):
            read("/no/such/file")


def test_file_name_with_nul_byte_is_not_truncated(tmp_path):
    """A name with a NUL byte is not opened as the file named by its prefix."""
    prefix = tmp_path / "g.txt"
    prefix.write_text("p edge 2 1\ne 0 1\n")
    name = str(prefix) + "\0.bak"
    # The message travels as a C string, so it ends at the NUL byte.
    with pytest.raises(RuntimeError, match="^Cannot open file: "):
        ProblemData.read_from_dimacs_edge_file(name)


@pytest.mark.parametrize("read", [ProblemData.read_from_adjacency_list_file,
                                  ProblemData.read_from_dimacs_edge_file])
def test_unreadable_path_is_an_error_naming_it(tmp_path, read):
    """A path that opens but cannot be read (a directory) raises instead of reading as empty."""
    with pytest.raises(RuntimeError, match="^Error reading file: " + re.escape(str(tmp_path))):
        read(str(tmp_path))


# Reads a file whose third line is a ~300 MB token (a sparse run of NUL bytes)
# with the address space capped below what the token needs.
MEMORY_CAPPED_READ = """
import resource, sys
import _zentrik
with open("/proc/self/status") as f:
    vm = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (vm + (160 << 20), vm + (160 << 20)))
try:
    data = _zentrik.ProblemData.read_from_dimacs_edge_file(sys.argv[1])
except MemoryError:
    print("MemoryError")
else:
    print("read", [sorted(a) for a in data.get_adj_list()])
"""


@pytest.mark.skipif(sys.platform != "linux", reason="needs /proc and RLIMIT_AS")
def test_memory_failure_inside_a_token_raises_memory_error(tmp_path):
    """Running out of memory mid-file raises MemoryError, never a partial instance."""
    path = tmp_path / "huge_token.dimacs"
    with open(path, "wb") as f:
        f.write(b"p edge 4 2\ne 0 1\n")
        f.seek(300 << 20)
        f.write(b"\ne 2 3\n")
    out = subprocess.run([sys.executable, "-c", MEMORY_CAPPED_READ, str(path)],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "MemoryError"
