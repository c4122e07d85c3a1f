#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "core/dcnp_graph.h"

namespace py = pybind11;

namespace zentrik::bindings {

namespace {

// The graph indexes its arrays by id without checks; ids coming from Python
// are checked here so that a bad id raises IndexError instead of corrupting memory.
void requireNodeId(const DCNP_Graph& graph, int nodeId) {
    if (nodeId < 0 || nodeId >= graph.getNumNodes()) {
        throw std::out_of_range("node id " + std::to_string(nodeId) +
                                " is out of range for a graph with " +
                                std::to_string(graph.getNumNodes()) + " nodes");
    }
}

void requireNodeIds(const DCNP_Graph& graph, const NodeSet& nodeIds) {
    for (int id : nodeIds) requireNodeId(graph, id);
}

}  // namespace

void bindDCNPGraph(py::module_& m) {
    // The whole-graph operations run their worker threads with the GIL held;
    // the workers never touch Python objects.
    py::class_<DCNP_Graph>(m, "DCNP_Graph")
        .def(py::init<>())
        .def("clone", &DCNP_Graph::clone)
        .def("update_graph_by_removed_nodes",
             [](DCNP_Graph& g, const NodeSet& nodeIds) {
                 requireNodeIds(g, nodeIds);
                 g.updateGraphByRemovedNodes(nodeIds);
             })
        .def("get_reduced_graph_by_removed_nodes",
             [](DCNP_Graph& g, const NodeSet& nodeIds) {
                 requireNodeIds(g, nodeIds);
                 g.getReducedGraphByRemovedNodes(nodeIds);
             })
        .def("add_node",
             [](DCNP_Graph& g, int nodeId) {
                 requireNodeId(g, nodeId);
                 g.addNode(nodeId);
             })
        .def("remove_node",
             [](DCNP_Graph& g, int nodeId) {
                 requireNodeId(g, nodeId);
                 g.removeNode(nodeId);
             })
        .def("is_node_removed",
             [](const DCNP_Graph& g, int nodeId) {
                 requireNodeId(g, nodeId);
                 return g.isNodeRemoved(nodeId);
             })
        .def("get_num_nodes", &DCNP_Graph::getNumNodes)
        .def("get_removed_nodes", [](const DCNP_Graph& g) { return toPySet(g.getRemovedNodes()); })
        .def("set_node_age",
             [](DCNP_Graph& g, int nodeId, int age) {
                 requireNodeId(g, nodeId);
                 g.setNodeAge(nodeId, age);
             })
        .def("get_objective_value", &DCNP_Graph::getObjectiveValue)
        .def("get_random_full_budget_graph", &DCNP_Graph::getRandomFullBudgetGraph, py::arg("seed"),
             py::return_value_policy::take_ownership)
        .def("get_random_partial_graph", &DCNP_Graph::getRandomPartialGraph,
             py::arg("partial_budget"), py::arg("seed"), py::return_value_policy::take_ownership)
        .def("build_tree", &DCNP_Graph::buildTree)
        .def("calculate_khop_tree_size", &DCNP_Graph::calculateKhopTreeSize)
        .def("find_best_node_to_remove", &DCNP_Graph::findBestNodeToRemove)
        .def("find_best_node_to_add", &DCNP_Graph::findBestNodeToAdd)
        .def("random_select_node_to_remove", &DCNP_Graph::randomSelectNodeToRemove);
}

}  // namespace zentrik::bindings
