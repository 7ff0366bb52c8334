#!/usr/bin/env python3
"""The optima of the random assignment problems of tests/bench/fd_assignment.pl.

Costs come from the same generator as the benchmark's (Park-Miller: x :=
x * 16807 mod 2147483647 from the seed, each cost the next x mod 1001,
row by row); the least total is found here by the Hungarian method
(shortest augmenting paths with potentials), independently of the
solver, and by the greatest total the same way on the negated costs.

    tools/assignment_bench_optima.py N SEED [N SEED ...]

prints one line `optimum(N, Seed, Least, Greatest).` per problem, the
facts the benchmark checks its answers against.
"""
import sys


def costs(n, seed):
    x = seed
    m = []
    for _ in range(n):
        row = []
        for _ in range(n):
            x = x * 16807 % 2147483647
            row.append(x % 1001)
        m.append(row)
    return m


def least_total(a):
    n = len(a)
    inf = float('inf')
    u = [0] * (n + 1)
    v = [0] * (n + 1)
    p = [0] * (n + 1)
    way = [0] * (n + 1)
    for i in range(1, n + 1):
        p[0] = i
        j0 = 0
        minv = [inf] * (n + 1)
        used = [False] * (n + 1)
        while True:
            used[j0] = True
            i0, delta, j1 = p[j0], inf, 0
            for j in range(1, n + 1):
                if not used[j]:
                    cur = a[i0 - 1][j - 1] - u[i0] - v[j]
                    if cur < minv[j]:
                        minv[j], way[j] = cur, j0
                    if minv[j] < delta:
                        delta, j1 = minv[j], j
            for j in range(n + 1):
                if used[j]:
                    u[p[j]] += delta
                    v[j] -= delta
                else:
                    minv[j] -= delta
            j0 = j1
            if p[j0] == 0:
                break
        while j0:
            j1 = way[j0]
            p[j0] = p[j1]
            j0 = j1
    return sum(a[p[j] - 1][j - 1] for j in range(1, n + 1))


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0:
        sys.exit(__doc__)
    for k in range(1, len(argv), 2):
        n, seed = int(argv[k]), int(argv[k + 1])
        m = costs(n, seed)
        lo = least_total(m)
        hi = -least_total([[-c for c in row] for row in m])
        print(f"optimum({n}, {seed}, {lo}, {hi}).")


if __name__ == '__main__':
    main(sys.argv)
