// The per-source loss search of the DCNP removal gains: one breadth-first
// search with its dominator tree, then the dominated ids that stay lost (see
// dcnp_losses.h for the argument).

#include "core/dcnp_losses.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/search_stamp.h"

namespace zentrik {

void SourceLossSearch::reserve(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (visit.size() >= size) return;
    // The size of `visit` says that the record is sized, so it is set last:
    // running out of memory on the way leaves the record to be sized again.
    dominated.resize(size);
    nextChild.resize(size);
    queue.resize(size);
    members.resize(size);
    newDepth.resize(size);
    entryHead.assign(size + 2, -1);
    entryNext.resize(size);
    spreadQueue.resize(size);
    memberMark.assign(size, 0);
    memberStamp = 0;
    visit.assign(size, Visit{0, 0, 0, 0, 0});
    stamp = 0;
}

int SourceLossSearch::commonDominator(int a, int b) const {
    // Both ids hang below the source in the dominator tree; climb from the
    // deeper one until they meet (at most `distance` steps each).
    while (a != b) {
        const int da = visit[static_cast<std::size_t>(a)].domDepth;
        const int db = visit[static_cast<std::size_t>(b)].domDepth;
        if (da >= db) a = visit[static_cast<std::size_t>(a)].idom;
        if (db >= da) b = visit[static_cast<std::size_t>(b)].idom;
    }
    return a;
}

int SourceLossSearch::run(const KhopGraphView& g, int u, std::vector<NodeLoss>& out) {
    out.clear();
    // Within one hop nothing is dominated: every id of the ball is a neighbour.
    if (g.distance < 2) return -1;
    reserve(g.numNodes);
    const int reached = searchBall(g, u);
    countLosses(g, u, reached, out);
    return reached - 1;
}

int SourceLossSearch::searchBall(const KhopGraphView& g, int u) {
    const int limit = g.distance;
    const int t = advanceSearchStamp(stamp, [this] {
        for (Visit& v : visit) v.mark = 0;
    });
    Visit* const vis = visit.data();
    Dominated* const dom = dominated.data();
    int* const order = queue.data();
    const int* const offsets = g.offsets;
    const int* const adj = g.adj;
    const std::uint8_t* const removed = g.removed;
    const Dominated fresh{INT_MAX, INT_MAX, 0, -1};

    vis[u] = Visit{t, 0, u, 0, u};
    dom[u] = fresh;
    order[0] = u;
    int head = 0;
    int tail = 1;
    while (head < tail) {
        const int x = order[head++];
        Visit& vx = vis[x];
        const int ix = vx.idom;
        // Every DAG parent of x was expanded before x: its dominator is final.
        if (x != u) vx.domDepth = vis[ix].domDepth + 1;
        const int dx = vx.depth;
        if (dx >= limit) continue;
        if (ix == u) {
            // x hangs right below u in the dominator tree (u itself too). A
            // DAG child of x that already has a parent elsewhere then hangs
            // right below u as well, and x rescues each dominated parent of
            // its own outright.
            for (int e = offsets[x], end = offsets[x + 1]; e < end; ++e) {
                const int w = adj[e];
                if (removed[w]) continue;
                Visit& vw = vis[w];
                if (vw.mark != t) {
                    vw = Visit{t, dx + 1, x, 0, x == u ? w : x};
                    dom[w] = fresh;
                    order[tail++] = w;
                } else if (vw.branch != w) {
                    if (vw.depth > dx) {
                        vw.idom = u;
                        vw.branch = w;
                    } else if (vw.depth < dx) {
                        dom[w].childTop = 0;
                    }
                }
            }
            continue;
        }
        const int xTop = vx.domDepth - 1;
        const int xBranch = vx.branch;
        for (int e = offsets[x], end = offsets[x + 1]; e < end; ++e) {
            const int w = adj[e];
            if (removed[w]) continue;
            Visit& vw = vis[w];
            if (vw.mark != t) {
                vw = Visit{t, dx + 1, x, 0, xBranch};
                dom[w] = fresh;
                order[tail++] = w;
                continue;
            }
            const int dw = vw.depth;
            if (dw > dx) {
                // Another DAG parent of w: its dominator is the common one,
                // u itself once w has parents below two children of u.
                if (vw.branch == w) continue;
                if (vw.branch == xBranch) {
                    vw.idom = commonDominator(vw.idom, x);
                } else {
                    vw.idom = u;
                    vw.branch = w;
                }
            } else if (dw == dx) {
                // A sibling. Both dominators are final (they are closer to u),
                // and the common dominator of two distinct ids of one depth is
                // that of their dominators: u when they hang below different
                // children of u. A sibling below x's own dominator rescues x
                // from none of x's dominators.
                int& top = dom[x].siblingTop;
                if (top == 0 || w == x || vw.idom == ix) continue;
                top = vw.branch != xBranch
                          ? 0
                          : std::min(top, vis[commonDominator(ix, vw.idom)].domDepth);
            } else if (vw.branch != w) {
                // w is a dominated DAG parent of x; x's dominator is a
                // dominator of w, and it is the common dominator of the two.
                dom[w].childTop = std::min(dom[w].childTop, xTop);
            }
        }
    }
    return tail;
}

void SourceLossSearch::countLosses(const KhopGraphView& g, int u, int reached,
                                   std::vector<NodeLoss>& out) {
    const int limit = g.distance;
    const Visit* const vis = visit.data();
    Dominated* const dom = dominated.data();
    const int* const order = queue.data();

    // Bottom-up: ids at the full distance counted at every dominator above
    // them, and the dominator-tree children lists of the closer dominated ids
    // (built backwards, so each lists its children in breadth-first order).
    bool anyDominated = false;
    for (int p = reached - 1; p >= 1; --p) {
        const int y = order[p];
        const Visit& vy = vis[y];
        if (vy.idom == u) continue;
        anyDominated = true;
        Dominated& parent = dom[vy.idom];
        if (vy.depth == limit) {
            parent.below += 1;
        } else {
            parent.below += dom[y].below;
            nextChild[y] = parent.firstChild;
            parent.firstChild = y;
        }
    }
    if (!anyDominated) return;

    // Only the ids within half the distance count pairs from u's end, and
    // within half the depth of the deepest id reached: an id beyond that has
    // nothing at twice its depth to lose, whatever the distance (64-bit
    // doubling: the distance may be as large as an int goes). The deepest id
    // lies no deeper than the distance, so it alone bounds the walk.
    const long long deepest = vis[order[reached - 1]].depth;
    int p = 1;
    for (; p < reached; ++p) {
        const int v = order[p];
        const long long twice = 2LL * vis[v].depth;
        if (twice > deepest) break;
        int lost = (twice < limit ? 2 : 1) * dom[v].below;
        if (dom[v].firstChild >= 0) lost += lostCloser(g, v);
        if (lost > 0) out.push_back(NodeLoss{v, lost});
    }
    walked += static_cast<std::uint64_t>(p - 1);
}

int SourceLossSearch::lostCloser(const KhopGraphView& g, int v) {
    const int limit = g.distance;
    const int t = advanceSearchStamp(memberStamp, [this] {
        std::fill(memberMark.begin(), memberMark.end(), 0);
    });
    const Visit* const vis = visit.data();
    const Dominated* const dom = dominated.data();
    int* const list = members.data();
    int* const mark = memberMark.data();
    int* const newD = newDepth.data();

    // D(v) without its ids at the full distance: the subtree below v.
    int count = 0;
    for (int c = dom[v].firstChild; c >= 0; c = nextChild[static_cast<std::size_t>(c)]) {
        list[count++] = c;
    }
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        mark[y] = t;
        for (int c = dom[y].firstChild; c >= 0; c = nextChild[static_cast<std::size_t>(c)]) {
            list[count++] = c;
        }
    }
    walked += static_cast<std::uint64_t>(count);

