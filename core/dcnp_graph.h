#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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
    std::vector<int> levelEnd;   // per hop count, the members of a tree up to that count
    // Ids of one removal gain's tree, with their hop counts from the removed id;
    // an entry belongs to that gain when its mark equals targetStamp.
    std::vector<int> targetMark;
    std::vector<int> targetDepth;
    int targetStamp = 0;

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
// Node ids must lie in [0, getNumNodes()); no operation checks them.
class DCNP_Graph {
public:
    DCNP_Graph();
    DCNP_Graph(NodeSet nodes, int distance, std::vector<NodeSet> adjList, int budget, int seed);
    // Copies everything (engine state included) except the scratch pool; use
    // clone() for a copy owned by the caller. Graphs are not assignable.
    DCNP_Graph(const DCNP_Graph& other);
    DCNP_Graph& operator=(const DCNP_Graph&) = delete;
    ~DCNP_Graph() = default;

    // Recomputes every k-hop tree in parallel and sets the objective to their total.
    void buildTree();
    void addNode(int nodeId);
    void removeNode(int nodeId);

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

    // Node selection. Each brings up to date only the gains or costs that can
    // decide the choice (on worker threads when there is enough of that work)
    // and chooses on the calling thread, so results and the engine state
    // afterwards do not depend on the number of workers.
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

    void rebuildCsr();
    void rebuildRemovedFlags();
    std::unique_ptr<DCNP_Graph> randomCopy(int count, int seed) const;
    void computeKhopTree(int v, KhopScratch& s);
    int countKhopReach(int v, int excluded, int included, KhopScratch& s) const;
    void refreshKhopTree(int v);
    // The gain of live id v; when a cheap bound shows it below `cutoff`,
    // that bound instead, with `exact` false.
    Objective removalGain(int v, KhopScratch& s, Objective cutoff, bool& exact) const;
    // Of the ids marked for the current gain within `room` hops of the
    // removed id, how many a search from u that avoids `excluded` reaches
    // (foundLevel: how many of them lie `level` hops from it); stops once all
    // `wanted` of them are found. `targets` lists them (and maybe others) in
    // the removed id's tree order.
    int countTargetsReached(int u, int excluded, int room, int wanted, KhopScratch& s, int level,
                            int& foundLevel, const int* targets, int targetCount) const;
    Objective insertionCost(int v, KhopScratch& s) const;
    static void growScratchPool(std::vector<KhopScratch>& pool, int k);
    // Threads worth starting for a loop of about `edgeVisits` adjacency reads,
    // at most k: small loops run on the calling thread alone.
    int threadsForWork(double edgeVisits, int k) const;
    // Adjacency reads per node visited by a search, on average.
    double averageDegree() const;
    // Marks stale the cached gains and costs that a change of v's state can
    // alter: those of v and of every id within `distance` hops of v.
    void invalidateAround(int v);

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
    // Per id, the tree members closer than `distance` hops: a prefix of its
    // breadth-first tree. Members at exactly `distance` hops lose only the id
    // itself when it is removed, so the gain needs no search from them.
    std::vector<int> innerSize;
    // Per id, an upper bound on its gain from the hop counts of its tree alone:
    // a member at d hops can lose only the id and the members within
    // distance - d hops of it. Kept in step with the tree.
    std::vector<Objective> gainBound;
    Objective objective = 0;
    NodeSet removedNodes;
    std::mt19937 rng{5489u};
    std::vector<KhopScratch> scratchPool;
    std::vector<int> oldTreeBuffer;
    // Selection scratch (candidate ids, tie list); kept so that the selections
    // allocate nothing once warmed up. Not copied.
    std::vector<int> selectionIds;
    std::vector<int> tieList;
    // Gain of each live id or cost of each removed id, kept between
    // selections; valid where valueFresh is 1. A value depends only on which
    // ids are live near its id, so a single addition or removal makes only the
    // values around it stale, and buildTree makes all of them stale.
    std::vector<Objective> cachedValue;
    std::vector<std::uint8_t> valueFresh;
    std::vector<int> staleIds;
};

}  // namespace zentrik
