import gc
import weakref

import pytest

import _zentrik as z

L2NS_DEFAULTS = [
    ("allowable_idle_iterations", 1000),
    ("min_destroy_size", 1),
    ("max_destroy_size", 50),
    ("idle_iteration_cap", 500),
    ("idle_iteration_floor", 1),
    ("impact_selection_rate", 0.3),
    ("randomize_destroy_size", True),
    ("adaptive_max_idle_iterations", 500),
    ("adaptive_min_destroy_size", 2),
    ("adaptive_max_destroy_size", 10),
    ("adaptive_growth_interval", 100),
]

# Attributes of each class in registration order, with their defaults.
RECORDS = {
    "SolverConfig": [
        ("population_size", 10),
        ("thread_count", 2),
        ("stagnation_threshold", 500),
        ("interaction_period", 20),
        ("seed", 0),
        ("relaxation_coefficient", 0.05),
        ("backbone_rate", 0.9),
        ("display_interval", 60.0),
        ("max_runtime", 0.0),
        ("search", "L2NS"),
        ("l2ns", None),
    ],
    "L2NSConfig": L2NS_DEFAULTS,
    "IterationEvent": [
        ("iteration", 0),
        ("elapsed", 0.0),
        ("best_objective", 2147483647),
        ("population_size", 0),
    ],
    "HPCReport": [
        ("hpc_triggered", False),
        ("candidate_obj_value", -1),
        ("improved_main_best", False),
    ],
    "HPCEvent": [("iteration", 0), ("report", None)],
    "LocalSearchResult": [("solution", set()), ("obj_value", 2147483647)],
}


@pytest.mark.parametrize("name", list(RECORDS))
def test_defaults_and_attribute_order(name):
    """Each record's attributes are registered in order and read their defaults."""
    cls = getattr(z, name)
    props = [k for k, v in vars(cls).items() if isinstance(v, property)]
    assert props == [attr for attr, _ in RECORDS[name]]
    obj = cls()
    for attr, default in RECORDS[name]:
        if default is not None:
            value = getattr(obj, attr)
            assert value == default and type(value) is type(default), attr


def test_record_classes_follow_module_order():
    """The six record classes are module attributes in registration order."""
    names = [n for n in vars(z) if n in RECORDS]
    assert names == list(RECORDS)


def test_nested_defaults_and_hidden_resolved_block():
    """Nested blocks read their defaults; resolved_l2ns is not exposed."""
    config = z.SolverConfig()
    for attr, default in L2NS_DEFAULTS:
        assert getattr(config.l2ns, attr) == default
    assert z.HPCEvent().report.hpc_triggered is False
    assert z.HPCEvent().report.candidate_obj_value == -1
    assert not hasattr(config, "resolved_l2ns")


def test_l2ns_is_a_reference_that_keeps_its_owner_alive():
    """Writing through config.l2ns changes the config, which outlives its last name."""
    config = z.SolverConfig()
    owner = weakref.ref(config)
    block = config.l2ns
    block.min_destroy_size = 3
    assert config.l2ns.min_destroy_size == 3
    del config
    gc.collect()
    assert owner() is not None
    block.max_destroy_size = 7
    assert owner().l2ns.max_destroy_size == 7
    del block
    gc.collect()
    assert owner() is None


def test_report_is_a_reference_that_keeps_its_owner_alive():
    """HPCEvent.report refers into its event and keeps it alive."""
    event = z.HPCEvent()
    owner = weakref.ref(event)
    report = event.report
    report.candidate_obj_value = 42
    assert event.report.candidate_obj_value == 42
    del event
    gc.collect()
    assert owner() is not None and report.candidate_obj_value == 42


