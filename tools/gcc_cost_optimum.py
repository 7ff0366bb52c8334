#!/usr/bin/env python3
"""gcc_cost_optimum.py: the optima of the staff-to-shift benchmark
(problem assigncost of tests/bench/fd_gcc.pl), computed independently of
the solver: the same seeded instances, solved as a minimum-cost flow by
successive shortest paths (Bellman-Ford, no potentials), and at the
smallest size checked again by a plain dynamic program over the staff
and the tallies so far.

    tools/gcc_cost_optimum.py            the optimum for n = 20, 50, 100

The instance of n staff over m shifts (m = 5, 8, 10): staff i on shift k
costs (S >> 8) mod 1001 for the i-th row's k-th draw of the generator
S' = (S * 1103515245 + 12345) mod 2^31 (seed 4242, rows in order); then
per staff member one draw decides (one in four) an unavailable shift,
given by the next draw; every shift takes n // m - 1 (at least 0) to
n // m + 2 staff.  A benchmark aid, not a test.
"""
import sys


def lcg(s):
    return (s * 1103515245 + 12345) % 2147483648


def instance(n, m, seed=4242):
    s = seed
    cost = []
    for _ in range(n):
        row = []
        for _ in range(m):
            s = lcg(s)
            row.append((s >> 8) % 1001)
        cost.append(row)
    banned = []
    for _ in range(n):
        s = lcg(s)
        if (s >> 8) % 4 == 0:
            s = lcg(s)
            banned.append((s >> 8) % m)
        else:
            banned.append(None)
    lo, hi = max(0, n // m - 1), n // m + 2
    return cost, banned, lo, hi


def min_cost_flow(n, m, cost, banned, lo, hi):
    """Source -> staff (1) -> shift (cost) -> sink; a shift's arc to the
    sink in two parts: lo units at a large negative bonus (so that every
    optimum meets the lower bounds first) and hi - lo at no bonus."""
    big = 10 ** 7
    nodes = n + m + 2
    src, snk = n + m, n + m + 1
    graph = [[] for _ in range(nodes)]

    def add(u, v, cap, c):
        graph[u].append([v, cap, c, len(graph[v])])
        graph[v].append([u, 0, -c, len(graph[u]) - 1])

    for i in range(n):
        add(src, i, 1, 0)
        for k in range(m):
            if banned[i] != k:
                add(i, n + k, 1, cost[i][k])
    for k in range(m):
        add(n + k, snk, lo, -big)
        add(n + k, snk, hi - lo, 0)
    total, flow = 0, 0
    while flow < n:
        dist = [None] * nodes
        dist[src] = 0
        prev = [None] * nodes
        for _ in range(nodes):
            changed = False
            for u in range(nodes):
                if dist[u] is None:
                    continue
                for idx, (v, cap, c, _) in enumerate(graph[u]):
                    if cap > 0 and (dist[v] is None or dist[u] + c < dist[v]):
                        dist[v] = dist[u] + c
                        prev[v] = (u, idx)
                        changed = True
            if not changed:
                break
        if dist[snk] is None:
            return None
        v = snk
        while v != src:
            u, idx = prev[v]
            e = graph[u][idx]
            e[1] -= 1
            graph[v][e[3]][1] += 1
            v = u
        total += dist[snk]
        flow += 1
    return total + big * lo * m


def dynamic_program(n, m, cost, banned, lo, hi):
    """The least total over the staff in order, keyed by the tallies."""
    best = {tuple([0] * m): 0}
    for i in range(n):
        nxt = {}
        for tallies, c in best.items():
            for k in range(m):
                if banned[i] == k or tallies[k] >= hi:
                    continue
                t = list(tallies)
                t[k] += 1
                t = tuple(t)
                v = c + cost[i][k]
                if nxt.get(t, v + 1) > v:
                    nxt[t] = v
        best = nxt
    finals = [c for t, c in best.items() if all(x >= lo for x in t)]
    return min(finals) if finals else None


def main():
    for n, m in ((20, 5), (50, 8), (100, 10)):
        cost, banned, lo, hi = instance(n, m)
        opt = min_cost_flow(n, m, cost, banned, lo, hi)
        line = f"assigncost {n}x{m}: optimum {opt}"
        if n <= 20:
            dp = dynamic_program(n, m, cost, banned, lo, hi)
            line += f" (dynamic program: {dp})"
            assert dp == opt
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
