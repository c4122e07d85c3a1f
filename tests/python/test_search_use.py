"""Calls from a second Python thread while a search runs on the same object with
the interpreter lock released: a call that would race with it raises
RuntimeError, a read that cannot race goes ahead, and searches on different
objects still run at the same time. Each race runs in a child interpreter, so
that a crash fails its own test and not the whole run."""

import pathlib
import subprocess
import sys
import textwrap

import pytest

HERE = pathlib.Path(__file__).resolve().parent

# Shared set-up of the child scripts: a CNP and a DCNP start graph, settings
# for searches of many milliseconds, populations, and the probes of helpers.py.
PRELUDE = """
import _zentrik as z
from helpers import calls_during, overlapping, random_instance, solver_config

def settings(idle=200):
    config = z.L2NSConfig()
    config.randomize_destroy_size = False
    config.adaptive_min_destroy_size, config.adaptive_max_destroy_size = 2, 10
    config.adaptive_growth_interval = 20
    config.adaptive_max_idle_iterations = idle
    return config

def cnp_start(seed=1):
    data, _ = random_instance(2000, 2600, seed)
    return data.create_original_graph(200, 1).get_random_full_budget_graph(3)

def dcnp_start(seed=1):
    data, _ = random_instance(800, 1100, seed)
    return data.create_original_dcnp_graph(60, 2, 1).get_random_full_budget_graph(3)

def population(cls, graph, budget):
    config = solver_config(dict(allowable_idle_iterations=200, idle_iteration_cap=200),
                           population_size=6, thread_count=2, seed=5)
    return cls(graph, budget, budget - 5, config)

def cnp_population(graph=None):
    graph = graph or random_instance(1500, 2000, 1)[0].create_original_graph(150, 0)
    return population(z.DualPopulation, graph, 150), graph

def dcnp_population(graph=None):
    graph = graph or random_instance(1200, 1600, 1)[0].create_original_dcnp_graph(60, 2, 0)
    return population(z.DCNPDualPopulation, graph, 60), graph

def same(a, b):
    return (a.solution, a.obj_value) == (b.solution, b.obj_value)
"""


def run_child(body):
    """Runs the prelude and `body` in a fresh interpreter; fails the test with its
    output when it does not exit with 0 (a failed assert or a crash)."""
    script = PRELUDE + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", script], cwd=HERE, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"


def test_cutting_a_graph_during_its_local_search_is_refused():
    """The reported crash: cutting the graph in a loop while run_l2ns works on it."""
    run_child("""
        import threading
        graph = cnp_start()
        done = threading.Event()
        def search():
            try:
                z.run_l2ns(graph, 1, settings())
            finally:
                done.set()
        worker = threading.Thread(target=search)
        worker.start()
        refusals = 0
        while not done.is_set():
            try:
                graph.get_reduced_graph_by_removed_nodes(set())
            except RuntimeError as error:
                assert str(error) == "CNP_Graph is in use by a running search", error
                refusals += 1
        worker.join()
        assert refusals > 0
    """)


# Probes on the graph of a running local search, each with the outcome it must
# have: every call on the graph is refused; the search ends as it does alone.
LOCAL_SEARCH_RACES = """
cases = {
    "cut": (lambda: graph.get_reduced_graph_by_removed_nodes({0}), IN_USE),
    "remove": (lambda: graph.remove_node(0), IN_USE),
    "add": (lambda: graph.add_node(next(iter(removed))), IN_USE),
    "read": (lambda: graph.get_removed_nodes(), IN_USE),
    "copy": (lambda: graph.clone(), IN_USE),
    "second search": (lambda: RUN(graph, 2, settings(1)), IN_USE),
    # a plain attribute: the search works on a copy of the settings
    "settings": (lambda: setattr(config, "adaptive_growth_interval", 0), "ok"),
}
if KIND == "dcnp":
    cases["selection"] = (lambda: graph.find_best_node_to_remove(), IN_USE)
    cases["tree"] = (lambda: graph.build_tree(), IN_USE)
else:
    cases["greedy fill"] = (lambda: graph.remove_best_nodes_from_set({0, 1}), IN_USE)
for name, (probe, expected) in cases.items():
    graph = START()
    removed = graph.get_removed_nodes()
    alone = RUN(graph.clone(), 1, settings())
    config = settings()
    result, outcomes = calls_during(lambda: RUN(graph, 1, config), graph.get_objective_value,
                                    probe)
    assert set(outcomes) == {expected}, (name, outcomes)
    assert same(result, alone), name
"""


