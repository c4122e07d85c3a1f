#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/dcnp_losses.h"
#include "core/search_use.h"
#include "core/types.h"

namespace zentrik {

// Breadth-first-search workspace of one worker. Visited ids are recognised by a
// stamp that advances per search, so nothing is cleared between searches; the
// marks are reset only when the stamp wraps around.
struct KhopScratch {
    std::vector<int> mark;       // stamp of the last search that reached each id
    int stamp = 0;               // stamp of the current search
    std::vector<int> depth;      // hop count of each id reached by the current search
    std::vector<int> queue;      // ids reached by the current search, start at position 0
    std::vector<int> levelEnd;   // per hop count, the ids reached up to that count
    SourceLossSearch losses;     // the removal-gain search (sized on its first use)
    // Band of shortest paths between two ids, level by level (see
    // DCNP_Graph::dropFarId), with marks of its own.
    std::vector<int> bandLevel;
    std::vector<int> bandNext;
    std::vector<int> bandMark;
    int bandStamp = 0;

    // Sizes the record for n ids on first use; a record already that large is left alone.
    void reserve(int n);
    // Advances the stamp (32-bit wrap-around; marks cleared when it wraps to 0).
    int nextStamp();
};

// Mutable state of one solution of the distance-based critical node problem.
// Every node keeps its k-hop tree: the live nodes within `distance` hops, in
// breadth-first order. The objective is the sum of the tree sizes, i.e. twice
// the number of pairs of live nodes within `distance` hops of each other.
//
// Node ids must lie in [0, getNumNodes()); no operation checks them. The
// adjacency must be symmetric (each edge listed at both ends), as ProblemData
// builds it: the removal gains count each lost pair at its end nearer to the
// removed id, which takes hop counts to be the same both ways, and a removal
// updates the trees of the farthest members by dropping the removed id.
// One-sided adjacency gives wrong trees and values, never an access out of
// bounds.
//
// What is kept between calls, and what makes it stale:
//
//   kept                         up to date unless    made stale by
//   khopTree[u], treeSize[u]     treeStale[u]         a change that reaches u, inside a change
//                                                     batch (outside one it is searched at once)
//   objective (their total)      some tree is stale   -: a stale tree's old size counts until
//                                                     the tree is searched again
//   sourceLoss[u], its share     sourceStale[u]       a change of u or of an id within `distance`
//   of lossTotal                                      hops of u; a rebuild; a copy (all of them)
//   cachedCost[c], c removed     !costFresh[c]        a change of an id within `distance` hops of
//                                                     c, c counted live; a rebuild
//   all of the above             updateInterrupted    an exception out of an update that the
//                                                     rebuild on the way out could not repair
//
// Rules the updates keep:
//  - A stale tree implies a stale source: whatever changes u's ball changes
//    u's losses. The loss search of a stale source, whose ball is the tree,
//    brings the tree up to date on the way, so a removal selection searches
//    again only the trees that no loss search covered (at distance 1 none
//    runs).
//  - Every flagged tree is listed in staleTrees and every flagged source in
//    staleSources: ids are listed before they are flagged, so running out of
//    memory cannot leave a flag that no list holds. A list may still hold an
//    id whose flag was cleared since.
//  - Outside a batch a tree is stale only after abandonChangeBatch(): every
//    change, selection and copy outside a batch searches the stale trees
//    first, and so does endChangeBatch().
class DCNP_Graph {
public:
    DCNP_Graph();
    DCNP_Graph(NodeSet nodes, int distance, std::vector<NodeSet> adjList, int budget, int seed);
    // Copies the state (engine included) but neither the scratch pool nor the
    // kept removal gains, which the copy searches again when first asked; use
    // clone() for a copy owned by the caller. A copy is in no change batch:
    // one taken inside a batch searches the trees the batch left stale, so
    // its objective is up to date. Graphs are not assignable.
    DCNP_Graph(const DCNP_Graph& other);
    DCNP_Graph& operator=(const DCNP_Graph&) = delete;
    ~DCNP_Graph() = default;

    // Recomputes every k-hop tree in parallel and sets the objective to their total.
    //
    // Running out of memory: a change, rebuild or selection that throws
    // rebuilds the graph from its removed set on its way out, so that the
    // graph is what a fresh build on that set gives; the removed set is the
    // one from before the call or the one the call was making. Should that
    // rebuild run out of memory too, the next change, selection or batch end
    // rebuilds, and getObjectiveValue() counts afresh until then.
    void buildTree();
    void addNode(int nodeId);
    void removeNode(int nodeId);

