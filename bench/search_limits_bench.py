"""What max_runtime, thread_count, set_max_threads and the hop limit cost.

The figures of the README's section on running the memetic search:

    python bench/search_limits_bench.py runtime   # how long after max_runtime calls return
                                                  # (the five-hop cases on 4 threads)
    python bench/search_limits_bench.py threads   # thread_count against set_max_threads
    python bench/search_limits_bench.py memory    # DCNP memory against the k-hop tree size
    python bench/search_limits_bench.py           # all three

The standard instances are read from --dir (default: ../shared/bench next to
this repository), in place. Each memory case runs in a process of its own, so
that the peak resident size it reports is its own.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import threading
import time

import _zentrik as zentrik
from l2ns_bench import instance_paths

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_DIR = ROOT.parent / "shared" / "bench"

# kind, instance (bundled or under --dir), budget, hop limit or None, max_runtime,
# worker-thread cap (0: none)
RUNTIME_CASES = [
    ("generations", "data/pa_n250_m2.txt", 25, None, 2.0, 0),
    ("initialize", "cnp/realworld/grqc.txt", 524, None, 2.0, 0),
    ("initialize", "dcnp/salemi-buchanan/power.txt", 10, 3, 1.0, 0),
    ("initialize", "dcnp/salemi-buchanan/hep-th.txt", 10, 3, 1.0, 0),
    ("initialize", "dcnp/salemi-buchanan/hep-th.txt", 20, 4, 1.0, 0),
    ("initialize", "dcnp/salemi-buchanan/email.txt", 10, 4, 1.0, 0),
    ("initialize", "dcnp/salemi-buchanan/email.txt", 10, 5, 1.0, 4),
    ("initialize", "dcnp/salemi-buchanan/PGPgiantcompo.txt", 10, 5, 10.0, 4),
]
THREADS_INSTANCE, THREADS_BUDGET, THREADS_GENERATIONS = "cnp/synthetic/ErdosRenyi_n466.txt", 80, 100
# hop limit, worker-thread cap
MEMORY_INSTANCE, MEMORY_BUDGET, MEMORY_WATCH = "dcnp/salemi-buchanan/PGPgiantcompo.txt", 10, 10.0
MEMORY_CASES = [(3, 8), (4, 1), (4, 8), (5, 8)]


def auxiliary(budget):
    return max(1, round(budget * (1 - zentrik.SolverConfig().relaxation_coefficient)))


def original_graph(path, budget, distance):
    data = zentrik.ProblemData.read_from_adjacency_list_file(str(path))
    if distance is None:
        return data, data.create_original_graph(budget, 1)
    return data, data.create_original_dcnp_graph(budget, distance, 1)


def population(graph, budget, distance, config):
    kind = zentrik.DualPopulation if distance is None else zentrik.DCNPDualPopulation
    return kind(graph, budget, auxiliary(budget), config)


def runtime(paths):
    print("max_runtime: when the calls return, counted from the construction of the population "
          "(seed 1, default settings otherwise)")
    for (kind, name, budget, distance, limit, cap), path in zip(RUNTIME_CASES, paths):
        zentrik.set_max_threads(cap)
        data, graph = original_graph(path, budget, distance)
        config = zentrik.SolverConfig()
        config.seed, config.max_runtime = 1, limit
        began = time.perf_counter()  # the population's clock starts at its construction
        search = population(graph, budget, distance, config)
        search.initialize()
        ended = time.perf_counter() - began
        while kind == "generations" and time.perf_counter() - began < limit:
            search.advance_one_generation()
            ended = time.perf_counter() - began
        hops = "CNP" if distance is None else f"{distance} hops"
        print(f"  {pathlib.Path(name).stem:<14} n {data.num_nodes():6d}  {hops:<7} K {budget:4d}  "
              f"{zentrik.get_max_threads()} threads  max_runtime {limit:g} s: {kind} ended at "
              f"{ended:7.3f} s, {1000 * (ended - limit):8.0f} ms after the deadline", flush=True)
    zentrik.set_max_threads(0)


def threads(path):
    print(f"thread_count and set_max_threads: {THREADS_GENERATIONS} generations on "
          f"{path.stem}, K {THREADS_BUDGET}, seed 1, no deadline")
    for count, cap in [(2, 0), (8, 0), (8, 1), (2, 1)]:
        zentrik.set_max_threads(cap)
        config = zentrik.SolverConfig()
        config.seed, config.thread_count = 1, count
        began = time.perf_counter()
        _, graph = original_graph(path, THREADS_BUDGET, None)
        search = population(graph, THREADS_BUDGET, None, config)
        search.initialize()
        for _ in range(THREADS_GENERATIONS):
            search.advance_one_generation()
        seconds = time.perf_counter() - began
        solution, objective = search.get_best_solution()
        print(f"  thread_count {count}, {zentrik.get_max_threads()} threads: {seconds:6.2f} s, "
              f"best {objective}, removed nodes {sorted(solution)[:4]}...", flush=True)
    zentrik.set_max_threads(0)


def peak_mb():
    status = pathlib.Path("/proc/self/status").read_text()
    return int(re.search(r"VmHWM:\s+(\d+)", status).group(1)) / 1024


def memory_case(path, distance, cap):
    """One memory case, in this process: the graph alone, then the first
    MEMORY_WATCH seconds of a population's initialize."""
    zentrik.set_max_threads(cap)
    data = zentrik.ProblemData.read_from_adjacency_list_file(str(path))
    before = peak_mb()
    graph = data.create_original_dcnp_graph(MEMORY_BUDGET, distance, 1)
    graph_mb = peak_mb() - before
    entries = 2 * graph.get_objective_value()  # every live pair, in the trees of both ends
    config = zentrik.SolverConfig()
    config.seed, config.max_runtime = 1, MEMORY_WATCH
    search = zentrik.DCNPDualPopulation(graph, MEMORY_BUDGET, auxiliary(MEMORY_BUDGET), config)

    def report():
        time.sleep(MEMORY_WATCH)
        print(f"  {distance} hops, {zentrik.get_max_threads()} threads: tree entries "
              f"{entries / 1e6:6.2f} M, graph {graph_mb:6.1f} MB "
              f"({graph_mb * 2**20 / entries:4.2f} B/entry), process peak during initialize "
              f"{peak_mb():6.0f} MB = {(peak_mb() - before) / graph_mb:4.1f} graphs "
              f"+ {before:.0f} MB", flush=True)
        os._exit(0)  # initialize may run much longer; its first seconds hold the peak

    threading.Thread(target=report, daemon=True).start()
    search.initialize()
    report()


