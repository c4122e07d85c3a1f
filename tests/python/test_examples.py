"""The README's Python snippet, the example drivers and the benchmarks' set-up
checks, each run as a user runs them: a separate interpreter, from the files."""

import ast
import pathlib
import re
import shutil
import subprocess
import sys

import networkx as nx
import pytest

from helpers import cnp_pairs, dcnp_pairs

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUNDLED = ROOT / "data" / "pa_n250_m2.txt"
STARS = ROOT / "data" / "stars_3x9.txt"  # every search converges to the three centres
STAMP = re.compile(r"^\s*(\d+\.\d) s  ", re.MULTILINE)
STATUS = re.compile(r"^\s*\d+\.\d s  (.+), generation \d+, best \S+$", re.MULTILINE)


def run(*args):
    """Runs python with args from the repository root; fails the test with the
    output when the exit status is not 0."""
    done = subprocess.run([sys.executable, *map(str, args)], cwd=ROOT, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


def read_graph(path):
    graph = nx.Graph()
    lines = pathlib.Path(path).read_text().split("\n")
    graph.add_nodes_from(range(int(lines[0])))
    for line in lines[1:]:
        if line.strip():
            u, rest = line.split(":")
            graph.add_edges_from((int(u), int(v)) for v in rest.split())
    return graph


def readme_snippet():
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.DOTALL)
    assert len(blocks) == 1, "the README should hold one Python snippet"
    return blocks[0]


def test_readme_snippet_runs_as_written(tmp_path):
    script = tmp_path / "snippet.py"
    script.write_text(readme_snippet())
    lines = run(script).splitlines()
    # the memetic search's best, printed as a (removed set, objective) tuple
    removed, objective = next(ast.literal_eval(line) for line in lines if line.startswith("("))
    assert len(removed) == 20
    assert objective == cnp_pairs(read_graph(BUNDLED), removed)


# arguments, hop limit (None for CNP), budget
EVOLVE_RUNS = {
    "cnp": (["--seconds", "2.5"], None, 25),
    "dcnp": (["--seconds", "1", "--dcnp", "2"], 2, 25),
    "converged": ([STARS, "--budget", "3", "--seconds", "30"], None, 3),
    "converged-dcnp": ([STARS, "--budget", "3", "--seconds", "30", "--dcnp", "2"], 2, 3),
}


@pytest.mark.parametrize("case", EVOLVE_RUNS)
def test_evolve_ends_with_a_true_best_solution(case):
    args, distance, budget = EVOLVE_RUNS[case]
    out = run(ROOT / "examples" / "evolve.py", *args, "--progress", "0.02")
    solution = ast.literal_eval(re.search(r"^best solution\s+(\[.*\])$", out, re.M).group(1))
    objective = int(re.search(r"^objective\s+(\d+) ", out, re.M).group(1))
    graph = read_graph(args[0] if case.startswith("converged") else BUNDLED)
    truth = cnp_pairs(graph, solution) if distance is None else dcnp_pairs(graph, solution, distance)
    assert (len(solution), objective) == (budget, truth)

    stamps = [float(s) for s in STAMP.findall(out)]
    if case.startswith("converged"):
        # stops at once instead of waiting out the time limit, and says why
        assert "the population converged to a single solution after 0 generations" in out
        assert (sorted(solution), objective) == ([0, 10, 20], 0)
        assert stamps[-1] < 10
    else:
        assert "time limit reached" in out
        # status lines come in quiet times: between the CNP generations, and
        # while the DCNP populations are built, a call of many progress
        # intervals (more than the one line that may follow such a call)
        stages = STATUS.findall(out)
        if distance is None:
            assert "evolving" in stages
        else:
            assert stages.count("building the initial populations") >= 2


@pytest.mark.parametrize("args", [[], ["--dcnp", "2"]], ids=["cnp", "dcnp"])
def test_solve_runs_on_the_bundled_instance(args):
    out = run(ROOT / "examples" / "solve.py", *args)
    start = int(re.search(r"^start objective\s+(\d+)$", out, re.M).group(1))
    objective = int(re.search(r"^objective\s+(\d+)$", out, re.M).group(1))
    assert objective <= start


def test_population_bench_stops_a_converged_run_and_marks_it(tmp_path):
    # the star fixture stands in for Bovine (budget 3) in a folder laid out as the standard set
    (tmp_path / "realworld").mkdir()
    shutil.copy(STARS, tmp_path / "realworld" / "Bovine.txt")
    out = run(ROOT / "bench" / "population_bench.py", "--dir", tmp_path, "--limit", "30", "Bovine")
    row = next(line for line in out.splitlines() if line.startswith("Bovine"))
    assert row.split()[-3:] == ["0", "-100.0", "0*"]  # best 0, 0 generations, marked
    assert "converged to a single solution" in out


# benchmark, its arguments, a file it needs
BENCHES = [
    ("l2ns_bench.py", ["Ecoli"], "realworld/Ecoli.txt"),
    ("population_bench.py", ["Ecoli"], "realworld/Ecoli.txt"),
    ("search_limits_bench.py", ["runtime"], "cnp/realworld/grqc.txt"),
]


@pytest.mark.parametrize("bench, args, needed", BENCHES, ids=[b[0] for b in BENCHES])
def test_benchmarks_name_missing_instances(bench, args, needed, tmp_path):
    for folder, expected in [(tmp_path / "absent", "does not exist"),
                             (tmp_path, str(tmp_path / needed))]:
        done = subprocess.run([sys.executable, ROOT / "bench" / bench, "--dir", folder, *args],
                              cwd=ROOT, capture_output=True, text=True, timeout=60)
        assert done.returncode != 0
        assert "Traceback" not in done.stderr
        assert str(folder) in done.stderr and expected in done.stderr
