"""DCNP speed, two builds side by side: the same work timed on an old and a new build.

Each measurement runs in a fresh process of the chosen interpreter (one per
build, each with its own installed _zentrik), alternating old and new, and
reports the best time of the repeats with the ratio old / new. Both builds
must return the same results; a difference is printed as MISMATCH.

Sections (default: a quick look at a few small and mid-sized graphs):

    --local-search   DCNP local search (distance 3, budget 20, default L2NSConfig)
                     on power, netscience, email, S.Cerevisae, one thread
    --cold           one find_best_node_to_remove right after construction on
                     email, PGPgiantcompo, cond-mat at distance 3, one thread
    --threads        every thread vs a cap of 1 (new build) on
                     every graph of the DCNP instance folder plus the bundled
                     instance and karate: one local search each
    --population     DCNPDualPopulation on every proven-optimum case of the
                     instance folder's README: 10 s, seed 1, one thread; prints
                     the optima reached and the largest initialize overrun
    --after-removal  one find_best_node_to_remove right after a removal (of the
                     node a first call chose, and of a random node) at distance
                     4, budget 20, on email, hep-th, PGPgiantcompo, cond-mat,
                     one thread
    --local-search-4 DCNP local search at distance 4, budget 20, seed 1 on
                     hep-th, PGPgiantcompo, cond-mat, one thread
    --heavy-threads  every thread vs a cap of 1 (new build) on the calls above
                     that take half a second or more on one thread
    --initialize     when DCNPDualPopulation.initialize returns with max_runtime
                     1 s and every thread: hep-th (distance 4, budget 20) and
                     email (distance 4, budget 10)
    --large-limits   five selection steps (best removal, then best re-insertion)
                     from a random full-budget start, one thread: on a random
                     graph of 800 nodes and 1,100 edges at distances 40, 800,
                     100,000 and 2^31-1; one find_best_node_to_remove on a ring
                     of 1,100 nodes with one removed at one hop past its
                     longest path, twice that path and 2^31-1; and five steps
                     on email, hep-th, PGPgiantcompo and cond-mat at distances
                     3, 4 and 5 (the old build's runs past --timeout, default
                     120 s here, show as >limit)
    --all            all of them

    .venv/bin/python bench/dcnp_speed_bench.py --old <other venv>/bin/python --all

The instance files are read in place from --dir (default: ../shared/bench/dcnp
next to this repository).
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_DIR = REPO.parent / "shared" / "bench" / "dcnp"
BUNDLED = REPO / "data" / "pa_n250_m2.txt"
SB = "salemi-buchanan"


# ---------------------------------------------------------------------------
# Worker side: runs inside the interpreter of one build.

def karate_data(z):
    import networkx as nx
    graph = nx.karate_club_graph()
    data = z.ProblemData(graph.number_of_nodes())
    for v in graph:
        data.add_node(v)
    for u, v in graph.edges():
        data.add_edge(u, v)
    return data


def load(z, path):
    if path == "karate":
        return karate_data(z)
    return z.ProblemData.read_from_adjacency_list_file(path)


def work_local_search(z, task):
    data = load(z, task["path"])
    graph = data.create_original_dcnp_graph(task["budget"], task["distance"], 1)
    start = graph.get_random_full_budget_graph(task["seed"])
    config = z.L2NSConfig()
    for name, value in task.get("config", {}).items():
        setattr(config, name, value)
    began = time.perf_counter()
    result = z.run_dcnp_l2ns(start, task["seed"], config)
    return time.perf_counter() - began, [sorted(result.solution), result.obj_value]


def work_cold(z, task):
    data = load(z, task["path"])
    graph = data.create_original_dcnp_graph(task["budget"], task["distance"], 1)
    began = time.perf_counter()
    node = graph.find_best_node_to_remove()
    return time.perf_counter() - began, node


def work_after_removal(z, task):
    data = load(z, task["path"])
    graph = data.create_original_dcnp_graph(task["budget"], task["distance"], 1)
    start = graph.get_random_full_budget_graph(1)
    first = start.find_best_node_to_remove()
    removed = first if task["remove"] == "best" else start.random_select_node_to_remove()
    start.remove_node(removed)
    began = time.perf_counter()
    node = start.find_best_node_to_remove()
    return time.perf_counter() - began, [removed, node]


def work_initialize(z, task):
    data = load(z, task["path"])
    graph = data.create_original_dcnp_graph(task["budget"], task["distance"], 1)
    config = z.SolverConfig()
    config.seed = 1
    config.max_runtime = task["limit"]
    began = time.perf_counter()
    population = z.DCNPDualPopulation(graph, task["budget"], task["budget"] - 1, config)
    population.initialize()
    # Runs cut short by the deadline differ from build to build: no result.
    return time.perf_counter() - began, None


def work_population(z, task):
    data = load(z, task["path"])
    budget = task["budget"]
    graph = data.create_original_dcnp_graph(budget, task["distance"], 1)
    config = z.SolverConfig()
    config.seed = 1
    config.max_runtime = task["limit"]
    aux = max(1, round(budget * (1 - config.relaxation_coefficient)))
    began = time.perf_counter()
    population = z.DCNPDualPopulation(graph, budget, aux, config)
    initial = population.initialize()[1]
    init_time = time.perf_counter() - began
    generations = 0
    while time.perf_counter() - began < task["limit"]:
        try:
            population.advance_one_generation()
        except RuntimeError as error:
            if not str(error).startswith("Cannot select two parents"):
                raise
            break
        generations += 1
    best = population.get_best_solution()[1]
    return time.perf_counter() - began, [initial, best, init_time, generations]


def random_data(z, n, m, seed):
    import random
    rng = random.Random(seed)
    data = z.ProblemData(n)
    for v in range(n):
        data.add_node(v)
    edges = set()
    while len(edges) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v:
            edges.add((min(u, v), max(u, v)))
    for u, v in sorted(edges):
        data.add_edge(u, v)
    return data


def work_selections(z, task):
    if task["path"].startswith("random:"):
        n, m = (int(x) for x in task["path"][len("random:"):].split(","))
        data = random_data(z, n, m, 1)
    else:
        data = load(z, task["path"])
    graph = data.create_original_dcnp_graph(task["budget"], task["distance"], 1)
    start = graph.get_random_full_budget_graph(1)
    began = time.perf_counter()
    chosen = []
    for _ in range(task["steps"]):
        v = start.find_best_node_to_remove()
        start.remove_node(v)
        c = start.find_best_node_to_add()
        start.add_node(c)
        chosen += [v, c]
    return time.perf_counter() - began, [chosen, start.get_objective_value()]


def work_ring_removal(z, task):
    n = task["nodes"]
    data = z.ProblemData(n)
    for v in range(n):
        data.add_edge(v, (v + 1) % n)
    graph = data.create_original_dcnp_graph(1, task["distance"], 1)
    start = graph.get_random_full_budget_graph(1)  # one node removed: a path of n - 1
    began = time.perf_counter()
    node = start.find_best_node_to_remove()
    return time.perf_counter() - began, node


WORK = {"local_search": work_local_search, "cold": work_cold, "population": work_population,
        "after_removal": work_after_removal, "initialize": work_initialize,
        "selections": work_selections, "ring_removal": work_ring_removal}


def worker_main(task_json):
    import _zentrik as z
    task = json.loads(task_json)
    z.set_max_threads(task["cap"])
    seconds, result = WORK[task["kind"]](z, task)
    print(json.dumps({"seconds": seconds, "result": result}))


# ---------------------------------------------------------------------------
# Driver side.

TIMEOUT = [None]


def run(python, task):
    """The worker's answer, or seconds = inf when it ran past --timeout."""
    try:
        out = subprocess.run([python, __file__, "--worker", json.dumps(task)], check=True,
                             capture_output=True, text=True, timeout=TIMEOUT[0]).stdout
    except subprocess.TimeoutExpired:
        return {"seconds": float("inf"), "result": None}
    return json.loads(out.strip().splitlines()[-1])


