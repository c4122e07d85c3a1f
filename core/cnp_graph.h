#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/search_use.h"
#include "core/types.h"

namespace zentrik {

// Mutable state of one critical-node solution on one graph: adjacency (as sets
// and as flat CSR arrays), the removed set, the connected components of the live
// nodes and the pairwise connectivity of those components (the objective).
//
// Removing or re-inserting a node updates the components incrementally; every
// whole-graph operation recomputes them from scratch. Node ids are 0 .. n-1 with
// n fixed at construction. No operation checks its ids; callers (the Python
// binding) validate ids before they reach the graph.
//
// The adjacency must be symmetric: u lists v exactly when v lists u, as
// ProblemData builds it (and the cut keeps it). The searches rely on it (every
// live neighbour of a component's id lies in that component) and nothing
// checks it. One-sided adjacency gives wrong components and objectives, and
// the incremental updates may then meet component indices that no longer
// exist; the cut-vertex search is sized to stay within its buffers even so.
//
// Iteration orders (component order, id order inside a component, CSR order)
// and the number of draws on `rng` are part of the reproducible behaviour: the
// selection rules below break ties and pick at random with the graph's own engine.
class CNP_Graph {
public:
    struct Component {
        std::vector<int> nodes;
    };

    // Empty graph: no nodes, budget 0, engine seeded with 5489.
    CNP_Graph();
    // Takes over the node set and adjacency. Builds the CSR arrays but no
    // components: call initializeComponentsAndMapping() before use.
    CNP_Graph(NodeSet nodes, std::vector<NodeSet> adjList, int budget, int seed);
    // Copies the solution state and the engine; the adjacency, which no
    // operation but the cut changes, is shared with the source. Scratch that
    // holds nothing between calls is not copied.
    CNP_Graph(const CNP_Graph& other);
    CNP_Graph& operator=(const CNP_Graph&) = default;
    ~CNP_Graph() = default;

    // --- Graph state -------------------------------------------------------

    // Running out of memory: a change that throws rebuilds the components
    // from the removed set on its way out, so that the graph is what a fresh
    // build on that set gives; the removed set is the one from before the
    // call or the one the call was making. Should that rebuild run out of
    // memory too, the next change or selection rebuilds, and
    // getObjectiveValue() counts afresh until then.
    void initializeComponentsAndMapping();
    void removeNode(int nodeToRemove);
    void addNode(int nodeToAdd);

    // Counted afresh while a rebuild is pending (see below).
    Objective getObjectiveValue() const { return updateInterrupted ? countPairs() : objective; }
    // Ids now in the node set (drops when nodes are cut out of the graph).
    int getNumNodes() const { return static_cast<int>(topology->nodeOrder.size()); }
    // Valid ids are 0 .. getNodeIdBound()-1; fixed at construction.
    int getNodeIdBound() const { return numNodes; }
    // Nodes a full solution removes (lowered by cutting nodes out of the graph).
    int getBudget() const { return budget; }
    bool isNodeRemoved(int node) const { return removedFlags[node] != 0; }
    const NodeSet& getRemovedNodes() const { return removedNodes; }
    void setNodeAge(int node, int age) { nodeAge[node] = age; }

    // Replaces the removed set and recomputes the components.
    void updateGraphByRemovedNodes(const NodeSet& nodesToRemove);
    // Cuts the given nodes out of the graph (node set and edges), lowers the
    // budget by their count, empties the removed set and recomputes. The set
    // may be this graph's own removed set.
    void getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove);

    std::unique_ptr<CNP_Graph> clone() const;

    // --- Node selection ----------------------------------------------------

    // Random index among components at least halfway between the smallest and
    // largest size; always one draw (0 without a draw when there is none).
    int selectLargeComponent();
    // Node of the component with the smallest age; ties picked at random.
    int selectOldestNodeInComponent(int componentIndex);
    // Node of the component whose removal leaves the fewest pairs in it.
    int selectBestNodeToRemoveInComponent(int componentIndex);
    // Removed node whose re-insertion adds the fewest pairs; -1 when none.
    int selectBestNodeToAdd();
    // Random component, then a random node of it (two draws).
    int randomSelectNodeToRemove();
    // Drop of the objective that removing a live node causes.
    Objective removalDelta(int node);
    // Greedily removes, from the candidates, the node leaving the smallest
    // objective until the budget is reached.
    void removeBestNodesFromSet(const NodeSet& candidateNodes);

    // Copies with a random removed set drawn from a local engine seeded with
    // `seed`; this graph (its engine included) is left untouched.
    std::unique_ptr<CNP_Graph> getRandomPartialGraph(int partialBudget, int seed) const;
    std::unique_ptr<CNP_Graph> getRandomFullBudgetGraph(int seed) const;

    // Searches running on this graph with the interpreter lock let go (kept by
    // the Python binding); not part of the graph's value.
    mutable SearchUse searchUse;

private:
    friend struct CNPGraphInspector;  // read access for the unit tests
    friend struct AllocationFailureTestAccess;

    // The part of a graph that only the cut changes: the node set (and its
    // iteration order as a list), the adjacency sets and their CSR form. It is
    // never modified once built, so copies of a graph share it, also across
    // threads; the cut builds a new one.
    struct Topology {
        NodeSet nodes;
        std::vector<int> nodeOrder;
        std::vector<NodeSet> adjList;
        std::vector<int> csrOffsets;
        std::vector<int> csrAdj;