@pytest.mark.parametrize(
    "owner_cls, attr, value_cls, field",
    [
        (z.SolverConfig, "l2ns", z.L2NSConfig, "max_destroy_size"),  # settings block
        (z.HPCEvent, "report", z.HPCReport, "candidate_obj_value"),  # event report
    ],
)
def test_assigning_a_record_copies_it(owner_cls, attr, value_cls, field):
    """Assigning a record copies it; later changes to the source do not reach the owner."""
    owner = owner_cls()
    value = value_cls()
    setattr(value, field, 17)
    setattr(owner, attr, value)
    setattr(value, field, 99)
    assert getattr(getattr(owner, attr), field) == 17
    for bad in (None, object(), 3):
        with pytest.raises(TypeError):
            setattr(owner, attr, bad)
    assert getattr(getattr(owner, attr), field) == 17


def test_solution_is_a_fresh_read_only_set():
    """solution returns a new set on each read and has no setter."""
    result = z.LocalSearchResult()
    first = result.solution
    first.add(5)
    assert result.solution == set()
    assert result.solution is not result.solution
    with pytest.raises(AttributeError):
        result.solution = {1}


@pytest.mark.parametrize(
    "cls, attr, value, expected",
    [
        (z.SolverConfig, "population_size", 2**31, TypeError),  # beyond 32 bits
        (z.SolverConfig, "population_size", -(2**31) - 1, TypeError),  # below 32 bits
        (z.SolverConfig, "population_size", 3.0, TypeError),  # float refused for int
        (z.SolverConfig, "seed", "1", TypeError),  # str refused for int
        (z.SolverConfig, "seed", None, TypeError),  # None refused for int
        (z.SolverConfig, "seed", True, 1),  # bool is an int
        (z.SolverConfig, "seed", -(2**31), -(2**31)),  # lowest int
        (z.SolverConfig, "max_runtime", 5, 5.0),  # int widened to float
        (z.SolverConfig, "max_runtime", "5", TypeError),  # str refused for float
        (z.SolverConfig, "max_runtime", None, TypeError),  # None refused for float
        (z.L2NSConfig, "randomize_destroy_size", None, False),  # None is false
        (z.L2NSConfig, "randomize_destroy_size", 0, False),  # number by truth value
        (z.L2NSConfig, "randomize_destroy_size", 2.5, True),  # float by truth value
        (z.L2NSConfig, "randomize_destroy_size", "yes", TypeError),  # str refused for bool
        (z.L2NSConfig, "impact_selection_rate", 1, 1.0),  # int widened to float
        (z.SolverConfig, "search", b"L2NS-ADAPT", "L2NS-ADAPT"),  # bytes stored as is
        (z.SolverConfig, "search", bytearray(b"L2NS3"), "L2NS3"),  # bytearray too
        (z.SolverConfig, "search", 3, TypeError),  # int refused for str
        (z.LocalSearchResult, "obj_value", 2**40, 2**40),  # objectives are 64-bit
        (z.LocalSearchResult, "obj_value", 2**63, TypeError),  # beyond 64 bits
        (z.IterationEvent, "best_objective", 2**40, 2**40),  # objectives are 64-bit
    ],
)
def test_attribute_conversions(cls, attr, value, expected):
    """Attribute writes convert by the binding rules or raise TypeError, record unchanged."""
    obj = cls()
    before = getattr(obj, attr)
    if isinstance(expected, type) and issubclass(expected, Exception):
        with pytest.raises(expected):
            setattr(obj, attr, value)
        assert getattr(obj, attr) == before
    else:
        setattr(obj, attr, value)
        got = getattr(obj, attr)
        assert got == expected and type(got) is type(expected)


def test_search_holding_invalid_utf8_fails_on_read():
    """Bytes that are not UTF-8 are stored, and reading them raises UnicodeDecodeError."""
    config = z.SolverConfig()
    config.search = b"L2NS\xff"
    with pytest.raises(UnicodeDecodeError):
        _ = config.search
    config.search = "L2NS"
    assert config.search == "L2NS"


@pytest.mark.parametrize("name", list(RECORDS))
def test_constructor_takes_no_arguments_and_no_new_attributes(name):
    """Constructors take no arguments; unknown attributes cannot be added."""
    cls = getattr(z, name)
    with pytest.raises(TypeError):
        cls(1)
    with pytest.raises(AttributeError):
        cls().no_such_attribute = 1
