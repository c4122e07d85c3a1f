
import pytest

import _zentrik as z

import helpers
from helpers import cnp_pairs, random_instance, ticks_inside

UNSUPPORTED = "Unsupported search strategy: "


@pytest.mark.parametrize(
    "search, outcome",
    [
        ("L2NS", "randomized"),  # default strategy
        ("L2NS-ADAPT", "adaptive"),  # adaptive sizes from the block
        ("L2NS8", 8),  # fixed size
        ("L2NS 7", 7),  # leading blank skipped by the number reader
        ("L2NS5x", 5),  # trailing characters ignored
        ("L2NS0", (RuntimeError, "L2NS fixed batch size must be positive")),  # zero size
        ("L2NS-3", (RuntimeError, "L2NS fixed batch size must be positive")),  # negative size
        ("L2NS-ADAPTIVE", (ValueError, "stoi")),  # no digits
        ("L2NS-ADAPTx", (ValueError, "stoi")),  # adaptive name with more characters
        ("L2NSx", (ValueError, "stoi")),  # no digits
        ("L2NS99999999999", (IndexError, "stoi")),  # beyond the int range
        ("l2ns", (RuntimeError, UNSUPPORTED + "l2ns")),  # case-sensitive
        ("NS", (RuntimeError, UNSUPPORTED + "NS")),  # too short
        ("", (RuntimeError, UNSUPPORTED)),  # empty name
    ],
)
def test_resolve_l2ns_config(search, outcome):
    """Each strategy name resolves to its settings or raises its error; the config is unchanged."""
    config = z.SolverConfig()
    config.search = search
    config.l2ns.randomize_destroy_size = outcome != "randomized"
    config.l2ns.min_destroy_size = 4
    if isinstance(outcome, tuple):
        error, message = outcome
        with pytest.raises(error) as info:
            z.resolve_l2ns_config(config)
        assert str(info.value) == message
    else:
        resolved = z.resolve_l2ns_config(config=config)
        assert isinstance(resolved, z.L2NSConfig)
        assert resolved.randomize_destroy_size is (outcome == "randomized")
        assert resolved.min_destroy_size == 4
        size = outcome if isinstance(outcome, int) else None
        assert resolved.adaptive_min_destroy_size == (size or 2)
        assert resolved.adaptive_max_destroy_size == (size or 10)
    assert config.search == search
    assert config.l2ns.randomize_destroy_size is (outcome != "randomized")
    assert config.l2ns.adaptive_min_destroy_size == 2


def test_resolve_returns_an_independent_record():
    """The resolved record owns its values: changing it leaves the config alone."""
    config = z.SolverConfig()
    resolved = z.resolve_l2ns_config(config)
    resolved.max_destroy_size = 3
    assert config.l2ns.max_destroy_size == 50
    with pytest.raises(TypeError):
        z.resolve_l2ns_config(z.L2NSConfig())


# ---------------------------------------------------------------------------
# run_l2ns and run_dcnp_l2ns
# ---------------------------------------------------------------------------

DISTANCE = 2


def dcnp_pairs(graph, removed):
    """Pairs of live nodes within DISTANCE hops, counted by networkx."""
    return helpers.dcnp_pairs(graph, removed, DISTANCE)


KINDS = {
    "cnp": (lambda d, budget, seed: d.create_original_graph(budget, seed), z.run_l2ns, cnp_pairs),
    "dcnp": (
        lambda d, budget, seed: d.create_original_dcnp_graph(budget, DISTANCE, seed),
        z.run_dcnp_l2ns,
        dcnp_pairs,
    ),
}


def adaptive(lo, hi, idle, interval=3):
    config = z.L2NSConfig()
    config.randomize_destroy_size = False
    config.adaptive_min_destroy_size = lo
    config.adaptive_max_destroy_size = hi
    config.adaptive_max_idle_iterations = idle
    config.adaptive_growth_interval = interval
    return config


def graph_state(graph):
    """Removed set, objective and, for DCNP, the next draws of the graph's engine (on a clone)."""
    probe = graph.clone()
    draws = None
    if isinstance(probe, z.DCNP_Graph):
        draws = [probe.random_select_node_to_remove() for _ in range(3)]
    return graph.get_removed_nodes(), graph.get_objective_value(), draws


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize(
    "config",
    [
        z.L2NSConfig(),  # defaults: randomized sizes 1..50
        adaptive(1, 5, 30),  # adaptive growth
        adaptive(3, 3, 20),  # fixed size, as resolved from "L2NS3"
    ],
)
def test_search_improves_and_reports_a_true_objective(kind, config):
    """The result is never worse than the start, keeps its size and matches a networkx count."""
    make, run, count = KINDS[kind]
    data, graph = random_instance(80, 120, 4)
    original = make(data, 10, 1)
    start = original.get_random_full_budget_graph(seed=2)
    start_objective = start.get_objective_value()
    assert start_objective == count(graph, start.get_removed_nodes())

    result = run(graph=start, seed=7, config=config)
    assert isinstance(result, z.LocalSearchResult)
    assert result.obj_value <= start_objective
    assert len(result.solution) == 10
    assert result.obj_value == count(graph, result.solution)
    # The graph keeps the last iteration's state; applying the result restores the best.
    assert start.get_objective_value() == count(graph, start.get_removed_nodes())
    start.update_graph_by_removed_nodes(result.solution)
    assert start.get_objective_value() == result.obj_value