def timed(python, task, repeats):
    """Best time of `repeats` runs and the result of the first."""
    runs = [run(python, task) for _ in range(repeats)]
    return min(r["seconds"] for r in runs), runs[0]["result"]


def side_by_side(args, task, repeats=1, old=True):
    """(old seconds or None, new seconds, results equal or None), alternating builds."""
    old_best = new_best = None
    old_result = new_result = None
    for _ in range(repeats):
        # A run past --timeout is not tried again.
        if old and old_best != float("inf"):
            seconds, result = timed(args.old, task, 1)
            old_result = result if old_result is None else old_result
            old_best = seconds if old_best is None else min(old_best, seconds)
        seconds, new_result = timed(args.new, task, 1)
        new_best = seconds if new_best is None else min(new_best, seconds)
    same = None if not old or old_result is None else old_result == new_result
    return old_best, new_best, same


def row(label, old, new, same, target=""):
    ratio = f"{old / new:7.1f}x" if old is not None and new > 0 else "      -"
    old_text = f"{old:9.3f}" if old is not None else "        -"
    if old == float("inf"):
        old_text, ratio = f"{'>' + str(TIMEOUT[0]):>9}", f"{'>' + format(TIMEOUT[0] / new, '.1f'):>7}x"
    flag = "" if same in (None, True) else "  MISMATCH"
    print(f"{label:<44} {old_text} {new:9.3f} {ratio}  {target}{flag}", flush=True)


