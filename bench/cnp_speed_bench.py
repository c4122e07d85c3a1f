"""CNP speed of two builds side by side: local search, generations, initialize, memory.

Runs every workload once per build, alternating old and new, each in a child
process of the build's own interpreter (a venv with the `_zentrik` module
installed), and prints old, new and old/new per row. Results (objectives,
best values) of the two builds are compared as well: a row whose results
differ is marked with '!'.

    python bench/cnp_speed_bench.py --old /path/oldvenv/bin/python
    python bench/cnp_speed_bench.py --old ... --init-all --speedup --memory   # heavy parts

Default rows: run_l2ns on powergrid, grqc, ER2344 and H2000 (one thread),
DualPopulation generations per second on powergrid and ER2344 (one thread),
initialize with all threads on grqc, powergrid and H2000. --init-all adds
openflights and EU_flights to the initialize rows; --speedup measures the
generation speed-up at 8 threads with thread_count 8 on ER2344; --memory the
peak resident memory of initialize plus a few generations with all threads;
--search-memory what long searches keep on a random sparse graph of 32,000
nodes and 40,000 edges (budget 1,600): the peak growth of the process during
one run_l2ns (destroy sizes 2 to 40, idle limit 400; about a minute per build)
and the memory still held after a long remove/add sequence (--steps pairs).

The whole run holds /tmp/zentrik-bench.lock (the flock(1) lock), so that timing
runs of different people on one machine do not overlap. The instance files are
read in place from --dir (default: ../shared/bench/cnp next to this repository).
"""

import argparse
import fcntl
import json
import pathlib
import random
import resource
import statistics
import subprocess
import sys
import time

DEFAULT_DIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "bench" / "cnp"

# name -> (file, budget K)
FILES = {
    "powergrid": ("realworld/powergrid.txt", 494),
    "grqc": ("realworld/grqc.txt", 524),
    "ER2344": ("synthetic/ErdosRenyi_n2344.txt", 200),
    "H2000": ("realworld/Hamilton2000.txt", 200),
    "openflights": ("realworld/openflights.txt", 186),
    "EU_flights": ("realworld/EU_flights.txt", 119),
}


# --- worker side (runs inside the build's interpreter) ----------------------

def _original(z, directory, name):
    file, budget = FILES[name]
    data = z.ProblemData.read_from_adjacency_list_file(str(pathlib.Path(directory) / file))
    return data.create_original_graph(budget, 0), budget


def _population(z, original, budget, thread_count, seed=1):
    config = z.SolverConfig()
    config.seed = seed
    config.thread_count = thread_count
    auxiliary = min(budget, max(1, round(budget * (1.0 - config.relaxation_coefficient))))
    return z.DualPopulation(original, budget, auxiliary, config)


def _resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() // 1024


def search_memory(z, task, count):
    """The long-search memory rows on the seeded random sparse graph."""
    n, rnd = 32000, random.Random(1)
    data = z.ProblemData(n)
    for v in range(n):
        data.add_node(v)
    for _ in range(40000):
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u != v:
            data.add_edge(u, v)
    graph = data.create_original_graph(1600, 1).get_random_full_budget_graph(3)
    before = _resident_kib()
    if task == "l2ns-memory":
        config = z.L2NSConfig()
        config.min_destroy_size, config.max_destroy_size = 2, 40
        config.idle_iteration_floor = config.idle_iteration_cap = 400
        result = z.run_l2ns(graph, 1, config).obj_value
    else:
        # `count` pairs: remove a random live node, re-insert a random removed one
        removed = list(graph.get_removed_nodes())
        for _ in range(count):
            v = rnd.randrange(n)
            if graph.is_node_removed(v):
                continue
            graph.remove_node(v)
            removed.append(v)
            i = rnd.randrange(len(removed))
            removed[i], removed[-1] = removed[-1], removed[i]
            graph.add_node(removed.pop())
        result = graph.get_objective_value()
    return {"result": result,
            "peak_growth_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before,
            "kept_kib": _resident_kib() - before}