        void rebuild(int numNodes);
    };

    // Per node id, the record of the last cut-vertex search that reached it.
    // Discovery times grow across searches (from cutBase on), so a record
    // belongs to the current search exactly when its disc exceeds the base.
    struct CutEntry {
        int disc;
        int low;
        int subtreeSize;
        int cutSize;
        int childCount;
        int isCut;
        Objective sumPairs;
    };

    struct DfsFrame {
        int node;
        int next;
        int end;
    };

    // Copy for a graph whose solution is about to be replaced: everything but
    // the removed set and the components.
    struct WithoutSolution {};
    CNP_Graph(const CNP_Graph& other, WithoutSolution);

    static std::uint64_t pairCount(std::uint64_t k) { return k * (k - 1) / 2; }

    // Visit mark of a removed id: above every stamp, so that one comparison
    // (mark < stamp) tells a live id not yet reached by the current search.
    static constexpr int kBlocked = INT_MAX;

    void resetMarks();
    // initializeComponentsAndMapping() without the recovery.
    void buildComponents();
    // Flags, marks and components from the removed set.
    void rebuildFromRemovedSet();
    void recoverFromFailedChange() noexcept;
    void recoverFromInterruptedUpdate() {
        if (updateInterrupted) rebuildFromRemovedSet();
    }
    Objective countPairs() const;
    int nextVisitStamp();
    int nextComponentStamp();
    int nextGainStamp();
    void collectComponentFrom(int start, int stamp, std::vector<int>& out);
    // The same search; every id reached also gets `label` in nodeToComponent.
    void collectAndLabel(int start, int stamp, std::vector<int>& out, int label);
    template <bool kLabel>
    void search(int start, int stamp, std::vector<int>& out, int label);
    std::vector<int> componentOf(int node);
    // Storage of the component lists. A list (and the merge buffer) keeps at
    // most twice the ids it holds plus kListSlack of capacity when it is
    // filled, so that capacity follows the components and long searches do
    // not pile up storage; given-up storage goes to the spares.
    static constexpr std::size_t kListSlack = 32;
    void releaseList(std::vector<int>& list);
    void fillList(std::vector<int>& list, const int* ids, std::size_t count);
    int appendComponent();
    void deleteComponent(int componentIndex);

    void computeCutVertexImpact(int componentIndex);
    // Pairs left in the last scored component without `node`: for a cut
    // vertex the pairs inside each piece it separates plus those of the rest,
    // otherwise the pairs of the other T-1 ids (T ids reached).
    Objective cutVertexScore(int node) const {
        const Objective reached = dfsTimer;
        const CutEntry& e = cutScratch[static_cast<std::size_t>(node)];
        if (e.disc > cutBase && e.isCut != 0) {
            const Objective rest = reached - e.cutSize;
            return e.sumPairs + rest * (rest - 1) / 2;
        }
        return (reached - 1) * (reached - 2) / 2;
    }
    Objective addGain(int node);
    Objective gainWithStamp(int node, int stamp);
    int pickFromCandidates();
    std::unique_ptr<CNP_Graph> randomCopy(int count, int seed) const;

    int numNodes = 0;
    std::shared_ptr<const Topology> topology;
    std::vector<int> nodeAge;
    std::vector<std::uint8_t> removedFlags;
    int budget = 0;
    std::vector<int> nodeToComponent;
    std::vector<Component> components;
    // Size of each entry of `components`, kept in step with it.
    std::vector<int> componentSize;
    Objective objective = 0;
    std::mt19937 rng{5489u};

    // Cut-vertex scoring scratch: records by node id, the discovery base of
    // the last search and the number of ids it reached.
    std::vector<CutEntry> cutScratch;
    int cutBase = 0;
    int dfsTimer = 0;
    std::vector<DfsFrame> dfsFrames;

    // Component search: per id the stamp of the last search that reached it
    // (kBlocked while the id is removed).
    std::vector<int> visitMark;
    int visitStamp = 0;
    std::vector<int> dfsStack;
    std::vector<int> reachedBuffer;

    // addNode scratch.
    std::vector<int> adjacentComponents;
    std::vector<int> mergeBuffer;
    std::vector<int> componentMark;
    int componentStamp = 0;

    // addGain: per component index the stamp of the last candidate that met it.
    std::vector<int> gainMark;
    int gainStamp = 0;

    // Selection scratch: tie list of the current pick, and the qualifying
    // indices of selectLargeComponent (only the first ones of a call count).
    std::vector<int> candidates;
    std::vector<int> largeCandidates;
    // Storage of deleted or shrunk component lists, kept for reuse by new
    // ones: at most numNodes ids of capacity in all (spareCapacity counts
    // it); storage beyond that is freed.
    std::vector<std::vector<int>> spareLists;
    std::size_t spareCapacity = 0;

    NodeSet removedNodes;
    // The ids of removedNodes in its iteration order, while removedOrderValid.
    // Erasing from the set keeps the order of the others, so addNode keeps
    // the list up to date; an insertion (which may reorder the set) or a new
    // set drops it, and selectBestNodeToAdd rebuilds it when needed.
    std::vector<int> removedOrder;
    bool removedOrderValid = false;

    // A change threw (out of memory) before it was done, and no rebuild has
    // completed since: the next change or selection rebuilds the components.
    bool updateInterrupted = false;
};

}  // namespace zentrik
