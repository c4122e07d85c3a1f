"""The README's Python snippet, the example drivers and the benchmarks' set-up
checks, each run as a user runs them: a separate interpreter, from the files."""

import ast
import os
import pathlib
import re
import resource
import shlex
import shutil
import signal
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


def test_readme_driver_command_works_after_set_up():
    """The command the README gives for right after set-up runs as written
    (with a short time limit appended)."""
    blocks = re.findall(r"```sh\n(.*?)```", (ROOT / "README.md").read_text(), re.DOTALL)
    command = next(line for block in blocks for line in block.splitlines()
                   if line.startswith(".venv/bin/python examples/"))
    done = subprocess.run([*shlex.split(command), "--seconds", "0.5"], cwd=ROOT,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert re.search(r"^objective\s+\d+ with \d+ nodes removed", done.stdout, re.M)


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


def interrupted_evolve(args, wait_for, again=None, script=ROOT / "examples" / "evolve.py"):
    """Runs script (evolve.py) with args, sends it SIGINT once a stdout line
    contains wait_for, and again once a later line contains `again` (if given);
    returns (exit status, stdout, stderr)."""
    child = subprocess.Popen([sys.executable, script, *map(str, args)],
                             cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seen = []
    signals = [text for text in (wait_for, again) if text is not None]
    try:
        for line in child.stdout:
            seen.append(line)
            if signals[0] in line:
                child.send_signal(signal.SIGINT)
                signals.pop(0)
                if not signals:
                    break
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    return child.returncode, "".join(seen) + out, err


def first_interrupt_line(call):
    """What evolve.py says at once on a Ctrl-C while `call` runs: that it waits
    for the call, and what a second Ctrl-C does."""
    return (f"interrupt seen: the run ends once the running call ({call}) has returned, with the "
            f"best solution so far; a second Ctrl-C ends it at once and loses that call's result\n")


def check_interrupted_ending(status, out, err, graph, distance, budget):
    """Exit status 130 without a traceback; the interruption line, then the
    best solution and its true objective as the last lines."""
    assert status == 130, f"{out}\n{err}"
    assert "Traceback" not in err and err == ""
    lines = out.splitlines()
    count = int(re.search(r"interrupted after (\d+) generations?$", lines[-3]).group(1))
    solution = ast.literal_eval(re.fullmatch(r"best solution\s+(\[.*\])", lines[-2]).group(1))
    ending = re.fullmatch(r"objective\s+(\d+) with (\d+) nodes removed after (\d+) generations?",
                          lines[-1])
    objective = int(ending.group(1))
    truth = cnp_pairs(graph, solution) if distance is None else dcnp_pairs(graph, solution, distance)
    assert (len(solution), int(ending.group(2)), int(ending.group(3))) == (budget, budget, count)
    assert objective == truth
    return count


def test_evolve_interrupted_in_the_generation_loop_ends_with_its_best():
    """Ctrl-C between generations: the best so far, exit status 130, no traceback."""
    status, out, err = interrupted_evolve(["--seconds", "120", "--progress", "0.25"],
                                          wait_for="initial best")
    check_interrupted_ending(status, out, err, read_graph(BUNDLED), None, 25)
    assert "time limit reached" not in out


def test_evolve_interrupted_during_initialize_ends_once_it_returns(tmp_path):
    """Ctrl-C while initialize runs (until its 2 s deadline on this instance) is
    acknowledged while the call still runs, and the run ends once it returns:
    the initial best, after 0 generations."""
    graph = nx.barabasi_albert_graph(2000, 2, seed=5)
    instance = tmp_path / "ba2000.txt"
    instance.write_text(f"{len(graph)}\n" + "".join(
        f"{u}: {' '.join(map(str, sorted(graph[u])))}\n" for u in sorted(graph)))
    status, out, err = interrupted_evolve(
        [instance, "--dcnp", "2", "--budget", "20", "--seconds", "2", "--progress", "0.25"],
        wait_for="building the initial populations")
    assert check_interrupted_ending(status, out, err, graph, 2, 20) == 0
    assert "initial best" in out and "time limit reached" not in out
    # said before initialize returned (its result is the "initial best" line)
    seen = first_interrupt_line("initialize")
    assert out.count(seen) == 1
    assert out.index(seen) < out.index("initial best")


def test_evolve_interrupted_before_a_best_exists_says_so(tmp_path):
    """Ctrl-C while the instance is read: no solution to show, still 130 and no traceback."""
    # The child sends itself SIGINT right after reading, as a user's Ctrl-C
    # during a long read would arrive.
    wrapper = tmp_path / "interrupt_after_reading.py"
    wrapper.write_text(f"""
import os, runpy, signal, sys
import _zentrik
read = _zentrik.ProblemData.read_from_adjacency_list_file
def read_then_interrupt(path):
    data = read(path)
    os.kill(os.getpid(), signal.SIGINT)
    return data
_zentrik.ProblemData.read_from_adjacency_list_file = staticmethod(read_then_interrupt)
sys.path.insert(0, {str(ROOT / "examples")!r})
sys.argv[0] = {str(ROOT / "examples" / "evolve.py")!r}
runpy.run_path(sys.argv[0], run_name="__main__")
""")
    done = subprocess.run([sys.executable, wrapper, "--seconds", "60"], cwd=ROOT,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 130, f"{done.stdout}\n{done.stderr}"
    assert done.stderr == ""
    assert done.stdout.endswith("interrupted before the search began: no solution to show\n")
    assert "best solution" not in done.stdout


EVOLVE = ROOT / "examples" / "evolve.py"
SOLVE = ROOT / "examples" / "solve.py"


@pytest.mark.parametrize("call", ["initialize", "advance_one_generation"])
def test_evolve_ends_at_once_on_a_second_interrupt(call, tmp_path):
    """A second Ctrl-C while a call runs ends the run without waiting for it:
    exit status 130, no traceback, and one line that names the call whose
    result is lost and gives the best objective from before it."""
    if call == "initialize":
        # initialize runs for seconds on this DCNP instance under a long time limit
        graph = nx.barabasi_albert_graph(2000, 2, seed=5)
        script = EVOLVE
        instance = tmp_path / "ba2000.txt"
        instance.write_text(f"{len(graph)}\n" + "".join(
            f"{u}: {' '.join(map(str, sorted(graph[u])))}\n" for u in sorted(graph)))
        args = [instance, "--dcnp", "2", "--budget", "20"]
        running = "building the initial populations"
    else:
        # each generation takes ten minutes
        script = tmp_path / "slow_generations.py"
        script.write_text(f"""
import runpy, sys, time
import _zentrik
advance = _zentrik.DualPopulation.advance_one_generation
def slow_advance(self):
    time.sleep(600)
    return advance(self)
_zentrik.DualPopulation.advance_one_generation = slow_advance
sys.path.insert(0, {str(ROOT / "examples")!r})
sys.argv[0] = {str(EVOLVE)!r}
runpy.run_path(sys.argv[0], run_name="__main__")
""")
        args = []
        running = "evolving, generation 0"
    # the status line `running` comes while the call runs
    status, out, err = interrupted_evolve([*args, "--seconds", "600", "--progress", "0.25"],
                                          running, again="interrupt seen", script=script)
    assert status == 130, f"{out}\n{err}"
    assert err == ""
    initial = re.search(r"initial best (\d+) ", out)
    # ended before the call returned: before initialize gave the initial best
    assert (initial is None) == (call == "initialize")
    best = "none yet" if initial is None else initial.group(1)
    assert out.endswith(f"second interrupt: the run ends now, the result of the running call "
                        f"({call}) is lost; best objective before it: {best}\n")
    assert first_interrupt_line(call) in out


# driver and arguments, stdout lines read before the reader stops, whether the
# driver's stdout is buffered (Python's default for a pipe)
CLOSED_OUTPUT = {
    "evolve": ([EVOLVE, "--seconds", "600", "--progress", "0.25"], 2, True),
    "solve": ([SOLVE], 0, True),
    "solve-unbuffered": ([SOLVE], 0, False),
}


@pytest.mark.parametrize("case", CLOSED_OUTPUT)
def test_drivers_end_quietly_once_their_output_is_closed(case):
    """A reader that stops reading (`| head -2`): the run ends after the running
    call, not at its time limit (which the timeout is far below), with exit
    status 1 as for Python's own closed pipe, and nothing on stderr."""
    args, lines, buffered = CLOSED_OUTPUT[case]
    env = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    if not buffered:
        env["PYTHONUNBUFFERED"] = "1"
    child = subprocess.Popen([sys.executable, *map(str, args)], cwd=ROOT, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(lines):
            child.stdout.readline()
        child.stdout.close()
        status = child.wait(timeout=120)
        err = child.stderr.read()
    finally:
        child.kill()
        child.wait()
    assert (status, err) == (1, "")


def command_id(driver, args):
    return " ".join([driver.stem, *(a.name if isinstance(a, pathlib.Path) else a for a in args)])


# driver, arguments, argparse's message
REFUSED_OPTIONS = [
    (EVOLVE, ["--progress", "0"], "argument --progress: must be a positive number of seconds"),
    (EVOLVE, ["--progress", "-1"], "argument --progress: must be a positive number of seconds"),
    (EVOLVE, ["--progress", "nan"], "argument --progress: must be a positive number of seconds"),
    (EVOLVE, ["--seconds", "0"], "argument --seconds: must be a positive number of seconds"),
    (EVOLVE, ["--seconds", "nan"], "argument --seconds: must be a positive number of seconds"),
    (EVOLVE, ["--budget", "-5"], "argument --budget: must be from 0 to 2147483647, not -5"),
    (EVOLVE, ["--budget", "2147483648"], "argument --budget: must be from 0 to 2147483647"),
    (EVOLVE, ["--aux-budget", "-1"], "argument --aux-budget: must be from 0 to 2147483647"),
    # the HPC step cannot complete a larger auxiliary solution to the budget
    (EVOLVE, ["--budget", "3", "--aux-budget", "4"],
     "argument --aux-budget: must not exceed --budget (3), not 4"),
    (EVOLVE, ["--dcnp", "0"], "argument --dcnp: must be from 1 to 2147483647, not 0"),
    # the bundled instance has 250 nodes
    (EVOLVE, ["--budget", "251"], "argument --budget: must not exceed the number of nodes (250), "
     "not 251"),
    (EVOLVE, ["--seed", "2147483648"], "argument --seed: must be from -2147483648 to 2147483647"),
    (EVOLVE, ["--budget", "1.5"], "argument --budget: invalid int value: '1.5'"),
    (EVOLVE, [ROOT / "absent.txt"], f"argument instance: Cannot open file: {ROOT / 'absent.txt'}"),
    (SOLVE, ["--budget", "-5"], "argument --budget: must be from 0 to 2147483647, not -5"),
    (SOLVE, ["--dcnp", "-1"], "argument --dcnp: must be from 1 to 2147483647, not -1"),
    (SOLVE, ["--budget", "251", "--dcnp", "2"],
     "argument --budget: must not exceed the number of nodes (250), not 251"),
    (SOLVE, ["--seed", "-2147483649"], "argument --seed: must be from -2147483648 to 2147483647"),
    (SOLVE, [ROOT / "README.md"], "argument instance: Failed to read node count from file"),
]


@pytest.mark.parametrize("driver, args, message", REFUSED_OPTIONS,
                         ids=[command_id(d, a) for d, a, _ in REFUSED_OPTIONS])
def test_drivers_refuse_options_that_cannot_work(driver, args, message):
    done = subprocess.run([sys.executable, driver, *map(str, args)], cwd=ROOT,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert done.stdout == ""
    assert f"{driver.name}: error: {message}" in done.stderr
    assert "Traceback" not in done.stderr


@pytest.mark.parametrize("driver", [SOLVE, EVOLVE], ids=["solve", "evolve"])
def test_drivers_refuse_a_neighbour_that_is_not_an_id(driver, tmp_path):
    """An id past 2^31-1 among the last record's neighbours is a usage error,
    not a lost edge."""
    instance = tmp_path / "bad_neighbour.txt"
    instance.write_text("3\n0: 1\n1: 0\n2: 3000000000 1\n")
    done = subprocess.run([sys.executable, driver, instance, "--budget", "1"], cwd=ROOT,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.endswith(f"{driver.name}: error: argument instance: Failed to read "
                                "neighbour id from adjacency-list file\n")


# driver, arguments, a line of what it prints: limits that work
ACCEPTED_EDGES = [
    # the default auxiliary budget stays within the budget
    (EVOLVE, [STARS, "--budget", "0", "--seconds", "30"], "budget 0 (auxiliary 0)"),
    (EVOLVE, [STARS, "--budget", "3", "--aux-budget", "0", "--seconds", "30"],
     "budget 3 (auxiliary 0)"),
    (EVOLVE, [STARS, "--budget", "3", "--aux-budget", "3", "--seconds", "30"],
     "budget 3 (auxiliary 3)"),
    (SOLVE, ["--budget", "0"], "removed nodes   0"),
    # the budget may be the node count: every node is removed
    (SOLVE, ["--budget", "250", "--seed", "-2147483648"], "removed nodes   250"),
    (EVOLVE, [STARS, "--budget", "30", "--seconds", "30"], "budget 30 (auxiliary 28)"),
]


@pytest.mark.parametrize("driver, args, expected", ACCEPTED_EDGES,
                         ids=[command_id(d, a) for d, a, _ in ACCEPTED_EDGES])
def test_drivers_accept_the_limits(driver, args, expected):
    assert expected in run(driver, *args)


def limit_memory():
    """Caps the child's address space at 4 GiB, so that a request for
    gigabytes fails at once whatever the machine's overcommit policy."""
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


@pytest.mark.parametrize("driver", [SOLVE, EVOLVE], ids=["solve", "evolve"])
def test_drivers_say_in_one_line_that_a_huge_id_exhausts_memory(driver, tmp_path):
    """A mistyped id of two billion extends the instance to two billion
    adjacency entries (about 100 GB): one line that says so, not a traceback."""
    instance = tmp_path / "typo.txt"
    instance.write_text("3\n0: 1\n1: 0 2\n2000000000: 1\n")
    done = subprocess.run([sys.executable, driver, instance], cwd=ROOT, capture_output=True,
                          text=True, timeout=60, preexec_fn=limit_memory)
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr == (f"{driver.name}: error: out of memory reading {instance}: the instance "
                           "makes room for every node id up to the largest one in the file "
                           "(a mistyped huge id?)\n")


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
