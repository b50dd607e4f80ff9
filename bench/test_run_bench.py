#!/usr/bin/env python3
"""Checks of the benchmark runner's own parsing: the callgrind reader behind row 8, the core
lists of --cpu-list, and the pairing of two builds in ab_rows.py. Run by CTest; needs nothing but
Python."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ab_rows  # noqa: E402
import run_bench  # noqa: E402

# One dumped part as callgrind writes it at --dump-before: main's call to Frame is still in
# progress ("calls=0"), the call to Present has returned ("calls=1"); name ids are reused across
# the object, file and function tables; Frame has an inlined header and relative positions.
PART = """# callgrind format
version: 1
creator: callgrind-3.19.0
pid: 4242
cmd:  ./lighting-demo
part: 15
thread: 1

positions: line
events: Ir
summary: 1407

ob=(1) /build/lighting-demo
fl=(1) /src/app/main.cpp
fn=(1) main
cob=(1)
cfi=(2) /src/platform/frame.cpp
cfn=(2) Frame()
calls=0 4
58 1000
16 7

fl=(2)
fn=(2)
cfn=(3) Present()
calls=1 20
+2 300
10 600
fi=(3) /src/platform/handle_pool.h
+2 200
fe=(2)
* 50
fl=(2)
fn=(3)
20 407

ob=(2) /usr/lib/libc.so.6
fl=(1)
fn=(1)
3 1
fl=(4) malloc.c
fn=(4) malloc
5 142
"""


class CallgrindSelfCosts(unittest.TestCase):
    def costs(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".out", delete=False) as f:
            f.write(text)
        try:
            return run_bench.callgrind_self_costs(f.name)
        finally:
            os.remove(f.name)

    def test_calls_in_progress_and_returned_are_not_own_cost(self):
        costs, total = self.costs(PART)
        demo = "/build/lighting-demo"
        self.assertEqual(costs[(demo, "/src/app/main.cpp", "main")], 7)
        self.assertEqual(costs[(demo, "/src/platform/frame.cpp", "Frame()")], 650)
        self.assertEqual(costs[(demo, "/src/platform/handle_pool.h", "Frame()")], 200)
        self.assertEqual(costs[(demo, "/src/platform/frame.cpp", "Present()")], 407)
        self.assertEqual(total, 1407)
        self.assertEqual(sum(costs.values()), total)

    def test_names_are_looked_up_in_their_own_table(self):
        costs, _ = self.costs(PART)
        libc = "/usr/lib/libc.so.6"
        # (1) is main.cpp as a file and main as a function, /build/lighting-demo as an object.
        self.assertEqual(costs[(libc, "/src/app/main.cpp", "main")], 1)
        self.assertEqual(costs[(libc, "malloc.c", "malloc")], 142)
        self.assertEqual(len(costs), 6)


class CpuListMembers(unittest.TestCase):
    def test_lists(self):
        cases = [("4-7", [4, 5, 6, 7]), ("3", [3]), ("0,2,5-6", [0, 2, 5, 6]),
                 ("6-7,4-5", [4, 5, 6, 7]), (" 1 , 3", [1, 3])]
        for text, cores in cases:
            with self.subTest(text=text):
                self.assertEqual(run_bench.cpu_list_members(text), cores)

    def test_malformed_lists_are_refused(self):
        for text in ("", "a-b", "4-", "7-4"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    run_bench.cpu_list_members(text)


class TwoBuildPairs(unittest.TestCase):
    def test_every_pair_runs_both_builds_and_each_leads_half_the_pairs(self):
        orders = [ab_rows.pair_order(pair) for pair in range(6)]
        for order in orders:
            self.assertEqual(sorted(order), ["after", "before"])
        self.assertEqual([order[0] for order in orders].count("before"), 3)
        self.assertNotEqual(orders[0], orders[1])

    def test_worse_follows_the_figure_direction(self):
        before, after = [100, 100, 100, 100], [90, 95, 100, 120]
        # fps: 90 and 95 are worse; a time or a memory figure: 120 is; an equal pair is neither.
        for higher_is_better, worse in [(True, 2), (False, 1)]:
            with self.subTest(higher_is_better=higher_is_better):
                self.assertEqual(ab_rows.worse_share(before, after, higher_is_better), worse)


if __name__ == "__main__":
    unittest.main()
