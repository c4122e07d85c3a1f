/*
 * Registers the solver's configuration, event and report records as Python classes whose fields
 * read and write the C++ members in place; the nested records (search, l2ns, report) are reached
 * through their owners, and only the local search result converts a field, its node set, into a
 * Python set.
 */
#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "core/config.h"
#include "core/records.h"

namespace py = pybind11;

namespace zentrik::bindings {

// Field getters use pybind11's reference_internal policy: reading a record
// field (`l2ns`, `report`) gives an object that refers into its owner and
// keeps it alive; the setters copy the assigned record in.
void bindRecords(py::module_& m) {
    // A population copies this record once at construction, and a local search copies its
    // L2NSConfig at each call, so editing either afterwards leaves a run already started
    // unchanged.
    py::class_<SolverConfig>(m, "SolverConfig")
        .def(py::init<>())
        .def_readwrite("population_size", &SolverConfig::population_size)
        .def_readwrite("thread_count", &SolverConfig::thread_count)
        .def_readwrite("stagnation_threshold", &SolverConfig::stagnation_threshold)
        .def_readwrite("interaction_period", &SolverConfig::interaction_period)
        .def_readwrite("seed", &SolverConfig::seed)
        .def_readwrite("relaxation_coefficient", &SolverConfig::relaxation_coefficient)
        .def_readwrite("backbone_rate", &SolverConfig::backbone_rate)
        .def_readwrite("display_interval", &SolverConfig::display_interval)
        .def_readwrite("max_runtime", &SolverConfig::max_runtime)
        .def_readwrite("search", &SolverConfig::search)
        .def_readwrite("l2ns", &SolverConfig::l2ns);
    // resolved_l2ns is internal to a population and not exposed.

    py::class_<L2NSConfig>(m, "L2NSConfig")
        .def(py::init<>())
        .def_readwrite("allowable_idle_iterations", &L2NSConfig::allowable_idle_iterations)
        .def_readwrite("min_destroy_size", &L2NSConfig::min_destroy_size)
        .def_readwrite("max_destroy_size", &L2NSConfig::max_destroy_size)
        .def_readwrite("idle_iteration_cap", &L2NSConfig::idle_iteration_cap)
        .def_readwrite("idle_iteration_floor", &L2NSConfig::idle_iteration_floor)
        .def_readwrite("impact_selection_rate", &L2NSConfig::impact_selection_rate)
        .def_readwrite("randomize_destroy_size", &L2NSConfig::randomize_destroy_size)
        .def_readwrite("adaptive_max_idle_iterations", &L2NSConfig::adaptive_max_idle_iterations)
        .def_readwrite("adaptive_min_destroy_size", &L2NSConfig::adaptive_min_destroy_size)
        .def_readwrite("adaptive_max_destroy_size", &L2NSConfig::adaptive_max_destroy_size)
        .def_readwrite("adaptive_growth_interval", &L2NSConfig::adaptive_growth_interval);

    // A default constructor is exposed, so Python can build these records itself as well as
    // receive them.
    py::class_<IterationEvent>(m, "IterationEvent")
        .def(py::init<>())
        .def_readwrite("iteration", &IterationEvent::iteration)
        .def_readwrite("elapsed", &IterationEvent::elapsed)
        .def_readwrite("best_objective", &IterationEvent::best_objective)
        .def_readwrite("population_size", &IterationEvent::population_size);

    // Carried inside HPCEvent.report, registered next.
    py::class_<HPCReport>(m, "HPCReport")
        .def(py::init<>())
        .def_readwrite("hpc_triggered", &HPCReport::hpc_triggered)
        .def_readwrite("candidate_obj_value", &HPCReport::candidate_obj_value)
        .def_readwrite("improved_main_best", &HPCReport::improved_main_best);

    // report is a nested HPCReport; reading it gives a view into this event, so setting one of its
    // fields changes the event.
    py::class_<HPCEvent>(m, "HPCEvent")
        .def(py::init<>())
        .def_readwrite("iteration", &HPCEvent::iteration)
        .def_readwrite("report", &HPCEvent::report);

    // solution is read-only: each read builds a new Python set from the C++ node set, so adding to
    // it does not change the result; obj_value stays writable.
    py::class_<LocalSearchResult>(m, "LocalSearchResult")
        .def(py::init<>())
        .def_property_readonly("solution",
                               [](const LocalSearchResult& r) { return toPySet(r.solution); })
        .def_readwrite("obj_value", &LocalSearchResult::obj_value);
}

}  // namespace zentrik::bindings
