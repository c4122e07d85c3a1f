import gc
import time
import weakref

import pytest

import _zentrik as z

import helpers
from helpers import cnp_pairs, random_instance, solver_config, ticks_inside

DISTANCE = 2


def dcnp_pairs(graph, removed):
    """Pairs of live nodes within DISTANCE hops, counted by networkx."""
    return helpers.dcnp_pairs(graph, removed, DISTANCE)


# class, graph maker, independent objective count
KINDS = {
    "cnp": (z.DualPopulation, lambda d, k: d.create_original_graph(k, 0), cnp_pairs),
    "dcnp": (
        z.DCNPDualPopulation,
        lambda d, k: d.create_original_dcnp_graph(k, DISTANCE, 0),
        dcnp_pairs,
    ),
}


def quick_config(**fields):
    """Small populations and short local searches."""
    l2ns = dict(allowable_idle_iterations=4, max_destroy_size=3, idle_iteration_cap=4)
    return solver_config(l2ns, **{"population_size": 4, "thread_count": 2, "interaction_period": 2,
                                  "seed": 5, **fields})


def make(kind, n=40, m=60, budget=4, aux=3, **fields):
    cls, graph_of, count = KINDS[kind]
    data, nxg = random_instance(n, m, 3)
    graph = graph_of(data, budget)
    return cls(graph, budget, aux, quick_config(**fields)), graph, nxg, count


@pytest.mark.parametrize("kind", list(KINDS))
def test_new_object_is_empty(kind):
    """Before initialize: no members, no generations, no records, no best solution."""
    pop, *_ = make(kind)
    assert pop.get_main_population() == []
    assert pop.get_main_population_size() == 0
    assert pop.get_main_generation_count() == 0
    assert pop.drain_iteration_events() == []
    assert pop.drain_hpc_events() == []
    with pytest.raises(RuntimeError, match="^Population is empty$"):
        pop.get_best_solution()


@pytest.mark.parametrize("kind", list(KINDS))
def test_initialize_generations_and_drains(kind):
    """initialize returns the best member; generations leave records that drain once."""
    pop, _, nxg, count = make(kind)
    best = pop.initialize()
    assert isinstance(best, tuple) and isinstance(best[0], set) and isinstance(best[1], int)
    assert pop.get_best_solution() == best
    members = pop.get_main_population()
    assert len(members) == pop.get_main_population_size() == 4
    for solution, objective in members:
        assert len(solution) == 4 and objective == count(nxg, solution)
    for _ in range(4):
        pop.advance_one_generation()
    assert pop.get_main_generation_count() == 4
    events = pop.drain_iteration_events()
    assert [e.iteration for e in events] == [1, 2, 3, 4]
    assert [e.population_size for e in events] == [4, 4, 4, 4]
    assert all(isinstance(e, z.IterationEvent) and e.elapsed >= 0 for e in events)
    assert events[-1].best_objective == pop.get_best_solution()[1]
    hpc = pop.drain_hpc_events()
    assert [e.iteration for e in hpc] == [2, 4]
    assert all(e.report.hpc_triggered for e in hpc)
    assert pop.drain_iteration_events() == [] and pop.drain_hpc_events() == []
    # Results are new objects: changing them changes nothing inside.
    pop.get_best_solution()[0].clear()
    assert len(pop.get_best_solution()[0]) == 4


def test_keyword_arguments_in_any_order():
    """All four constructor arguments may be passed by keyword."""
    data, _ = random_instance(10, 12, 1)
    graph = data.create_original_graph(2, 0)
    pop = z.DualPopulation(config=z.SolverConfig(), auxiliary_budget=1, original_graph=graph,
                           main_budget=2)
    assert pop.get_main_population_size() == 0


def test_refused_arguments_raise_type_error():
    """Wrong graph kind, None, out-of-range ints and missing arguments raise TypeError."""
    data, _ = random_instance(10, 12, 1)
    cnp = data.create_original_graph(2, 0)
    dcnp = data.create_original_dcnp_graph(2, DISTANCE, 0)
    config = z.SolverConfig()
    calls = [
        lambda: z.DualPopulation(dcnp, 2, 1, config),  # other graph kind
        lambda: z.DCNPDualPopulation(cnp, 2, 1, config),  # other graph kind
        lambda: z.DualPopulation(None, 2, 1, config),  # no graph
        lambda: z.DualPopulation(cnp, 2, 1, None),  # no config
        lambda: z.DualPopulation(cnp, 2**31, 1, config),  # budget beyond int32
        lambda: z.DualPopulation(cnp, 2.0, 1, config),  # float budget
        lambda: z.DualPopulation(),  # no arguments
    ]
    for call in calls:
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize(
    "main, aux, message",
    [
        (-1, 3, "main_budget must be non-negative"),
        (4, -1, "auxiliary_budget must be non-negative"),
        (-4, -1, "main_budget must be non-negative"),  # main first
        (5, -1, "auxiliary_budget must be non-negative"),  # both signs before the graph
        (5, 3, "main_budget must equal the budget of original_graph (5 given, graph budget 4)"),
        (3, 3, "main_budget must equal the budget of original_graph (3 given, graph budget 4)"),
        (4, 0, None),
        (4, 9, None),  # an auxiliary budget above the main one is accepted
    ],
)
def test_budgets_are_checked(kind, main, aux, message):
    """Negative budgets and a main budget other than the graph's raise ValueError naming them."""
    cls, graph_of, _ = KINDS[kind]
    data, _ = random_instance(10, 12, 1)
    graph = graph_of(data, 4)
    if message is None:
        assert cls(graph, main, aux, z.SolverConfig()).get_main_population_size() == 0
        return
    with pytest.raises(ValueError) as info:
        cls(graph, main, aux, z.SolverConfig())
    assert str(info.value) == message


