"""Whole CNP runs pinned to recorded results.

Each case runs the local search or the population search end to end on a small
instance and compares what comes out (objectives in clear, removal sets,
population members and events by digest) with values recorded from an earlier
build. Any change to a selection, a tie-break, the number of engine outputs an
operation consumes or the order of components shows up here, so work that is
meant to change only speed must leave every pin as it is.

    python tests/python/test_cnp_pinned_runs.py   # prints the current values
"""

import hashlib
import pathlib
import random

import pytest

import _zentrik as z

DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "pa_n250_m2.txt"


def _random_data(n, m, seed):
    rnd = random.Random(seed)
    data = z.ProblemData(n)
    for v in range(n):
        data.add_node(v)
    for _ in range(m):
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u != v:
            data.add_edge(u, v)
    return data


def _grid_data(rows, cols):
    data = z.ProblemData(rows * cols)
    for v in range(rows * cols):
        data.add_node(v)
    for r in range(rows):
        for c in range(cols):
            v = r * cols + c
            if c + 1 < cols:
                data.add_edge(v, v + 1)
            if r + 1 < rows:
                data.add_edge(v, v + cols)
    return data


# name -> (builder, budget). The sparse graph is mostly trees (many cut
# vertices, several components), the dense one has a giant component with few
# cut vertices, the grid has many equal scores (ties).
INSTANCES = {
    "pa250": (lambda: z.ProblemData.read_from_adjacency_list_file(str(DATA)), 25),
    "sparse400": (lambda: _random_data(400, 440, 7), 40),
    "dense300": (lambda: _random_data(300, 750, 11), 45),
    "grid15": (lambda: _grid_data(15, 15), 20),
}


def _digest(value):
    return hashlib.sha256(repr(value).encode()).hexdigest()[:16]


def _l2ns_config(adaptive):
    config = z.L2NSConfig()
    if adaptive:
        config.randomize_destroy_size = False
        config.adaptive_min_destroy_size = 1
        config.adaptive_max_destroy_size = 7
        config.adaptive_growth_interval = 40
        config.adaptive_max_idle_iterations = 300
    return config


def l2ns_observation(name, seed, adaptive):
    """Two searches in a row on one random full-budget copy: the second starts
    from the state and engine the first left behind."""
    build, budget = INSTANCES[name]
    original = build().create_original_graph(budget, seed)
    graph = original.get_random_full_budget_graph(seed)
    config = _l2ns_config(adaptive)
    first = z.run_l2ns(graph, seed, config)
    second = z.run_l2ns(graph, seed + 1000, config)
    sets = [sorted(first.solution), sorted(second.solution), sorted(graph.get_removed_nodes())]
    return [first.obj_value, second.obj_value, graph.get_objective_value(), _digest(sets)]


def population_observation(name, seed, generations):
    build, budget = INSTANCES[name]
    original = build().create_original_graph(budget, 0)
    config = z.SolverConfig()
    config.seed = seed
    config.population_size = 6
    config.thread_count = 4
    config.interaction_period = 2
    config.stagnation_threshold = 1
    config.l2ns.allowable_idle_iterations = 600
    auxiliary = max(1, budget * 4 // 5)
    population = z.DualPopulation(original, budget, auxiliary, config)
    init_set, init_obj = population.initialize()
    for _ in range(generations):
        population.advance_one_generation()
    best_set, best_obj = population.get_best_solution()
    members = [(sorted(s), o) for s, o in population.get_main_population()]
    events = [(e.iteration, e.best_objective, e.population_size)
              for e in population.drain_iteration_events()]
    hpc = [(e.iteration, e.report.hpc_triggered, e.report.candidate_obj_value,
            e.report.improved_main_best) for e in population.drain_hpc_events()]
    return [init_obj, best_obj, [o for _, o in members],
            _digest([sorted(init_set), sorted(best_set), members, events, hpc])]


L2NS_CASES = [
    ("pa250", 1, False), ("pa250", 2, True), ("sparse400", 3, False), ("sparse400", 4, True),
    ("dense300", 5, False), ("dense300", 6, True), ("grid15", 7, False), ("grid15", 8, True),
]
POPULATION_CASES = [("pa250", 21, 6), ("sparse400", 22, 6), ("dense300", 23, 4), ("grid15", 24, 6)]

L2NS_PINS = {
    ('pa250', 1, False): [5117, 5117, 6002, '2b2b2651fbd91033'],
    ('pa250', 2, True): [5117, 5117, 6472, '8537f15104a76113'],
    ('sparse400', 3, False): [1228, 1212, 1407, '60f33826b85b4aa7'],
    ('sparse400', 4, True): [1199, 1214, 1214, '60d7a7516d80fbda'],
    ('dense300', 5, False): [21251, 21459, 23908, 'a40c65763a4e2ada'],
    ('dense300', 6, True): [22378, 22613, 22613, 'ef0bcf294f208de5'],
    ('grid15', 7, False): [7199, 7894, 9546, '8911afe614847e3c'],
    ('grid15', 8, True): [7035, 7604, 10543, '3a1fc541767ae03e'],
}
POPULATION_PINS = {
    ('pa250', 21, 6): [5117, 5117, [6189, 5117, 5558, 5483, 5482, 5519], '912292eb7c551802'],
    ('sparse400', 22, 6): [1221, 1199, [1247, 1221, 1208, 1260, 1217, 1199], '7f7faa0bfe830e17'],
    ('dense300', 23, 4): [21375, 20348, [21375, 20348, 20361, 21364, 20585, 21189], 'fa3c15f12de0c1a3'],
    ('grid15', 24, 6): [7191, 7054, [7191, 7547, 7254, 7054, 8160, 7292], 'afb144d73e6eb021'],
}


@pytest.mark.parametrize("name,seed,adaptive", L2NS_CASES)
def test_local_search_repeats_the_recorded_run(name, seed, adaptive):
    assert l2ns_observation(name, seed, adaptive) == L2NS_PINS[(name, seed, adaptive)]


@pytest.mark.parametrize("cap", [1, 2, 0])
@pytest.mark.parametrize("name,seed,generations", POPULATION_CASES)
def test_population_repeats_the_recorded_run_under_any_thread_cap(name, seed, generations, cap):
    z.set_max_threads(cap)
    assert population_observation(name, seed, generations) == \
        POPULATION_PINS[(name, seed, generations)]


if __name__ == "__main__":
    print("L2NS_PINS = {")
    for case in L2NS_CASES:
        print(f"    {case!r}: {l2ns_observation(*case)!r},")
    print("}\nPOPULATION_PINS = {")
    for case in POPULATION_CASES:
        print(f"    {case!r}: {population_observation(*case)!r},")
    print("}")
