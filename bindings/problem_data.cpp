/*
 * Registers the problem data with Python: construction from a node count or from one of two file
 * formats, node and edge insertion, and factories for the two graph kinds.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/bindings.h"
#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/problem_data.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindProblemData(py::module_& m) {
    // The graph factories pass ownership of their returned object to Python, which deletes it with
    // the wrapper; reference_internal on the two accessors keeps this ProblemData alive as long as
    // anything they return.
    py::class_<ProblemData>(m, "ProblemData")
        .def(py::init<int>(), py::arg("num_nodes"))
        .def_static("read_from_adjacency_list_file", &ProblemData::readFromAdjacencyListFile,
                    py::arg("filename"))
        .def_static("read_from_dimacs_edge_file", &ProblemData::readFromDIMACSEdgeFile,
                    py::arg("filename"))
        .def("create_original_graph", &ProblemData::createOriginalGraph, py::arg("budget"),
             py::arg("seed"), py::return_value_policy::take_ownership)
        .def("create_original_dcnp_graph", &ProblemData::createOriginalDCNPGraph, py::arg("budget"),
             py::arg("distance"), py::arg("seed"), py::return_value_policy::take_ownership)
        .def("add_node", &ProblemData::addNode, py::arg("node_id"))
        .def("add_edge", &ProblemData::addEdge, py::arg("u"), py::arg("v"))
        .def("get_nodes_set", &ProblemData::getNodesSet, py::return_value_policy::reference_internal)
        .def("get_adj_list", &ProblemData::getAdjList, py::return_value_policy::reference_internal)
        .def("num_nodes", &ProblemData::numNodes);
}

}  // namespace zentrik::bindings