def test_unsupported_strategy_fails_construction():
    """The strategy is resolved at construction; an unknown name raises there."""
    data, _ = random_instance(10, 12, 1)
    graph = data.create_original_graph(2, 0)
    config = z.SolverConfig()
    config.search = "bogus"
    with pytest.raises(RuntimeError, match="^Unsupported search strategy: bogus$"):
        z.DualPopulation(graph, 2, 1, config)


@pytest.mark.parametrize("kind", list(KINDS))
def test_config_is_copied(kind):
    """Changing the config object after construction changes nothing in the population."""
    cls, graph_of, _ = KINDS[kind]
    data, _ = random_instance(40, 60, 3)
    graph = graph_of(data, 4)
    config = quick_config()
    changed = cls(graph, 4, 3, config)
    config.max_runtime = 1e-9
    config.seed = 99
    config.l2ns.max_destroy_size = 0  # would make every search fail
    config.thread_count = 7
    reference = cls(graph, 4, 3, quick_config())
    for pop in (changed, reference):
        pop.initialize()
        for _ in range(2):
            pop.advance_one_generation()
    assert changed.get_main_population() == reference.get_main_population()
    assert changed.get_main_population_size() == 4


def test_graph_lives_as_long_as_the_population():
    """Dropping every other reference to the graph keeps it alive until the population goes."""
    data, _ = random_instance(20, 30, 2)
    graph = data.create_original_graph(3, 0)
    ref = weakref.ref(graph)
    pop = z.DualPopulation(graph, 3, 1, quick_config())
    del graph
    gc.collect()
    assert ref() is not None
    pop.initialize()
    pop.advance_one_generation()
    del pop
    gc.collect()
    assert ref() is None


def test_generation_before_initialize_raises_and_recovers():
    """Parent selection fails on an empty population; the object can still be initialised."""
    pop, *_ = make("cnp")
    with pytest.raises(RuntimeError,
                       match="^Cannot select two parents from a population with size < 2$"):
        pop.advance_one_generation()
    pop.initialize()
    pop.advance_one_generation()
    assert pop.get_main_generation_count() == 1


def test_time_before_initialize_counts_against_max_runtime():
    """The clock starts at construction: a deadline passed before initialize leaves one member."""
    pop, *_ = make("cnp", max_runtime=0.02)
    time.sleep(0.05)
    pop.initialize()
    assert pop.get_main_population_size() == 1
    pop.advance_one_generation()  # no offspring after the deadline, but it counts
    assert pop.get_main_generation_count() == 1
    assert len(pop.drain_iteration_events()) == 1


def test_initialize_and_advance_one_generation_release_the_gil():
    """A Python thread keeps running while the population is filled and while a generation works."""
    data, _ = random_instance(1500, 2000, 1)
    graph = data.create_original_graph(150, 0)
    config = quick_config(population_size=2, thread_count=1, interaction_period=1000)
    config.search = "L2NS5"
    config.l2ns.adaptive_max_idle_iterations = 500
    pop = z.DualPopulation(graph, 150, 20, config)
    z.set_max_threads(1)
    for call in (pop.initialize, pop.advance_one_generation):
        # the other thread's ticks while the population is refused as in use by the call
        assert ticks_inside(call, pop.get_main_generation_count) >= 3, call.__name__


@pytest.mark.parametrize("kind", list(KINDS))
def test_small_solve_improves_on_random_starts(kind):
    """A short solve beats random full-budget starts; its best objective is a true count."""
    cls, graph_of, count = KINDS[kind]
    data, nxg = random_instance(60, 90, 8)
    graph = graph_of(data, 6)
    config = quick_config(population_size=6, interaction_period=3)
    pop = cls(graph, 6, 3, config)
    first = pop.initialize()
    for _ in range(6):
        pop.advance_one_generation()
    solution, objective = pop.get_best_solution()
    assert objective <= first[1]
    assert len(solution) == 6
    assert objective == count(nxg, solution)
    starts = [graph.get_random_full_budget_graph(s).get_objective_value() for s in range(10)]
    assert objective < min(starts)
