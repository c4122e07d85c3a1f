#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "core/cnp_graph.h"

namespace py = pybind11;

namespace zentrik::bindings {

namespace {

// The graph indexes its per-node arrays by id without checks, so ids coming
// from Python are validated here (IndexError).
void checkNodeId(const CNP_Graph& graph, int node) {
    if (node < 0 || node >= graph.getNodeIdBound()) {
        throw std::out_of_range("node id " + std::to_string(node) + " is out of range [0, " +
                                std::to_string(graph.getNodeIdBound()) + ")");
    }
}

void checkNodeIds(const CNP_Graph& graph, const NodeSet& nodes) {
    for (int node : nodes) checkNodeId(graph, node);
}

}  // namespace

void bindCNPGraph(py::module_& m) {
    py::class_<CNP_Graph>(m, "CNP_Graph")
        .def(py::init<>())
        .def("clone", &CNP_Graph::clone)
        .def("update_graph_by_removed_nodes",
             [](CNP_Graph& graph, const NodeSet& nodes) {
                 checkNodeIds(graph, nodes);
                 graph.updateGraphByRemovedNodes(nodes);
             })
        .def("get_reduced_graph_by_removed_nodes",
             [](CNP_Graph& graph, const NodeSet& nodes) {
                 checkNodeIds(graph, nodes);
                 graph.getReducedGraphByRemovedNodes(nodes);
             })
        .def("add_node",
             [](CNP_Graph& graph, int node) {
                 checkNodeId(graph, node);
                 graph.addNode(node);
             })
        .def("remove_node",
             [](CNP_Graph& graph, int node) {
                 checkNodeId(graph, node);
                 graph.removeNode(node);
             })
        .def("remove_best_nodes_from_set", &CNP_Graph::removeBestNodesFromSet,
             py::arg("candidate_nodes"))
        .def("is_node_removed",
             [](const CNP_Graph& graph, int node) {
                 checkNodeId(graph, node);
                 return graph.isNodeRemoved(node);
             })
        .def("get_num_nodes", &CNP_Graph::getNumNodes)
        .def("get_removed_nodes",
             [](const CNP_Graph& graph) { return toPySet(graph.getRemovedNodes()); })
        .def("set_node_age",
             [](CNP_Graph& graph, int node, int age) {
                 checkNodeId(graph, node);
                 graph.setNodeAge(node, age);
             })
        .def("get_objective_value", &CNP_Graph::getObjectiveValue)
        .def("get_random_full_budget_graph", &CNP_Graph::getRandomFullBudgetGraph, py::arg("seed"),
             py::return_value_policy::take_ownership)
        .def("get_random_partial_graph", &CNP_Graph::getRandomPartialGraph,
             py::arg("partial_budget"), py::arg("seed"), py::return_value_policy::take_ownership)
        .def("initialize_components_and_mapping", &CNP_Graph::initializeComponentsAndMapping);
}

}  // namespace zentrik::bindings
