import collections.abc
import importlib
import sys

import pytest

import _zentrik
from helpers import make_data

DOC = (
    "\n        Zentrik - Python bindings for the parallel co-evolutionary memetic\n"
    "        search for critical node detection problems.\n    "
)


def test_docstring_exact():
    """The module docstring is kept character for character."""
    assert _zentrik.__doc__ == DOC


# Every public module attribute in registration order.
REGISTRATION_ORDER = [
    "ProblemData",
    "CNP_Graph",
    "DCNP_Graph",
    "DualPopulation",
    "DCNPDualPopulation",
    "SolverConfig",
    "L2NSConfig",
    "IterationEvent",
    "HPCReport",
    "HPCEvent",
    "LocalSearchResult",
    "run_l2ns",
    "run_dcnp_l2ns",
    "resolve_l2ns_config",
    "set_max_threads",
    "get_max_threads",
    "deterministic_seed",
]


def test_registration_order():
    """Classes and functions become module attributes in registration order."""
    names = [n for n in vars(_zentrik) if not n.startswith("_")]
    assert set(names) <= set(REGISTRATION_ORDER)
    assert names == [n for n in REGISTRATION_ORDER if n in names]


def test_reimport_returns_same_module_and_classes():
    """Removing the module from sys.modules and importing again reuses it."""
    cls = _zentrik.ProblemData
    del sys.modules["_zentrik"]
    again = importlib.import_module("_zentrik")
    assert again is _zentrik
    assert again.ProblemData is cls
    assert importlib.reload(_zentrik) is _zentrik


def test_instances_have_no_dict():
    """Unknown attributes cannot be assigned on instances."""
    with pytest.raises(AttributeError):
        _zentrik.ProblemData(1).colour = "red"


def test_classes_can_be_subclassed():
    """Python code may subclass the classes; instances still work."""

    class Instance(_zentrik.ProblemData):
        pass

    data = Instance(2)
    data.add_edge(0, 1)
    assert data.num_nodes() == 2


@pytest.mark.parametrize(
    "count, expected",
    [
        (0, None),  # no cap: the processor count
        (-5, None),  # negative removes the cap
        (1, 1),
        (10**6, None),  # the cap never raises the count
    ],
)
def test_thread_cap(count, expected):
    """get_max_threads reports the processor count lowered to the cap."""
    _zentrik.set_max_threads(0)
    hardware = _zentrik.get_max_threads()
    assert hardware >= 1
    _zentrik.set_max_threads(count=count)
    assert _zentrik.get_max_threads() == (hardware if expected is None else expected)


def test_thread_cap_docstrings():
    """The cap functions carry their written docstrings after the signature."""
    assert _zentrik.set_max_threads.__doc__.endswith(
        "Cap the solver's worker threads (0 restores the hardware default). "
        "Results are identical for any thread count.\n"
    )
    assert _zentrik.get_max_threads.__doc__.endswith(
        "Effective worker-thread cap currently in use.\n"
    )


def test_deterministic_seed_values_and_defaults():
    """deterministic_seed matches the native derivation and its defaults are 0."""
    seed = _zentrik.deterministic_seed
    assert seed(1, 2, 3, 4) == 749145896
    assert seed(0, 0xF001) == seed(0, 0xF001, 0, 0) == 861137790
    assert seed(-1, 2**64 - 1) == 882159072
    assert seed(base_seed=7, stream_id=9, slot=3) == seed(7, 9, 0, 3)
    assert 1 <= seed(True, 2**64 - 1) <= 2**31 - 1


@pytest.mark.parametrize(
    "args",
    [
        (1, -1),  # stream id is unsigned
        (1, 2**64),  # stream id beyond 64 bits
        (2**31, 0),  # base seed is 32-bit signed
        (1.0, 0),  # float for an int
        (1, 0, "0"),  # str for an int
        (1, None),
    ],
)
def test_deterministic_seed_refuses(args):
    """Arguments outside their native types raise TypeError."""
    with pytest.raises(TypeError):
        _zentrik.deterministic_seed(*args)


@pytest.mark.parametrize("value", [1.5, "2", None, 2**31])
def test_set_max_threads_refuses(value):
    """set_max_threads takes a 32-bit int only."""
    with pytest.raises(TypeError):
        _zentrik.set_max_threads(value)


class IdSet(collections.abc.Set):
    """A Set that is neither a set nor a frozenset."""

    def __init__(self, items):
        self._items = set(items)

    def __contains__(self, item):
        return item in self._items

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)


PATH4 = [(0, 1), (1, 2), (2, 3)]


@pytest.mark.parametrize(
    "make",
    [
        lambda: make_data(4, PATH4).create_original_graph(2, 1),
        lambda: make_data(4, PATH4).create_original_dcnp_graph(2, 2, 1),
    ],
    ids=["CNP_Graph", "DCNP_Graph"],
)
@pytest.mark.parametrize(
    "nodes",
    [
        {1, 2},  # set
        frozenset({1, 2}),  # frozenset
        {1: None, 2: None}.keys(),  # dict keys view
        IdSet({1, 2}),  # any collections.abc.Set
        {True, 2},  # bool element counts as 1
    ],
)
def test_accepted_node_sets(make, nodes):
    """Every Set of ints is accepted as a node-id set."""
    g = make()
    g.update_graph_by_removed_nodes(nodes)
    assert g.get_removed_nodes() == {1, 2}
    assert g.get_objective_value() == 0


def test_messages_with_bytes_that_are_not_utf8_keep_their_text():
    """Native messages reach Python decoded with replacement, not emptied."""
    config = _zentrik.SolverConfig()
    config.search = b"\xfe"
    cases = [
        (lambda: _zentrik.ProblemData.read_from_dimacs_edge_file(b"/no/\xff"),
         RuntimeError, "Cannot open file: /no/\ufffd"),
        (lambda: _zentrik.resolve_l2ns_config(config),
         RuntimeError, "Unsupported search strategy: \ufffd"),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as info:
            call()
        assert info.value.args == (message,)
