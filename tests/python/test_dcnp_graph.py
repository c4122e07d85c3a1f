import random

import networkx as nx
import pytest

import _zentrik
from _zentrik import DCNP_Graph

from helpers import make_data

PATH4 = [(0, 1), (1, 2), (2, 3)]


def make_graph(n=4, edges=PATH4, budget=2, distance=2, seed=1):
    return make_data(n, edges).create_original_dcnp_graph(budget, distance, seed)


def test_default_graph_is_empty():
    """DCNP_Graph() has no nodes, objective 0 and nothing to select."""
    g = DCNP_Graph()
    assert g.get_num_nodes() == 0
    assert g.get_objective_value() == 0
    assert g.calculate_khop_tree_size() == 0
    assert g.get_removed_nodes() == set()
    assert g.find_best_node_to_remove() == -1
    assert g.find_best_node_to_add() == -1
    with pytest.raises(ValueError, match="^max must be positive$"):
        g.random_select_node_to_remove()


def test_create_original_dcnp_graph():
    """Graphs from an instance count the pairs within the hop limit, keywords accepted."""
    data = make_data(4, PATH4)
    assert data.create_original_dcnp_graph(1, 1, 7).get_objective_value() == 3
    g = data.create_original_dcnp_graph(budget=1, distance=3, seed=7)
    assert type(g) is DCNP_Graph
    assert g.get_objective_value() == 6
    data.add_edge(0, 3)  # the graph keeps its own copy
    assert g.get_objective_value() == 6


@pytest.mark.parametrize(
    "data, distance, message",
    [
        (make_data(4, PATH4), 0, "DCNP distance must be positive"),  # zero hop limit
        (make_data(4, PATH4), -3, "DCNP distance must be positive"),  # negative hop limit
        (make_data(0, [(0, 5)]), 2, "node IDs must be exactly 0 to n-1"),  # ids with a gap
        (make_data(0, [(0, 5)]), 0, "DCNP distance must be positive"),  # distance checked first
    ],
)
def test_create_original_dcnp_graph_rejects(data, distance, message):
    """Bad hop limits and ids with gaps raise ValueError."""
    with pytest.raises(ValueError, match=message):
        data.create_original_dcnp_graph(2, distance, 1)


def test_registration_order():
    """Methods are registered in the documented order."""
    names = [k for k in vars(DCNP_Graph) if not k.startswith("_")]
    assert names == [
        "clone",
        "update_graph_by_removed_nodes",
        "get_reduced_graph_by_removed_nodes",
        "add_node",
        "remove_node",
        "is_node_removed",
        "get_num_nodes",
        "get_removed_nodes",
        "set_node_age",
        "get_objective_value",
        "get_random_full_budget_graph",
        "get_random_partial_graph",
        "build_tree",
        "calculate_khop_tree_size",
        "find_best_node_to_remove",
        "find_best_node_to_add",
        "random_select_node_to_remove",
    ]
    assert not hasattr(DCNP_Graph, "remove_best_nodes_from_set")


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.add_node(arg0=1),  # unnamed parameter passed by keyword
        lambda g: g.remove_node(1.0),  # float id
        lambda g: g.is_node_removed(2**31),  # id outside 32 bits
        lambda g: g.update_graph_by_removed_nodes([1, 2]),  # list instead of a set
        lambda g: g.get_reduced_graph_by_removed_nodes((1,)),  # tuple instead of a set
        lambda g: g.set_node_age(node_id=1, age=2),  # unnamed parameters by keyword
        lambda g: g.get_random_partial_graph(2, 5.0),  # float seed
    ],
)
def test_refused_arguments(call):
    """Arguments the conversions refuse raise TypeError and leave the graph alone."""
    g = make_graph()
    with pytest.raises(TypeError):
        call(g)
    assert g.get_removed_nodes() == set()
    assert g.get_objective_value() == 5


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.add_node(4),  # one past the last id
        lambda g: g.add_node(-1),  # negative id
        lambda g: g.remove_node(100),  # far out
        lambda g: g.is_node_removed(4),  # read by id
        lambda g: g.set_node_age(-2, 7),  # age by id
        lambda g: g.update_graph_by_removed_nodes({0, 4}),  # one bad id in the set
        lambda g: g.get_reduced_graph_by_removed_nodes({-1}),  # cut with a bad id
    ],
)
def test_out_of_range_ids(call):
    """Ids outside [0, n) raise IndexError before the graph changes."""
    g = make_graph()
    g.remove_node(1)
    with pytest.raises(IndexError, match="out of range"):
        call(g)
    assert g.get_removed_nodes() == {1}
    assert g.get_objective_value() == 1