@pytest.mark.parametrize("kind", ["cnp", "dcnp"])
def test_calls_on_the_graph_of_a_local_search(kind):
    """A call on a graph that a local search is changing is refused; the search is unaffected."""
    run, graph_class = {"cnp": ("z.run_l2ns", "CNP_Graph"),
                        "dcnp": ("z.run_dcnp_l2ns", "DCNP_Graph")}[kind]
    run_child(textwrap.dedent(f"""
        KIND, RUN, START = "{kind}", {run}, {kind}_start
        IN_USE = "{graph_class} is in use by a running search"
    """) + LOCAL_SEARCH_RACES)


# Probes while a population fills itself or breeds a generation, with their
# outcomes: its own methods and every change of its original graph are
# refused; reading and copying the graph go ahead. The population ends as it
# does alone and the graph is unchanged.
POPULATION_RACES = """
cases = {
    "best": (lambda: pop.get_best_solution(), OWN),
    "members": (lambda: pop.get_main_population(), OWN),
    "size": (lambda: pop.get_main_population_size(), OWN),
    "drain": (lambda: pop.drain_hpc_events(), OWN),
    "second call": (lambda: pop.advance_one_generation(), OWN),
    "graph change": (lambda: graph.update_graph_by_removed_nodes({0}), GRAPH),
    "graph age": (lambda: graph.set_node_age(0, 7), GRAPH),
    "local search on the graph": (lambda: RUN(graph, 1, settings(1)), GRAPH),
    "graph read": (lambda: (graph.get_objective_value(), graph.get_removed_nodes()), "ok"),
    # a copy starts idle, so it can be changed while its source is in use
    "graph copy": (lambda: graph.get_random_full_budget_graph(seed=2).remove_node(1), "ok"),
}

def prepared():
    pop, graph = MAKE()
    if CALL == "advance_one_generation":
        pop.initialize()
    return pop, graph

alone, _ = prepared()
getattr(alone, CALL)()
for name, (probe, expected) in cases.items():
    pop, graph = prepared()
    before = graph.get_removed_nodes(), graph.get_objective_value()
    _, outcomes = calls_during(getattr(pop, CALL), pop.get_main_generation_count, probe)
    assert set(outcomes) == {expected}, (name, outcomes)
    assert (graph.get_removed_nodes(), graph.get_objective_value()) == before, name
    assert pop.get_main_population() == alone.get_main_population(), name
    assert pop.get_main_generation_count() == alone.get_main_generation_count(), name
"""


@pytest.mark.parametrize("kind", ["cnp", "dcnp"])
@pytest.mark.parametrize("call", ["initialize", "advance_one_generation"])
def test_calls_during_a_population_call(call, kind):
    """While a population works, its own calls and changes of its graph are refused."""
    run, name, graph_class = {"cnp": ("z.run_l2ns", "DualPopulation", "CNP_Graph"),
                              "dcnp": ("z.run_dcnp_l2ns", "DCNPDualPopulation", "DCNP_Graph")}[kind]
    run_child(textwrap.dedent(f"""
        CALL, RUN, MAKE = "{call}", {run}, {kind}_population
        OWN = "{name} is in use by a running search"
        GRAPH = "{graph_class} is in use by a running search"
    """) + POPULATION_RACES)


def test_searches_on_different_objects_run_at_the_same_time():
    """Two local searches on two graphs, and two populations on one graph, overlap."""
    run_child("""
        first, second = cnp_start(1), cnp_start(2)
        results = {}
        def search(name, graph):
            return lambda: results.setdefault(name, z.run_l2ns(graph, 1, settings(400)))
        assert overlapping([search("first", first), search("second", second)],
                           [first.get_objective_value, second.get_objective_value])
        assert same(results["first"], z.run_l2ns(cnp_start(1), 1, settings(400)))

        one, graph = cnp_population()
        other, _ = cnp_population(graph)
        alone, _ = cnp_population()
        alone.initialize()
        assert overlapping([one.initialize, other.initialize],
                           [one.get_main_generation_count, other.get_main_generation_count])
        assert one.get_main_population() == alone.get_main_population()
        assert other.get_main_population() == alone.get_main_population()
    """)