@pytest.mark.parametrize("kind", list(KINDS))
def test_same_inputs_give_the_same_run_under_any_thread_cap(kind):
    """Clones searched with the same seed and settings end equal, whatever the thread cap."""
    make, run, _ = KINDS[kind]
    data, _ = random_instance(300, 500, 8)
    start = make(data, 30, 5).get_random_full_budget_graph(1)
    outcomes = []
    for cap in (1, 0, 1, 0):  # one worker, every processor, and again
        z.set_max_threads(cap)
        for seed, config in ((13, adaptive(2, 6, 25)), (-3, z.L2NSConfig())):
            graph = start.clone()
            result = run(graph, seed, config)
            outcomes.append((result.solution, result.obj_value, graph_state(graph)))
    assert outcomes[0][1] < start.get_objective_value()
    assert outcomes[0::2] == [outcomes[0]] * (len(outcomes) // 2)
    assert outcomes[1::2] == [outcomes[1]] * (len(outcomes) // 2)


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_single_live_node_allows_no_move(kind):
    """With at most one live node the start set and objective come back unchanged."""
    make, run, _ = KINDS[kind]
    single = z.ProblemData(1)
    single.add_node(0)
    graph = make(single, 0, 1)
    before = graph_state(graph)
    result = run(graph, 1, z.L2NSConfig())
    assert (result.solution, result.obj_value) == (set(), 0)
    assert graph_state(graph) == before


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize(
    "settings, message",
    [
        ({"min_destroy_size": 5, "max_destroy_size": 4}, "max must be positive"),  # empty range
        ({"min_destroy_size": 0, "max_destroy_size": 0}, "min_destroy_size"),  # size 0
        (
            {"min_destroy_size": -1, "max_destroy_size": -1, "allowable_idle_iterations": -(2**31)},
            "allowable_idle_iterations",
        ),  # INT_MIN / -1
        (
            {"randomize_destroy_size": False, "adaptive_growth_interval": 0},
            "adaptive_growth_interval",
        ),  # growth step 0
    ],
)
def test_unusable_settings_raise_value_error_before_any_move(kind, settings, message):
    """Settings that cannot be run raise ValueError and leave the graph as it was."""
    make, run, _ = KINDS[kind]
    data, _ = random_instance(40, 60, 2)
    graph = make(data, 5, 1).get_random_full_budget_graph(3)
    before = graph_state(graph)
    config = z.L2NSConfig()
    for name, value in settings.items():
        setattr(config, name, value)
    with pytest.raises(ValueError, match=message):
        run(graph, 1, config)
    assert graph_state(graph) == before


def test_arguments_are_checked_before_the_search():
    """Wrong graph kinds, None, out-of-range seeds and wrong config types raise TypeError."""
    data, _ = random_instance(10, 12, 1)
    cnp = data.create_original_graph(2, 1)
    dcnp = data.create_original_dcnp_graph(2, 1, 1)
    config = z.L2NSConfig()
    bad_calls = [
        (z.run_l2ns, (dcnp, 1, config)),  # DCNP graph to the CNP search
        (z.run_dcnp_l2ns, (cnp, 1, config)),  # CNP graph to the DCNP search
        (z.run_l2ns, (None, 1, config)),  # no graph
        (z.run_l2ns, (cnp, 2**31, config)),  # seed beyond 32 bits
        (z.run_l2ns, (cnp, 1.0, config)),  # float seed
        (z.run_l2ns, (cnp, 1, z.SolverConfig())),  # wrong settings record
        (z.run_dcnp_l2ns, (dcnp, 1, None)),  # no settings
    ]
    for function, args in bad_calls:
        with pytest.raises(TypeError):
            function(*args)
    start_objective = cnp.get_objective_value()
    result = z.run_l2ns(graph=cnp, seed=-(2**31), config=config)  # lowest seed, by keyword
    assert result.obj_value <= start_objective


# Each search on a graph large enough to run for many milliseconds on one thread.
GIL_PROBES = {
    "run_l2ns": (z.run_l2ns, lambda d: d.create_original_graph(300, 1), 3000, adaptive(5, 5, 300)),
    "run_dcnp_l2ns": (z.run_dcnp_l2ns, lambda d: d.create_original_dcnp_graph(150, 3, 1), 1500,
                      adaptive(5, 5, 400)),
}


@pytest.mark.parametrize("name", list(GIL_PROBES))
def test_search_releases_the_gil(name):
    """A Python thread keeps running while a local search works on a large graph."""
    run, graph_of, n, config = GIL_PROBES[name]
    data, _ = random_instance(n, n * 4 // 3, 1)
    graph = graph_of(data).get_random_full_budget_graph(3)
    z.set_max_threads(1)
    # the other thread's ticks while the graph is refused as in use by the search
    assert ticks_inside(lambda: run(graph, 1, config), graph.get_objective_value) >= 3