    // A batch of changes (the local search makes each destroy-and-repair step
    // one): between beginChangeBatch() and endChangeBatch() the trees that a
    // change reaches are searched again only once a selection needs them, so
    // a tree that several changes reach is searched once. endChangeBatch()
    // brings every tree and the objective up to date; until then
    // getObjectiveValue() may be stale. abandonChangeBatch() ends a batch
    // that an exception (out of memory) cut short: the stale trees are then
    // searched again by the graph's next change, selection or rebuild.
    void beginChangeBatch() { inChangeBatch = true; }
    void endChangeBatch();
    void abandonChangeBatch() noexcept { inChangeBatch = false; }

    // Number of pairs of live nodes within `distance` hops of each other.
    Objective getObjectiveValue() const;
    Objective calculateKhopTreeSize() const;

    int getNumNodes() const { return numNodes; }
    // Valid ids are 0 .. getNodeIdBound()-1; fixed at construction.
    int getNodeIdBound() const { return numNodes; }
    // Nodes a full solution removes (lowered by cutting nodes out of the graph).
    int getBudget() const { return budget; }
    bool isNodeRemoved(int nodeId) const { return removedFlags[nodeId] != 0; }
    const NodeSet& getRemovedNodes() const { return removedNodes; }
    void setNodeAge(int nodeId, int age) { nodeAge[nodeId] = age; }

    // Replaces the removed set, then rebuilds every tree.
    void updateGraphByRemovedNodes(const NodeSet& nodesToRemove);
    // Cuts the given nodes out of the graph (they stay valid, isolated, live ids),
    // lowers the budget by their number, empties the removed set and rebuilds.
    void getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove);

    std::unique_ptr<DCNP_Graph> clone() const;
    // Copies with `partialBudget` (at most all) or `budget` random ids of the node
    // set removed, drawn from a local engine seeded with `seed`.
    std::unique_ptr<DCNP_Graph> getRandomPartialGraph(int partialBudget, int seed) const;
    std::unique_ptr<DCNP_Graph> getRandomFullBudgetGraph(int seed) const;

    // Node selection. Each brings up to date only the values it needs (on
    // worker threads when there is enough of that work) and chooses on the
    // calling thread, so results and the engine state afterwards do not
    // depend on the number of workers.
    //
    // The live id whose removal lowers the objective most (ties: one draw);
    // -1 when no live id has a positive gain.
    int findBestNodeToRemove();
    // The removed id whose re-insertion raises the objective least (ties: one
    // draw among candidates in removed-set order); -1 when nothing is removed.
    int findBestNodeToAdd();
    // A uniformly drawn live id (rejection sampling); -1 when none is live.
    // Throws std::invalid_argument on a graph without ids.
    int randomSelectNodeToRemove();

    // Searches running on this graph with the interpreter lock let go (kept by
    // the Python binding); not part of the graph's value.
    mutable SearchUse searchUse;

private:
    friend struct DCNPGraphTestAccess;
    friend struct DCNPSelectionTestAccess;
    friend struct DCNPThreadingTestAccess;
    friend struct AllocationFailureTestAccess;

    void rebuildCsr();
    void rebuildRemovedFlags();
    std::unique_ptr<DCNP_Graph> randomCopy(int count, int seed) const;
    void computeKhopTree(int v, KhopScratch& s);
    int countKhopReach(int v, int excluded, int included, KhopScratch& s) const;
    KhopGraphView view() const;
    Objective insertionCost(int v, KhopScratch& s) const;
    static void growScratchPool(std::vector<KhopScratch>& pool, int k);
    // Threads worth starting for a loop of about `edgeVisits` adjacency reads,
    // at most k: small loops run on the calling thread alone.
    int threadsForWork(double edgeVisits, int k) const;
    // Adjacency reads per node visited by a search, on average.
    double averageDegree() const;

