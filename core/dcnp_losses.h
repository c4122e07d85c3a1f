#pragma once

#include <cstdint>
#include <vector>

namespace zentrik {

// The pairs a single node loses when one other node is removed, for every
// other node at once: the exact evaluation behind the DCNP graph's removal
// gains (see DCNP_Graph::findBestNodeToRemove).
//
// Removing a live v loses v's own pairs, the pair of v with each member of
// its k-hop tree T(v), and every pair {u, y} of other live ids within
// `distance` hops of each other that are farther apart without v. Each such
// pair has all its shortest paths through v, so hops(u, y) = hops(u, v) +
// hops(v, y), and it is counted from its end nearer to v: twice there (for
// both orders), or once at each end when both are equally near. For a live
// source u, lost(u, v) is what u counts: over the ids y that u loses without
// v, 2 for hops(u, y) > 2 hops(u, v), 1 for hops(u, y) = 2 hops(u, v). So
//
//     gain(v) = 2 |T(v)| + sum over every live u of lost(u, v),
//
// and lost(u, v) > 0 only for v within half the distance of u.
//
// One breadth-first search from u yields lost(u, v) for every v: it builds the
// shortest-path DAG of u's ball and its dominator tree on the fly (v dominates
// y when every shortest path from u to y passes v). Removing v moves exactly
// the ids v dominates, D(v), farther from u:
//  - an id of D(v) at the full distance is lost;
//  - an id y of D(v) closer than that is lost unless it is reached again
//    within the distance through neighbours outside D(v) ∪ {v}. All of y's
//    DAG parents lie in D(v) ∪ {v}, so such a neighbour is a sibling (same
//    depth, reached again at depth(y) + 1) or a DAG child (depth(y) + 2); and
//    a neighbour w lies outside D(v) ∪ {v} exactly when v sits deeper in the
//    dominator tree than the lowest common dominator of y and w. The search
//    keeps, per dominated id, the highest such common dominator over its
//    siblings and over its DAG children, so each (v, y) pair is settled in
//    constant time; ids reached again then pass that on to their neighbours
//    in D(v), breadth-first from the nearest. The work ends with the deepest
//    id reached, so a distance past every path costs no more than the paths
//    themselves, up to the largest int.
//
// Requires symmetric adjacency (every edge listed at both ends).
struct KhopGraphView {
    const int* offsets;           // CSR offsets, numNodes + 1 entries
    const int* adj;               // CSR neighbours
    const std::uint8_t* removed;  // 1 for a removed id
    int numNodes;
    int distance;
};

struct NodeLoss {
    int node;  // v
    int lost;  // lost(u, v) > 0

    bool operator==(const NodeLoss& other) const {
        return node == other.node && lost == other.lost;
    }
};

// Scratch of one search; one per worker. Sized on first use, it keeps its
// storage from call to call and allocates nothing afterwards.
class SourceLossSearch {
public:
    // Replaces `out` with lost(u, v) for every v with a positive count, in the
    // breadth-first order of u's ball. u must be live. Returns the number of
    // ids the search reached besides u, which ball() then lists in breadth-first
    // order (u's k-hop tree), or -1 when no search was needed (distance below 2).
    int run(const KhopGraphView& g, int u, std::vector<NodeLoss>& out);
    const int* ball() const { return queue.data() + 1; }

private:
    friend struct SourceLossSearchTestAccess;

    // Per id, valid while mark equals the current stamp.
    struct Visit {
        int mark;
        int depth;      // hops from u
        int idom;       // immediate dominator (u for u itself)
        int domDepth;   // depth in the dominator tree (0 for u); set when dequeued
        int branch;     // the child of u in the dominator tree above it (itself when it
                        // is one; u for u), kept in step with idom
    };
    struct Dominated {
        int siblingTop;  // smallest dominator-tree depth of a common dominator with a sibling
        int childTop;    // the same over DAG children closer than the distance
        int below;       // ids at the full distance that it dominates
        int firstChild;  // dominator-tree children closer than the distance: a list
    };

    // Marks a member of D(v) that no path within the distance reaches once v
    // is removed.
    static constexpr int kBeyond = -1;

    void reserve(int n);
    // The breadth-first search from u with its dominator tree; returns the
    // number of ids reached, u included (queue positions 0 .. reached-1).
    int searchBall(const KhopGraphView& g, int u);
    // lost(u, v) for every v of the ball that searchBall left.
    void countLosses(const KhopGraphView& g, int u, int reached, std::vector<NodeLoss>& out);
    int commonDominator(int a, int b) const;
    // What the ids of D(v) closer than the distance that stay lost once v is
    // removed count towards lost(u, v).
    int lostCloser(const KhopGraphView& g, int v);
    // Lowers the distances of the members of D(v) (stamped t) through each
    // other, from those entered from outside D(v): listed by entry depth d
    // at entryHead[d - base], with d below the distance in low .. high.
    void spreadThroughMembers(const KhopGraphView& g, int t, int base, int low, int high);

    std::vector<Visit> visit;
    int stamp = 0;
    std::vector<Dominated> dominated;
    std::vector<int> nextChild;
    std::vector<int> queue;
    // Lost-or-not evaluation of one D(v): its members, their distance from u
    // without v, and a stamp telling them apart; the members entered from
    // outside D(v), a list per entry depth (heads indexed from v's depth + 2,
    // all -1 between searches, and the links), and the queue of the search
    // through D(v).
    std::vector<int> members;
    std::vector<int> newDepth;
    std::vector<int> memberMark;
    int memberStamp = 0;
    std::vector<int> entryHead;
    std::vector<int> entryNext;
    std::vector<int> spreadQueue;
    // Ids the loss counts of this record have walked: the sources of
    // countLosses and the members listed by lostCloser (read by the tests of
    // how far the counts reach).
    std::uint64_t walked = 0;
};

}  // namespace zentrik
