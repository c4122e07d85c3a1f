"""Whole DCNP runs pinned to their recorded outcomes.

The selections and the parallel loop may do their work in any way, but every
result must stay the same bit for bit under any thread cap: the removal set
and objective of each local search, and the members, objectives and events of
each population run. The values below were recorded once; a change to any of
them is a change of behaviour.
"""

import pathlib

import networkx as nx
import pytest

import _zentrik as z

from helpers import make_data, random_instance, solver_config

BUNDLED = pathlib.Path(__file__).resolve().parents[2] / "data" / "pa_n250_m2.txt"
CAPS = [1, 2, 0]  # 0 = no cap: every processor


def karate():
    graph = nx.karate_club_graph()
    return make_data(graph.number_of_nodes(), graph.edges())


def bundled():
    return z.ProblemData.read_from_adjacency_list_file(str(BUNDLED))


def l2ns_config(**fields):
    config = z.L2NSConfig()
    for name, value in fields.items():
        setattr(config, name, value)
    return config


# name -> (instance, budget, distance, start seed, search seed, L2NSConfig fields)
L2NS_CASES = {
    "bundled-L3": (bundled, 20, 3, 7, 11, {}),
    "karate-L2": (karate, 5, 2, 3, 4, {}),
    "sparse-L4": (lambda: random_instance(90, 120, 21)[0], 8, 4, 5, 6,
                  {"impact_selection_rate": 0.5}),
    "dense-L2-adaptive": (lambda: random_instance(60, 300, 22)[0], 10, 2, 1, 2,
                          {"randomize_destroy_size": False, "adaptive_max_idle_iterations": 60}),
    "medium-L1": (lambda: random_instance(120, 240, 23)[0], 12, 1, 8, 9,
                  {"impact_selection_rate": 0.9, "max_destroy_size": 8}),
    "medium-L3-isolated": (lambda: random_instance(100, 160, 24)[0], 6, 3, 2, 3,
                           {"impact_selection_rate": 0.7, "max_destroy_size": 10}),
}


def run_l2ns_case(name):
    make, budget, distance, start_seed, seed, fields = L2NS_CASES[name]
    graph = make().create_original_dcnp_graph(budget, distance, 1)
    start = graph.get_random_full_budget_graph(start_seed)
    result = z.run_dcnp_l2ns(start, seed, l2ns_config(**fields))
    return sorted(result.solution), result.obj_value, start.get_objective_value()


def population_config(**fields):
    l2ns = dict(allowable_idle_iterations=30, max_destroy_size=4, idle_iteration_cap=2,
                adaptive_max_idle_iterations=2)
    return solver_config(l2ns, **{"population_size": 4, "thread_count": 3, "interaction_period": 2,
                                  "stagnation_threshold": 3, "seed": 17, **fields})


# name -> (instance, distance, main budget, auxiliary budget, generations, SolverConfig fields)
POPULATION_CASES = {
    "random-L3": (lambda: random_instance(70, 110, 31)[0], 3, 6, 5, 6, {}),
    "karate-L3": (karate, 3, 8, 7, 6, {"seed": 3, "search": "L2NS-ADAPT",
                                       "population_size": 3}),
    "dense-L2": (lambda: random_instance(50, 200, 32)[0], 2, 7, 6, 5,
                 {"seed": 9, "search": "L2NS3", "backbone_rate": 0.6}),
}


def run_population_case(name):
    make, distance, main, aux, generations, fields = POPULATION_CASES[name]
    graph = make().create_original_dcnp_graph(main, distance, 1)
    population = z.DCNPDualPopulation(graph, main, aux, population_config(**fields))
    initial = population.initialize()
    for _ in range(generations):
        population.advance_one_generation()
    best = population.get_best_solution()
    return {
        "initial": (sorted(initial[0]), initial[1]),
        "best": (sorted(best[0]), best[1]),
        "members": [(sorted(s), o) for s, o in population.get_main_population()],
        "events": [(e.iteration, e.best_objective, e.population_size)
                   for e in population.drain_iteration_events()],
        "hpc": [(e.iteration, e.report.hpc_triggered, e.report.candidate_obj_value,
                 e.report.improved_main_best) for e in population.drain_hpc_events()],
    }


