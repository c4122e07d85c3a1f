// The per-source loss search against its definition: lost(u, v) counted by
// plain breadth-first searches from u with and without v, for every pair of
// live ids, on random graphs of every kind the search distinguishes (trees of
// single paths, dense graphs whose balls cover everything, removed ids,
// self-loops, rings), at distances 1 to 6 and at limits past every path up to
// the largest int. Each id y that u loses counts from u's end when u is
// nearer to v than y is: 2, or 1 when both are equally near.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "core/dcnp_losses.h"
#include "core/random.h"

namespace zentrik {

struct SourceLossSearchTestAccess {
    static void setStamps(SourceLossSearch& s, int visitStamp, int memberStamp) {
        s.stamp = visitStamp;
        s.memberStamp = memberStamp;
    }
    static int visitStamp(const SourceLossSearch& s) { return s.stamp; }
    static int memberStamp(const SourceLossSearch& s) { return s.memberStamp; }
    static std::uint64_t walked(const SourceLossSearch& s) { return s.walked; }
};

namespace {

struct Graph {
    std::vector<int> offsets{0};
    std::vector<int> adj;
    std::vector<std::uint8_t> removed;
    int distance = 0;

    int n() const { return static_cast<int>(removed.size()); }
    KhopGraphView view() const {
        return KhopGraphView{offsets.data(), adj.data(), removed.data(), n(), distance};
    }
};

// n ids, each pair joined with probability p (loops with probability `loops`),
// each id removed with probability `removedShare`.
Graph randomGraph(int n, double p, double loops, double removedShare, int distance,
                  std::mt19937& e) {
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
    for (int u = 0; u < n; ++u) {
        if (canonicalDouble(e) < loops) lists[u].push_back(u);
        for (int v = u + 1; v < n; ++v) {
            if (canonicalDouble(e) < p) {
                lists[u].push_back(v);
                lists[v].push_back(u);
            }
        }
    }
    Graph g;
    g.distance = distance;
    for (auto& list : lists) {
        std::shuffle(list.begin(), list.end(), e);  // any neighbour order
        g.adj.insert(g.adj.end(), list.begin(), list.end());
        g.offsets.push_back(static_cast<int>(g.adj.size()));
    }
    for (int v = 0; v < n; ++v) g.removed.push_back(canonicalDouble(e) < removedShare ? 1 : 0);
    return g;
}

// Hops from u to every id over live ids other than `without` (-1 = unreached).
std::vector<int> hops(const Graph& g, int u, int without) {
    std::vector<int> d(static_cast<std::size_t>(g.n()), -1);
    std::deque<int> q{u};
    d[u] = 0;
    while (!q.empty()) {
        const int x = q.front();
        q.pop_front();
        for (int e = g.offsets[x]; e < g.offsets[x + 1]; ++e) {
            const int w = g.adj[e];
            if (w == without || g.removed[w] || d[w] >= 0) continue;
            d[w] = d[x] + 1;
            q.push_back(w);
        }
    }
    return d;
}

// lost(u, v) > 0 for every live v, by definition. An id y lost without v has
// every shortest path from u through v, so hops(v, y) = hops(u, y) - hops(u, v).
std::map<int, int> plainLosses(const Graph& g, int u) {
    std::map<int, int> out;
    const std::vector<int> with = hops(g, u, -1);
    for (int v = 0; v < g.n(); ++v) {
        if (v == u || g.removed[v] || with[v] < 0) continue;
        const std::vector<int> without = hops(g, u, v);
        int lost = 0;
        for (int y = 0; y < g.n(); ++y) {
            if (y == u || y == v || with[y] < 0 || with[y] > g.distance) continue;
            if (without[y] >= 0 && without[y] <= g.distance) continue;
            const int fromV = with[y] - with[v];
            lost += with[v] < fromV ? 2 : with[v] == fromV ? 1 : 0;
        }
        if (lost > 0) out[v] = lost;
    }
    return out;
}

std::map<int, int> searched(SourceLossSearch& search, const Graph& g, int u) {
    std::vector<NodeLoss> found;
    search.run(g.view(), u, found);
    std::map<int, int> out;
    for (const NodeLoss& l : found) {
        EXPECT_GT(l.lost, 0);
        EXPECT_TRUE(out.emplace(l.node, l.lost).second) << "node " << l.node << " twice";
    }
    return out;
}

struct Kind {
    const char* name;
    int n;
    double p;
    double loops;
    double removedShare;
};

TEST(SourceLossSearchTest, EveryLossMatchesTheDefinition) {
    const Kind kinds[] = {
        {"tree-like", 40, 0.04, 0.0, 0.0},
        {"sparse with removed ids", 40, 0.07, 0.0, 0.2},
        {"medium with loops", 30, 0.15, 0.2, 0.1},
        {"dense, balls cover the graph", 18, 0.35, 0.0, 0.1},
        {"complete", 8, 1.0, 0.3, 0.0},
    };
    std::mt19937 e(2024);
    // One search record for every case: stale marks of earlier searches
    // (other graphs, other sizes) must not leak into later ones.
    SourceLossSearch search;
    for (const Kind& kind : kinds) {
        // Distances 1 to 6, then limits past every path: the graph's size and
        // the top of the int range.
        for (int distance : {1, 2, 3, 4, 5, 6, kind.n, INT_MAX - 1, INT_MAX}) {
            for (int round = 0; round < 4; ++round) {
                const Graph g = randomGraph(kind.n, kind.p, kind.loops, kind.removedShare,
                                            distance, e);
                for (int u = 0; u < g.n(); ++u) {
                    if (g.removed[u]) continue;
                    ASSERT_EQ(searched(search, g, u), plainLosses(g, u))
                        << kind.name << ", distance " << distance << ", source " << u;
                }
            }
        }
    }
}

// Rings with a few chords: the ids a removal cuts off are reached again the
// long way round, one id per level, through paths as long as the ring.
TEST(SourceLossSearchTest, RingsReachedAgainTheLongWayRound) {
    std::mt19937 e(99);
    SourceLossSearch search;
    for (int n : {5, 12, 31}) {
        for (int chords : {0, 1, 3}) {
            std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
            auto join = [&lists](int a, int b) {
                lists[a].push_back(b);
                lists[b].push_back(a);
            };
            for (int v = 0; v < n; ++v) join(v, (v + 1) % n);
            for (int c = 0; c < chords; ++c) join(uniformInt(e, n), uniformInt(e, n));
            for (int distance : {2, 3, n / 2, n - 1, n, INT_MAX}) {
                Graph g;
                g.distance = distance;
                for (const auto& list : lists) {
                    g.adj.insert(g.adj.end(), list.begin(), list.end());
                    g.offsets.push_back(static_cast<int>(g.adj.size()));
                }
                g.removed.assign(static_cast<std::size_t>(n), 0);
                for (int u = 0; u < n; ++u) {
                    ASSERT_EQ(searched(search, g, u), plainLosses(g, u))
                        << "ring " << n << ", chords " << chords << ", distance " << distance
                        << ", source " << u;
                }
            }
        }
    }
}

// 0 - 1 - 2 - 3 - 4 with the hanging path 1 - 5 - 6 and the chord 2 - 6:
// from 0 at distance 4, 1 dominates everything beyond it.
TEST(SourceLossSearchTest, WorkedExample) {
    Graph g;
    g.distance = 4;
    const std::vector<std::vector<int>> lists = {{1}, {0, 2, 5}, {1, 3, 6}, {2, 4}, {3},
                                                 {1, 6}, {5, 2}};
    for (const auto& list : lists) {
        g.adj.insert(g.adj.end(), list.begin(), list.end());
        g.offsets.push_back(static_cast<int>(g.adj.size()));
    }
    g.removed.assign(7, 0);
    SourceLossSearch search;
    // Without 1 nothing is left: 2 and 5, as far from 1 as 0 is, count 1
    // each; 3, 6 and 4, farther, count 2 each. Without 2, 3 and 4 are cut
    // off: 3 is nearer to 2 than 0 is and counts at its own end, 4 is as far
    // and counts 1. 3 lies beyond half the distance from 0; without 5 or 6
    // the other one is still within reach.
    EXPECT_EQ(searched(search, g, 0), (std::map<int, int>{{1, 8}, {2, 1}}));
    EXPECT_EQ(searched(search, g, 0), plainLosses(g, 0));
}

// A path of 40 ids, searched from every id: past the longest path (39 hops)
// a larger limit finds nothing more, so the loss count walks the same ids at
// one hop past it, at twice it and at the largest int, and the same losses.
TEST(SourceLossSearchTest, LossCountsReachNoDeeperThanTheSearch) {
    const int n = 40;
    Graph g;
    for (int v = 0; v < n; ++v) {
        if (v > 0) g.adj.push_back(v - 1);
        if (v + 1 < n) g.adj.push_back(v + 1);
        g.offsets.push_back(static_cast<int>(g.adj.size()));
    }
    g.removed.assign(static_cast<std::size_t>(n), 0);
    std::vector<std::uint64_t> walked;
    for (int distance : {n, 2 * (n - 1), INT_MAX}) {
        g.distance = distance;
        SourceLossSearch search;
        for (int u = 0; u < n; ++u) {
            ASSERT_EQ(searched(search, g, u), plainLosses(g, u))
                << "distance " << distance << ", source " << u;
        }
        walked.push_back(SourceLossSearchTestAccess::walked(search));
    }
    EXPECT_GT(walked[0], 0u);
    EXPECT_EQ(walked[1], walked[0]);
    EXPECT_EQ(walked[2], walked[0]);
}

// Both stamps of a search record wrap round through 0; marks left from before
// the wrap must then count for nothing.
TEST(SourceLossSearchTest, StampsWrapWithoutStaleMarks) {
    std::mt19937 e(7);
    const Graph g = randomGraph(30, 0.1, 0.1, 0.1, 4, e);
    SourceLossSearch search;
    int u = 0;
    while (g.removed[u]) ++u;
    const std::map<int, int> expected = plainLosses(g, u);
    ASSERT_EQ(searched(search, g, u), expected);
    // The next searches would use stamp 1 after a wrap: every mark written
    // so far (stamp 1 among them) has to go.
    SourceLossSearchTestAccess::setStamps(search, -1, -1);
    EXPECT_EQ(searched(search, g, u), expected);
    EXPECT_EQ(SourceLossSearchTestAccess::visitStamp(search), 1);
    EXPECT_GE(SourceLossSearchTestAccess::memberStamp(search), 1);
    for (int v = 0; v < g.n(); ++v) {
        if (g.removed[v]) continue;
        ASSERT_EQ(searched(search, g, v), plainLosses(g, v)) << v;
    }
    // INT_MAX goes on into the negative stamps without clearing anything.
    SourceLossSearchTestAccess::setStamps(search, INT_MAX, INT_MAX);
    EXPECT_EQ(searched(search, g, u), expected);
    EXPECT_EQ(SourceLossSearchTestAccess::visitStamp(search), INT_MIN);
}

}  // namespace
}  // namespace zentrik