    // Distances from u without v (kBeyond past the distance): first through
    // neighbours outside D(v) ∪ {v}, where a sibling reaches y one hop
    // further than before and a DAG child two (y lies closer than the
    // distance); the ids so entered below the distance go on the list of
    // their entry depth...
    const int top = vis[v].domDepth;
    const int base = vis[v].depth + 2;  // the smallest entry depth
    int* const entries = entryHead.data();
    int* const nextEntry = entryNext.data();
    int low = INT_MAX;
    int high = 0;
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        const int dy = vis[y].depth;
        int d = kBeyond;
        if (dom[y].siblingTop < top) {
            d = dy + 1;
        } else if (dom[y].childTop < top && dy < limit - 1) {
            d = dy + 2;
        }
        newD[y] = d;
        if (d == kBeyond || d == limit) continue;
        nextEntry[y] = entries[d - base];
        entries[d - base] = y;
        low = std::min(low, d);
        high = std::max(high, d);
    }
    // ...then on through D(v).
    if (low <= high) spreadThroughMembers(g, t, base, low, high);

    const long long near = 2LL * vis[v].depth;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        if (newD[y] != kBeyond) continue;
        const int dy = vis[y].depth;
        lost += dy > near ? 2 : dy == near ? 1 : 0;
    }
    return lost;
}