def header(title):
    print(f"\n{title}\n{'case':<44} {'old s':>9} {'new s':>9} {'old/new':>8}  target", flush=True)


def section_local_search(args):
    header("DCNP local search, distance 3, budget 20, default L2NSConfig, one thread")
    for name, target in [("power", ">= 10x"), ("netscience", ">= 4x"), ("email", ">= 4x"),
                         ("S.Cerevisae", ">= 4x")]:
        task = {"kind": "local_search", "path": str(args.dir / SB / f"{name}.txt"), "budget": 20,
                "distance": 3, "seed": 1, "cap": 1}
        row(name, *side_by_side(args, task), target)


def section_cold(args):
    header("one cold find_best_node_to_remove, distance 3, one thread")
    for name in ["email", "PGPgiantcompo", "cond-mat"]:
        task = {"kind": "cold", "path": str(args.dir / SB / f"{name}.txt"), "budget": 20,
                "distance": 3, "cap": 1}
        row(name, *side_by_side(args, task), ">= 4x")


def after_removal_tasks(args):
    for name in ["email", "hep-th", "PGPgiantcompo", "cond-mat"]:
        for remove in ["best", "random"]:
            yield (f"{name}, {remove} node removed",
                   {"kind": "after_removal", "path": str(args.dir / SB / f"{name}.txt"),
                    "budget": 20, "distance": 4, "remove": remove, "cap": 1})


def local_search_4_tasks(args):
    for name in ["hep-th", "PGPgiantcompo", "cond-mat"]:
        yield name, {"kind": "local_search", "path": str(args.dir / SB / f"{name}.txt"),
                     "budget": 20, "distance": 4, "seed": 1, "cap": 1}


def section_after_removal(args):
    header("find_best_node_to_remove after a removal, distance 4, budget 20, one thread")
    targets = {"email": ">= 5x"}
    for label, task in after_removal_tasks(args):
        row(label, *side_by_side(args, task, repeats=2), targets.get(label.split(",")[0], ">= 3x"))


def section_local_search_4(args):
    header("DCNP local search, distance 4, budget 20, seed 1, one thread")
    for label, task in local_search_4_tasks(args):
        row(label, *side_by_side(args, task), "< 60 s")


def section_heavy_threads(args):
    cores = os.cpu_count() or 1
    print(f"\nevery thread vs a cap of 1 (new build) on calls of half a second or more on one "
          f"thread; target {0.6 * cores:.1f}x ({cores} processors)", flush=True)
    print(f"{'case':<44} {'cap 1 s':>9} {'all s':>9} {'1/all':>8}", flush=True)
    tasks = [(f"cold find, {n}, distance 4",
              {"kind": "cold", "path": str(args.dir / SB / f"{n}.txt"), "budget": 20,
               "distance": 4, "cap": 1}) for n in ["email", "PGPgiantcompo", "cond-mat"]]
    tasks += [(f"find after removal, {label}", task) for label, task in after_removal_tasks(args)]
    tasks += [(f"local search, {label}", task) for label, task in local_search_4_tasks(args)]
    for label, task in tasks:
        one, _ = timed(args.new, task, 1)
        if one < 0.5:
            continue
        every, _ = timed(args.new, dict(task, cap=0), 1)
        print(f"{label:<44} {one:9.3f} {every:9.3f} {one / every:7.2f}x", flush=True)


