"""Small instances, independent objective counts (networkx), and the GIL and
thread probes shared by the tests."""

import random
import threading
import time

import networkx as nx

import _zentrik as z


def make_data(n, edges):
    """ProblemData on ids 0..n-1 with the given edges."""
    data = z.ProblemData(n)
    for v in range(n):
        data.add_node(v)
    for u, v in edges:
        data.add_edge(u, v)
    return data


def solver_config(l2ns, **fields):
    """A SolverConfig with the given fields set and the given local-search fields set on its l2ns."""
    config = z.SolverConfig()
    for name, value in fields.items():
        setattr(config, name, value)
    for name, value in l2ns.items():
        setattr(config.l2ns, name, value)
    return config


def random_instance(n, m, seed):
    """A seeded random graph on ids 0..n-1 as ProblemData and as a networkx graph."""
    rnd = random.Random(seed)
    data = z.ProblemData(n)
    graph = nx.Graph()
    for v in range(n):
        data.add_node(v)
        graph.add_node(v)
    for _ in range(m):
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u != v:
            data.add_edge(u, v)
            graph.add_edge(u, v)
    return data, graph


def cnp_pairs(graph, removed):
    """Pairwise connectivity of the graph without `removed`."""
    live = graph.subgraph(set(graph) - set(removed))
    return sum(len(c) * (len(c) - 1) // 2 for c in nx.connected_components(live))


def dcnp_pairs(graph, removed, distance):
    """Pairs of live nodes within `distance` hops of each other."""
    live = graph.subgraph(set(graph) - set(removed))
    reach = nx.single_source_shortest_path_length
    return sum(len(reach(live, v, cutoff=distance)) - 1 for v in live) // 2


# End of the RuntimeError that a call raises while a search runs on its object
# with the interpreter lock released.
IN_USE = " is in use by a running search"


def refused(call):
    """True when call() raises the in-use RuntimeError, False when it returns."""
    try:
        call()
    except RuntimeError as error:
        if not str(error).endswith(IN_USE):
            raise
        return True
    return False


def ticks_inside(call, inside):
    """Runs call() while another Python thread ticks every millisecond; returns
    the ticks it made while inside() was refused, i.e. while the call ran with
    the interpreter lock released. A tick needs that lock, so there are such
    ticks only if the call let it go."""
    count = 0
    stop = threading.Event()

    def tick():
        nonlocal count
        while not stop.is_set():
            count += refused(inside)
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        call()
    finally:
        stop.set()
        ticker.join()
    return count


def calls_during(call, inside, probe, times=3):
    """Runs call() on a second thread. Once inside() is refused (the call runs
    with the interpreter lock released), calls probe() `times` times on this
    thread and then waits for the call. Each outcome ("ok" or the RuntimeError's
    message) is counted when inside() is refused before and after it, i.e. when
    it met the call running. The call runs for many milliseconds, so the probes
    (microseconds each) are done long before it ends. Returns what call()
    returned and the counts."""
    done = threading.Event()
    box = {}

    def run():
        try:
            box["result"] = call()
        finally:
            done.set()

    worker = threading.Thread(target=run)
    worker.start()
    while not done.is_set() and not refused(inside):
        pass
    outcomes = {}
    for _ in range(times if not done.is_set() else 0):
        if not refused(inside):
            break
        try:
            probe()
            outcome = "ok"
        except RuntimeError as error:
            outcome = str(error)
        if refused(inside):
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
    worker.join()
    assert outcomes, "no probe met the call running"
    return box.get("result"), outcomes


def overlapping(calls, insides):
    """Runs two calls on two threads; True when both were seen running at once
    (the first one inside, then the second, then the first still: each call
    runs once, so both were inside at the second look)."""
    threads = [threading.Thread(target=call) for call in calls]
    for thread in threads:
        thread.start()
    first, second = insides
    seen = False
    while not seen and any(thread.is_alive() for thread in threads):
        seen = refused(first) and refused(second) and refused(first)
    for thread in threads:
        thread.join()
    return seen
