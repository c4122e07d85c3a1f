"""A short run through the module for a sanitizer build: the readers, both
graph types, both local searches, a few generations of both population classes
and the error paths. Exits non-zero on a wrong result; a memory or undefined-
behaviour error aborts the process through the sanitizer."""

import os
import random
import sys
import tempfile
import threading

import _zentrik as z

expected = os.environ.get("ZENTRIK_EXPECT_MODULE")
if expected and not os.path.abspath(z.__file__).startswith(os.path.abspath(expected)):
    sys.exit(f"_zentrik was loaded from {z.__file__}, not from {expected}")


def check(condition, what):
    if not condition:
        sys.exit("sanitized workload: " + what)


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))
    return path


def instance(directory, n, m, seed):
    """A random graph written in both formats; both readers must agree."""
    rnd = random.Random(seed)
    edges = {tuple(sorted((rnd.randrange(n), rnd.randrange(n)))) for _ in range(m)}
    edges = {e for e in edges if e[0] != e[1]}
    dimacs = f"c seed {seed}\np edge {n} {len(edges)}\n" + "".join(f"e {u} {v}\n" for u, v in edges)
    adj = {v: [] for v in range(n)}
    for u, v in edges:
        adj[u].append(v)
    lines = [f"{v}: " + " ".join(map(str, adj[v])) for v in range(n)]
    adjacency = f"{n}\n" + "\n".join(lines) + "\n"
    a = z.ProblemData.read_from_dimacs_edge_file(write(directory, "g.dimacs", dimacs))
    b = z.ProblemData.read_from_adjacency_list_file(write(directory, "g.adj", adjacency))
    check(a.get_adj_list() == b.get_adj_list() and a.get_nodes_set() == b.get_nodes_set(),
          "the two readers disagree")
    check(a.num_nodes() == n, "wrong node count")
    return a


def errors(directory):
    """Error paths, including messages with bytes that are not UTF-8."""
    calls = [
        (lambda: z.ProblemData.read_from_dimacs_edge_file(b"/no/such/\xff"), RuntimeError),
        (lambda: z.ProblemData.read_from_adjacency_list_file(directory), RuntimeError),
        (lambda: z.ProblemData.read_from_dimacs_edge_file(
            write(directory, "bad", "p edge 2 1\ne 1 x\n")), RuntimeError),
        (lambda: z.ProblemData(-1), ValueError),
        (lambda: z.ProblemData(2).add_edge(0, -1), ValueError),
    ]
    config = z.SolverConfig()
    config.search = b"\xfe"
    calls.append((lambda: z.resolve_l2ns_config(config), RuntimeError))
    for call, error in calls:
        try:
            call()
        except error:
            pass
        else:
            check(False, f"no {error.__name__}")


def graphs(data):
    for graph in (data.create_original_graph(8, 1), data.create_original_dcnp_graph(8, 2, 1)):
        start = graph.get_random_full_budget_graph(3)
        copy = start.clone()
        check(copy.get_objective_value() == start.get_objective_value(), "clone differs")
        partial = graph.get_random_partial_graph(4, 5)
        check(len(partial.get_removed_nodes()) == 4, "partial copy size")
        removed = set(start.get_removed_nodes())
        for v in list(removed)[:3]:
            start.add_node(v)
            start.remove_node(v)
        check(start.get_objective_value() == copy.get_objective_value(), "add/remove round trip")
        reduced = graph.clone()
        reduced.get_reduced_graph_by_removed_nodes(set(list(removed)[:2]))
        updated = graph.clone()
        updated.update_graph_by_removed_nodes(removed)
        check(updated.get_objective_value() == copy.get_objective_value(), "update differs")
        config = z.L2NSConfig()
        config.allowable_idle_iterations = 40
        search = z.run_l2ns if isinstance(graph, z.CNP_Graph) else z.run_dcnp_l2ns
        before = start.get_objective_value()
        result = search(start, 7, config)
        check(result.obj_value <= before, "search made things worse")


def populations(data):
    config = z.SolverConfig()
    config.population_size = 4
    config.thread_count = 3
    config.interaction_period = 2
    config.stagnation_threshold = 1
    config.l2ns.allowable_idle_iterations = 10
    config.l2ns.max_destroy_size = 4
    for cls, graph in ((z.DualPopulation, data.create_original_graph(6, 0)),
                       (z.DCNPDualPopulation, data.create_original_dcnp_graph(6, 2, 0))):
        pop = cls(graph, 6, 3, config)
        best = pop.initialize()
        for _ in range(4):
            pop.advance_one_generation()
        check(pop.get_best_solution()[1] <= best[1], "best got worse")
        check(len(pop.drain_iteration_events()) == 4, "iteration records")
        check(len(pop.drain_hpc_events()) == 2, "HPC records")
        check(len(pop.get_main_population()) == pop.get_main_population_size(), "members")


def main():
    with tempfile.TemporaryDirectory() as directory:
        errors(directory)
        data = instance(directory, 80, 120, 1)
        graphs(data)
        populations(data)
        # Two populations searching at once from two Python threads.
        failures = []

        def run(d):
            try:
                populations(d)
            except BaseException as e:  # noqa: BLE001 - reported below
                failures.append(e)

        workers = [threading.Thread(target=run, args=(instance(directory, 60, 90, s),))
                   for s in (2, 3)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        check(not failures, f"a thread failed: {failures!r}")
    for cap in (1, 0):
        z.set_max_threads(cap)
        populations(data)
    print("sanitized workload: ok")


main()