    // Removal gains: the losses of every stale source are searched again and
    // the totals brought up to date.
    void refreshSourceLosses(int k);
    void markSourceStale(int u);
    void markAllSourcesStale();
    // Marks stale the kept insertion costs that a change of v's state can
    // alter: those of the removed ids within `distance` hops of v. `s` holds
    // the search from v (v counted live) that reached `reach` ids.
    void markCostsStaleAround(int v, const KhopScratch& s, int reach);
    // Searches the trees of `ids` again, on up to k workers.
    void refreshTrees(const std::vector<int>& ids, int k);
    // Trees left stale by a batch of changes.
    void markTreeStale(int u);
    void settleTrees(int k);
    void buildAllTrees();  // buildTree() without the recovery
    void recoverFromInterruptedUpdate();
    // Rebuilds everything from the removed set after an exception.
    void recoverFromFailedChange() noexcept;
    // `objective`, or while a rebuild is pending, the total counted afresh.
    Objective treeTotal() const;
    void settleOutsideBatch(int k) {
        if (!inChangeBatch && !staleTrees.empty()) settleTrees(k);
    }
    // Insertion costs (findBestNodeToAdd): lists the candidates whose kept
    // cost is stale in staleIds, with a lower bound each in cachedCost, in
    // rising bound order, and returns the smallest cost already known.
    Objective boundStaleCosts(const std::vector<int>& candidates, int k);
    // Searches the stale costs whose bounds do not exceed the smallest cost
    // known (`best`, lowered as costs come in), in rounds.
    void searchCostsWithinReach(Objective best, int k);
    // End of the round that starts at staleIds[next], and its thread count.
    std::size_t costRoundEnd(std::size_t next, Objective best, double averageTree, int k,
                             int& threads) const;
    // The candidate of smallest known cost (ties: one draw).
    int chooseCheapest(const std::vector<int>& candidates);
    // Trees that the insertion costs of staleIds[first .. last) read.
    void settleTreesNear(std::size_t first, std::size_t last, int k);
    // Takes the id whose search `s` holds, which lies at the full distance
    // from u, out of u's kept losses.
    void dropFarId(int u, KhopScratch& s);

    int numNodes = 0;
    int distance = 0;
    int budget = 0;
    NodeSet nodes;
    std::vector<int> nodeAge;
    std::vector<NodeSet> adjList;
    std::vector<int> csrOffsets;
    std::vector<int> csrAdj;
    std::vector<std::uint8_t> removedFlags;
    std::vector<std::vector<int>> khopTree;
    std::vector<int> treeSize;
    Objective objective = 0;
    NodeSet removedNodes;
    std::mt19937 rng{5489u};
    std::vector<KhopScratch> scratchPool;
    std::vector<int> oldTreeBuffer;
    std::vector<int> farMembers;  // removeNode scratch; not copied
    // Trees that a batch of changes left stale (flags, and the ids flagged
    // at some point; an id may stay listed after its flag was cleared).
    // Their sizes still count in `objective` until they are searched again.
    std::vector<std::uint8_t> treeStale;
    std::vector<int> staleTrees;
    std::vector<int> settleBuffer;  // not copied
    bool inChangeBatch = false;     // not copied
    // Selection scratch (candidate ids, tie list); kept so that the selections
    // allocate nothing once warmed up. Not copied.
    std::vector<int> selectionIds;
    std::vector<int> tieList;
    // Removal gains, kept between selections: per live source u the losses
    // lost(u, v) > 0 that its search found, and per id v their total over all
    // sources, so that gain(v) = 2 treeSize[v] + lossTotal[v]. A source's
    // losses depend only on the live ids within `distance` hops of it, so a
    // change of one id makes stale only the sources within that reach of it
    // (its tree, taken while it is live) and the id itself. Not copied: a copy
    // starts with every source stale.
    std::vector<std::vector<NodeLoss>> sourceLoss;
    std::vector<Objective> lossTotal;
    std::vector<std::uint8_t> sourceStale;
    std::vector<int> staleSources;
    // A search that changes trees or losses threw (out of memory) before it
    // was done, and no rebuild has completed since: the next change,
    // selection or batch end rebuilds everything.
    bool updateInterrupted = false;
    std::vector<int> sizeBefore;    // tree sizes of the stale sources before their searches
    // A loss search reads about this many times what a tree search does.
    static constexpr double kLossSearchCost = 3.0;
    // Insertion cost of each removed id, kept between selections; valid where
    // costFresh is 1. A cost depends only on the live ids within `distance`
    // hops of its id, so one change makes only the costs around it stale.
    std::vector<Objective> cachedCost;
    std::vector<std::uint8_t> costFresh;
    std::vector<int> staleIds;
    // Adjacency reads that justify starting one more worker thread: well
    // above what starting and joining it costs, even on a machine whose cores
    // are busy with other work. Copied, so that tests can send small graphs
    // and their copies down the threaded path.
    static constexpr double kEdgeVisitsPerThread = 500000.0;
    double edgeVisitsPerThread = kEdgeVisitsPerThread;
};

}  // namespace zentrik