def section_initialize(args):
    header("DCNPDualPopulation.initialize with max_runtime 1 s, every thread: seconds to return")
    for name, budget in [("hep-th", 20), ("email", 10)]:
        task = {"kind": "initialize", "path": str(args.dir / SB / f"{name}.txt"),
                "budget": budget, "distance": 4, "limit": 1.0, "cap": 0}
        row(f"{name}, distance 4, budget {budget}", *side_by_side(args, task, repeats=2), "< 2 s")


def section_large_limits(args):
    if TIMEOUT[0] is None:
        TIMEOUT[0] = 120.0
    header("five selection steps, random graph of 800 nodes and 1,100 edges, budget 20, "
           "one thread")
    base = None
    for distance in [40, 800, 100_000, 2**31 - 1]:
        task = {"kind": "selections", "path": "random:800,1100", "budget": 20,
                "distance": distance, "steps": 5, "cap": 1}
        old, new, same = side_by_side(args, task, repeats=2)
        base = new if base is None else base
        target = "" if distance == 40 else f"<= 2x L 40: {new / base:.2f}x"
        row(f"distance {distance}", old, new, same, target)
    # Past the longest path (1,098 hops) a larger limit finds nothing more.
    header("one find_best_node_to_remove, ring of 1,100 nodes with one removed, one thread")
    base = None
    for label, distance in [("diameter + 1", 1099), ("twice the diameter", 2196),
                            ("2^31-1", 2**31 - 1)]:
        task = {"kind": "ring_removal", "nodes": 1100, "distance": distance, "cap": 1}
        old, new, same = side_by_side(args, task, repeats=3)
        base = new if base is None else base
        target = "" if base is new else f"~1x diameter + 1: {new / base:.2f}x"
        row(f"distance {distance} ({label})", old, new, same, target)
    header("five selection steps, budget 20, one thread")
    for name in ["email", "hep-th", "PGPgiantcompo", "cond-mat"]:
        for distance in [3, 4, 5]:
            task = {"kind": "selections", "path": str(args.dir / SB / f"{name}.txt"),
                    "budget": 20, "distance": distance, "steps": 5, "cap": 1}
            row(f"{name}, distance {distance}", *side_by_side(args, task, repeats=3), ">= 1x")


def thread_instances(args, quick):
    found = [("bundled pa_n250_m2", str(BUNDLED)), ("karate (networkx)", "karate")]
    if quick:
        names = ["lesmis", "dolphins", "netscience", "power"]
        found += [(n, str(args.dir / SB / f"{n}.txt")) for n in names]
        return found
    for path in sorted(args.dir.rglob("*.txt")):
        found.append((str(path.relative_to(args.dir)), str(path)))
    return found


def section_threads(args, quick):
    print("\nevery thread vs a cap of 1 (new build): local search, distance 3, "
          "budget 5% of n (5 to 20), idle cap 20 (10 above 2000 nodes)", flush=True)
    print(f"{'case':<44} {'cap 1 s':>9} {'all s':>9} {'1/all':>8}", flush=True)
    worst = None
    for label, path in thread_instances(args, quick):
        n = 34 if path == "karate" else int(open(path).readline())
        budget = min(20, max(5, round(0.05 * n)))
        task = {"kind": "local_search", "path": path, "budget": budget, "distance": 3,
                "seed": 1, "cap": 1, "config": {"idle_iteration_cap": 20 if n <= 2000 else 10}}
        repeats = 3 if n <= 2000 else 1
        one, _ = timed(args.new, task, repeats)
        every, _ = timed(args.new, dict(task, cap=0), repeats)
        speedup = one / every
        worst = speedup if worst is None else min(worst, speedup)
        note = "" if speedup >= 1 / 1.1 else "  slower by more than 10 %"
        print(f"{label:<44} {one:9.3f} {every:9.3f} {speedup:7.2f}x{note}", flush=True)
    print(f"smallest speed-up of every thread over one: {worst:.2f}x", flush=True)