def test_removed_nodes_are_fresh_sets():
    """Each get_removed_nodes call returns a new set detached from the graph."""
    g = make_graph()
    g.remove_node(2)
    first, second = g.get_removed_nodes(), g.get_removed_nodes()
    assert first == second == {2}
    assert first is not second
    first.add(0)
    assert g.get_removed_nodes() == {2}
    assert g.is_node_removed(2) is True
    assert g.is_node_removed(0) is False


def test_clone_and_random_copies_are_independent():
    """Copies share nothing with their source; equal seeds give equal copies."""
    g = make_graph(budget=2)
    c = g.clone()
    c.remove_node(0)
    g.remove_node(3)
    assert c.get_removed_nodes() == {0}
    assert g.get_removed_nodes() == {3}

    full = g.get_random_full_budget_graph(seed=11)
    assert len(full.get_removed_nodes()) == 2
    assert full.get_removed_nodes() == g.get_random_full_budget_graph(11).get_removed_nodes()
    partial = g.get_random_partial_graph(partial_budget=3, seed=5)
    assert len(partial.get_removed_nodes()) == 3
    assert g.get_random_partial_graph(0, 5).get_removed_nodes() == set()
    assert g.get_removed_nodes() == {3}
    del g  # copies outlive their source
    assert full.get_num_nodes() == 4


def test_reduced_graph_changes_graph_in_place():
    """get_reduced_graph_by_removed_nodes returns None and cuts the nodes out."""
    g = make_graph(distance=1)
    g.remove_node(1)
    assert g.get_reduced_graph_by_removed_nodes({1}) is None
    assert g.get_removed_nodes() == set()
    assert g.get_num_nodes() == 4
    assert g.get_objective_value() == 1  # only the edge 2-3 is left


def test_selection_on_a_path():
    """Path 0-1-2 with hop limit 1: the middle node is best to remove and to re-add."""
    g = make_graph(3, [(0, 1), (1, 2)], distance=1)
    assert g.find_best_node_to_remove() == 1
    g.remove_node(1)
    assert g.get_objective_value() == 0
    assert g.random_select_node_to_remove() in (0, 2)
    assert g.find_best_node_to_add() == 1
    g.update_graph_by_removed_nodes({0, 1, 2})
    assert g.find_best_node_to_remove() == -1
    assert g.random_select_node_to_remove() == -1
    assert g.find_best_node_to_add() in (0, 1, 2)


@pytest.mark.parametrize("distance", [1, 2, 3, 2**31 - 1])  # the last: any distance at all
def test_objective_matches_networkx(distance):
    """The objective equals the networkx count of live pairs within the hop limit."""
    rng = random.Random(distance)
    n = 60
    graph = nx.gnp_random_graph(n, 0.05, seed=distance)
    g = make_data(n, graph.edges()).create_original_dcnp_graph(10, distance, 3)

    def networkx_pairs(removed):
        live = graph.subgraph(v for v in graph if v not in removed)
        within = sum(
            len(nx.single_source_shortest_path_length(live, v, cutoff=distance)) - 1 for v in live
        )
        return within // 2

    assert g.get_objective_value() == networkx_pairs(set())
    for _ in range(40):
        v = rng.randrange(n)
        if g.is_node_removed(v):
            g.add_node(v)
        else:
            g.remove_node(v)
        removed = g.get_removed_nodes()
        assert g.get_objective_value() == networkx_pairs(removed)
    g.remove_node(g.find_best_node_to_remove())
    assert g.calculate_khop_tree_size() == networkx_pairs(g.get_removed_nodes())
    g.build_tree()
    assert g.get_objective_value() == networkx_pairs(g.get_removed_nodes())


def test_largest_hop_limit_counts_every_connected_pair_in_a_local_search():
    """At hop limit 2**31-1 a local search ends, on the connected pairs networkx counts."""
    graph = nx.gnp_random_graph(80, 0.03, seed=5)
    start = make_data(80, graph.edges()).create_original_dcnp_graph(6, 2**31 - 1, 3)
    start = start.get_random_full_budget_graph(4)
    result = _zentrik.run_dcnp_l2ns(start, 2, _zentrik.L2NSConfig())
    live = graph.subgraph(v for v in graph if v not in result.solution)
    pairs = sum(len(c) * (len(c) - 1) // 2 for c in nx.connected_components(live))
    assert result.obj_value == pairs


def test_module_exports_the_class():
    """DCNP_Graph is a module attribute without instance dictionary."""
    assert _zentrik.DCNP_Graph is DCNP_Graph
    with pytest.raises(AttributeError):
        DCNP_Graph().some_attribute = 1