namespace {

// Lowers to `reached` the distances of y's neighbours among the members
// (marked t) that nothing lower reached, queueing them when `queue`; returns
// the new end of the queue. An unreached member holds -1, which compares
// above every distance as unsigned.
inline int lowerNeighbours(const KhopGraphView& g, int y, const int* mark, int t, int* newD,
                           int reached, bool queue, int* fifo, int tail) {
    for (int e = g.offsets[y], stop = g.offsets[y + 1]; e < stop; ++e) {
        const int z = g.adj[e];
        if (mark[z] != t) continue;
        if (static_cast<unsigned>(newD[z]) <= static_cast<unsigned>(reached)) continue;
        newD[z] = reached;
        if (queue) fifo[tail++] = z;
    }
    return tail;
}

}  // namespace

void SourceLossSearch::spreadThroughMembers(const KhopGraphView& g, int t, int base, int low,
                                            int high) {
    static_assert(kBeyond == -1, "lowerNeighbours takes -1 for an unreached member");
    const int limit = g.distance;
    const int* const mark = memberMark.data();
    int* const newD = newDepth.data();
    int* const entries = entryHead.data();
    const int* const nextEntry = entryNext.data();

    // Breadth-first through D(v), level by level from the lowest entry
    // depth, skipping the levels that hold nothing: a level's ids are those
    // the previous level queued and the entries of that depth not reached
    // sooner. Each id is lowered at most once and queued at most once, and
    // the search ends with the deepest id it reaches, however large the
    // distance. Every entry list it passes is emptied for the next call.
    int* const fifo = spreadQueue.data();
    int head = 0;
    int tail = 0;
    int level = low;
    for (;;) {
        const int reached = level + 1;
        const bool queue = reached < limit;
        const int queued = tail;
        while (head < queued) {
            tail = lowerNeighbours(g, fifo[head++], mark, t, newD, reached, queue, fifo, tail);
        }
        if (level <= high) {
            int& first = entries[level - base];
            for (int y = first; y >= 0; y = nextEntry[y]) {
                if (newD[y] == level) {
                    tail = lowerNeighbours(g, y, mark, t, newD, reached, queue, fifo, tail);
                }
            }
            first = -1;
        }
        if (head < tail) {
            level = reached;  // the queue holds the next level, below the distance
            continue;
        }
        do {
            ++level;
        } while (level <= high && entries[level - base] < 0);
        if (level > high) break;
    }
}

}  // namespace zentrik