def memory(path):
    print(f"DCNP memory: {path.stem}, K {MEMORY_BUDGET}, first {MEMORY_WATCH:g} s of initialize")
    for distance, cap in MEMORY_CASES:
        subprocess.run([sys.executable, __file__, "--memory-case", str(path), str(distance),
                        str(cap)], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("parts", nargs="*", metavar="{runtime,threads,memory}",
                        help="what to measure (default: all)")
    parser.add_argument("--dir", default=str(DEFAULT_DIR),
                        help="folder of the standard instances (default: %(default)s)")
    parser.add_argument("--memory-case", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_case:
        path, distance, cap = args.memory_case
        memory_case(pathlib.Path(path), int(distance), int(cap))
        return

    parts = args.parts or ["runtime", "threads", "memory"]
    unknown = set(parts) - {"runtime", "threads", "memory"}
    if unknown:
        parser.error(f"unknown parts: {', '.join(sorted(unknown))}")
    shared = [name for _, name, *_ in RUNTIME_CASES if not name.startswith("data/")]
    shared += [THREADS_INSTANCE, MEMORY_INSTANCE]
    paths = dict(zip(shared, instance_paths(args.dir, shared, "../shared/bench")))
    paths.update({name: ROOT / name for _, name, *_ in RUNTIME_CASES if name.startswith("data/")})
    print(f"{zentrik.get_max_threads()} threads unless capped")
    if "runtime" in parts:
        runtime([paths[name] for _, name, *_ in RUNTIME_CASES])
    if "threads" in parts:
        threads(paths[THREADS_INSTANCE])
    if "memory" in parts:
        memory(paths[MEMORY_INSTANCE])


if __name__ == "__main__":
    main()