def proven_optima(args):
    """(graph, distance, budget, optimum) for every bold entry of the README."""
    cases = []
    columns = [(l, k) for l in (3, 4, 5) for k in (5, 10, 15)]
    for line in (args.dir / "README.md").read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 10 or not (args.dir / SB / f"{cells[0]}.txt").exists():
            continue
        for (distance, budget), cell in zip(columns, cells[1:]):
            match = re.fullmatch(r"\*\*(\d+)\*\*", cell)
            if match:
                cases.append((cells[0], distance, budget, int(match.group(1))))
    return cases


def section_population(args):
    cases = proven_optima(args)
    print(f"\npopulation search on {len(cases)} proven-optimum cases: {args.limit:g} s, seed 1, "
          f"one thread, {args.jobs} processes at a time per build", flush=True)
    builds = [("new", args.new)] + ([("old", args.old)] if args.population_old else [])
    summary = {}
    for label, python in builds:
        def one(case):
            name, distance, budget, optimum = case
            task = {"kind": "population", "path": str(args.dir / SB / f"{name}.txt"),
                    "budget": budget, "distance": distance, "cap": 1, "limit": args.limit}
            return case, run(python, task)

        reached = reached_initial = 0
        worst_overrun = (0.0, None)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for case, out in pool.map(one, cases):
                initial, best, init_time, generations = out["result"]
                reached += best <= case[3]
                reached_initial += initial <= case[3]
                overrun = init_time - args.limit
                if overrun > worst_overrun[0]:
                    worst_overrun = (overrun, case)
                if args.verbose:
                    print(f"  {label} {case}: initial {initial} best {best} init {init_time:.2f} s "
                          f"generations {generations}", flush=True)
        summary[label] = (reached, reached_initial, worst_overrun)
        where = "" if worst_overrun[1] is None else f" ({worst_overrun[1][0]} L={worst_overrun[1][1]} K={worst_overrun[1][2]})"
        print(f"{label}: optimum reached {reached}/{len(cases)} ({reached_initial} already by "
              f"initialize); largest initialize overrun {worst_overrun[0]:.2f} s{where}", flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker_main(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", help="interpreter with the old build installed (required)")
    parser.add_argument("--new", default=sys.executable,
                        help="interpreter with the new build installed (default: this one)")
    parser.add_argument("--dir", type=pathlib.Path, default=DEFAULT_DIR)
    parser.add_argument("--local-search", action="store_true")
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--threads", action="store_true")
    parser.add_argument("--population", action="store_true")
    parser.add_argument("--after-removal", action="store_true")
    parser.add_argument("--local-search-4", action="store_true")
    parser.add_argument("--heavy-threads", action="store_true")
    parser.add_argument("--initialize", action="store_true")
    parser.add_argument("--large-limits", action="store_true")
    parser.add_argument("--population-old", action="store_true",
                        help="also run the population cases on the old build (slow)")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--limit", type=float, default=10.0, help="population run time, seconds")
    parser.add_argument("--jobs", type=int, default=1,
                        help="population processes at a time (each capped to one thread)")
    parser.add_argument("--timeout", type=float, default=None,
                        help="give up on a run after this many seconds (shown as >limit)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if not args.old:
        parser.error("--old is required")
    TIMEOUT[0] = args.timeout
    sections = ["local_search", "cold", "after_removal", "local_search_4", "initialize",
                "large_limits", "population", "heavy_threads", "threads"]
    chosen = any(getattr(args, name) for name in sections)
    if args.all:
        for name in sections:
            setattr(args, name, True)
    if not chosen and not args.all:
        # Quick look: two local searches and the thread check on a few graphs.
        header("quick: DCNP local search, distance 3, budget 20, one thread")
        for name in ["netscience", "S.Cerevisae"]:
            task = {"kind": "local_search", "path": str(args.dir / SB / f"{name}.txt"),
                    "budget": 20, "distance": 3, "seed": 1, "cap": 1}
            row(name, *side_by_side(args, task))
        section_threads(args, quick=True)
        return
    for name in sections:
        if not getattr(args, name):
            continue
        if name == "threads":
            section_threads(args, quick=False)
        else:
            globals()[f"section_{name}"](args)


if __name__ == "__main__":
    os.environ.setdefault("PYTHONHASHSEED", "0")
    main()