def worker(task, directory, name, count, threads, thread_count):
    import _zentrik as z

    z.set_max_threads(threads)
    if task.endswith("-memory"):
        print(json.dumps(search_memory(z, task, count)))
        return
    original, budget = _original(z, directory, name)
    out = {}
    if task == "l2ns":
        objectives, seconds = [], 0.0
        for seed in range(1, count + 1):
            graph = original.get_random_full_budget_graph(seed)
            began = time.perf_counter()
            objectives.append(z.run_l2ns(graph, seed, z.L2NSConfig()).obj_value)
            seconds += time.perf_counter() - began
        out = {"seconds": seconds, "result": objectives}
    elif task == "gens":
        population = _population(z, original, budget, thread_count)
        population.initialize()
        began = time.perf_counter()
        for _ in range(count):
            population.advance_one_generation()
        out = {"seconds": time.perf_counter() - began,
               "result": [e.best_objective for e in population.drain_iteration_events()]}
    elif task == "init":
        population = _population(z, original, budget, thread_count)
        began = time.perf_counter()
        best = population.initialize()[1]
        out = {"seconds": time.perf_counter() - began, "result": best}
    out["maxrss_kib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps(out))


# --- driver side --------------------------------------------------------------

def run(python, args, task, name, count, threads, thread_count=2):
    cmd = [python, __file__, "--dir", args.dir, "--worker", task, name, str(count), str(threads),
           str(thread_count)]
    done = subprocess.run(cmd, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def compare(args, label, task, name, count, threads, metric, thread_count=2):
    """Runs old and new `args.repeat` times each, alternating; returns a row."""
    old, new = [], []
    for _ in range(args.repeat):
        old.append(run(args.old, args, task, name, count, threads, thread_count))
        new.append(run(args.new, args, task, name, count, threads, thread_count))
    same = all(o["result"] == n["result"] for o, n in zip(old, new))
    o_val = statistics.median(metric(r) for r in old)
    n_val = statistics.median(metric(r) for r in new)
    return label, o_val, n_val, same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", help="interpreter of the old build (required)")
    parser.add_argument("--new", default=sys.executable,
                        help="interpreter of the new build (default: this one)")
    parser.add_argument("--dir", default=str(DEFAULT_DIR))
    parser.add_argument("--repeat", type=int, default=3, help="runs per build and row (median)")
    parser.add_argument("--seeds", type=int, default=3, help="run_l2ns seeds per instance")
    parser.add_argument("--gens", type=int, default=10, help="generations per population row")
    parser.add_argument("--parts", default="l2ns,gens,init",
                        help="default rows to run, comma-separated (default: %(default)s)")
    parser.add_argument("--init-all", action="store_true", help="also openflights, EU_flights")
    parser.add_argument("--speedup", action="store_true", help="8-thread generation speed-up")
    parser.add_argument("--memory", action="store_true", help="peak memory with all threads")
    parser.add_argument("--search-memory", action="store_true",
                        help="memory kept by long searches on a random sparse graph")
    parser.add_argument("--steps", type=int, default=20000,
                        help="remove/add pairs of the --search-memory sequence (default: %(default)s)")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("rest", nargs="*", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.worker:
        task, name, count, threads, thread_count = args.rest
        worker(task, args.dir, name, int(count), int(threads), int(thread_count))
        return
    if not args.old:
        parser.error("--old is required")

    lock = open("/tmp/zentrik-bench.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    secs = lambda r: r["seconds"]
    rows = []

    def emit(row, unit, higher_is_better=False):
        label, o_val, n_val, same = row
        ratio = (n_val / o_val) if higher_is_better else (o_val / n_val)
        print(f"{label:<40}{o_val:>12.3f}{n_val:>12.3f}{ratio:>9.2f}x {unit}{'' if same else ' !'}",
              flush=True)
        rows.append(row)

    print(f"{'workload':<40}{'old':>12}{'new':>12}{'ratio':>10} unit")
    print("-" * 80)
    parts = set(args.parts.split(","))
    for name in ["powergrid", "grqc", "ER2344", "H2000"] if "l2ns" in parts else []:
        emit(compare(args, f"run_l2ns {name} ({args.seeds} seeds, 1 thr)", "l2ns", name,
                     args.seeds, 1, secs), "s")
    for name in ["powergrid", "ER2344"] if "gens" in parts else []:
        row = compare(args, f"generations/s {name} (1 thr)", "gens", name, args.gens, 1,
                      lambda r: args.gens / r["seconds"])
        emit(row, "gen/s", higher_is_better=True)
    init_names = ["grqc", "powergrid", "H2000"]
    if args.init_all:
        init_names += ["openflights", "EU_flights"]
    for name in init_names if "init" in parts or args.init_all else []:
        emit(compare(args, f"initialize {name} (all thr)", "init", name, 0, 0, secs), "s")
    if args.speedup:
        gens = args.gens
        for build, python in (("old", args.old), ("new", args.new)):
            one = statistics.median(run(python, args, "gens", "ER2344", gens, 1, 8)["seconds"]
                                    for _ in range(args.repeat))
            eight = statistics.median(run(python, args, "gens", "ER2344", gens, 8, 8)["seconds"]
                                      for _ in range(args.repeat))
            print(f"speed-up ER2344 thread_count 8, 8 thr vs 1 ({build}): {one / eight:.2f}x "
                  f"({one / eight / 8:.2f} x cores)", flush=True)
    if args.memory:
        for name in ["grqc", "powergrid"]:
            row = compare(args, f"peak RSS MiB {name} (init + 3 gens, all thr)", "gens", name,
                          3, 0, lambda r: r["maxrss_kib"] / 1024.0, thread_count=8)
            emit(row, "MiB")
    if args.search_memory:
        for task, count, label in (("l2ns-memory", 0, "run_l2ns 32k sparse"),
                                   ("sequence-memory", args.steps, f"{args.steps} remove/add 32k")):
            # one run per build: the figures do not hang on the machine's load
            old = run(args.old, args, task, "-", count, 1)
            new = run(args.new, args, task, "-", count, 1)
            mark = "" if old["result"] == new["result"] else " !"
            for key, what in (("peak_growth_kib", "peak growth"), ("kept_kib", "kept")):
                print(f"{label + ': ' + what + ' MiB':<40}{old[key] / 1024:>12.1f}"
                      f"{new[key] / 1024:>12.1f}{'':>10} MiB{mark}", flush=True)


if __name__ == "__main__":
    main()