# name -> (sorted removal set, objective, objective the graph is left with)
PINNED_L2NS = {'bundled-L3': ([1, 2, 4, 5, 6, 7, 8, 9, 11, 13, 14, 16, 20, 24, 25, 28, 41, 55, 82, 109], 1178,
                1178),
 'dense-L2-adaptive': ([3, 7, 8, 17, 21, 25, 33, 44, 49, 58], 705, 705),
 'karate-L2': ([0, 1, 2, 32, 33], 35, 35),
 'medium-L1': ([5, 35, 37, 53, 54, 68, 71, 75, 79, 84, 95, 104], 150, 150),
 'medium-L3-isolated': ([10, 19, 29, 39, 95, 97], 877, 877),
 'sparse-L4': ([8, 18, 20, 23, 31, 49, 62, 74], 392, 402)}

PINNED_POPULATIONS = {'random-L3': {'initial': ([14, 17, 24, 26, 31, 51], 408),
               'best': ([14, 17, 24, 26, 39, 51], 390),
               'members': [([14, 15, 24, 26, 29, 39], 409), ([14, 17, 24, 26, 31, 51], 408),
                           ([17, 24, 26, 39, 47, 51], 392), ([14, 17, 24, 26, 39, 51], 390)],
               'events': [(1, 392, 4), (2, 390, 4), (3, 390, 4), (4, 390, 4), (5, 390, 4),
                          (6, 390, 4)],
               'hpc': [(2, True, 390, False), (4, True, 392, False), (6, True, 390, False)]},
 'karate-L3': {'initial': ([0, 1, 2, 7, 23, 31, 32, 33], 18),
               'best': ([0, 1, 2, 3, 23, 31, 32, 33], 15),
               'members': [([0, 1, 2, 7, 23, 31, 32, 33], 18), ([0, 1, 2, 3, 23, 31, 32, 33], 15),
                           ([0, 1, 2, 3, 23, 24, 32, 33], 15)],
               'events': [(1, 15, 3), (2, 15, 3), (3, 15, 3), (4, 15, 3), (5, 15, 3), (6, 15, 3)],
               'hpc': [(2, True, 15, False), (4, True, 15, False), (6, True, 15, False)]},
 'dense-L2': {'initial': ([1, 3, 5, 10, 18, 23, 43], 436),
              'best': ([1, 3, 5, 10, 18, 23, 43], 436),
              'members': [([1, 8, 19, 43, 44, 46, 49], 458), ([1, 3, 5, 10, 18, 23, 43], 436),
                          ([1, 3, 5, 18, 23, 43, 49], 443), ([1, 3, 5, 18, 23, 46, 49], 447)],
              'events': [(1, 436, 4), (2, 436, 4), (3, 436, 4), (4, 436, 4), (5, 436, 4)],
              'hpc': [(2, True, 436, False), (4, True, 436, False)]}}


@pytest.mark.parametrize("cap", CAPS)
@pytest.mark.parametrize("name", list(L2NS_CASES))
def test_dcnp_local_search_runs_are_pinned(name, cap):
    """Removal set, objective and final graph objective of each local search."""
    z.set_max_threads(cap)
    assert run_l2ns_case(name) == PINNED_L2NS[name]


@pytest.mark.parametrize("cap", CAPS)
@pytest.mark.parametrize("name", list(POPULATION_CASES))
def test_dcnp_population_runs_are_pinned(name, cap):
    """Members, best solution and every generation's events of each population run."""
    z.set_max_threads(cap)
    assert run_population_case(name) == PINNED_POPULATIONS[name]
