#!/usr/bin/env python3
"""Cycles of a program's run on a Cortex-A55 (or another core llvm-mca
models), estimated from where its instructions ran: the block profile of
bench/qemu_insn_count.c (each translated block's address, instructions and
runs) and llvm-mca's timing of each block on its own, repeated, weighted by
its runs. Blocks outside the program (the C and maths libraries) and blocks
below the cut-off take the mean cycles per instruction of the timed ones.

  bench/a55_estimate.py PROGRAM PROFILE [--minus PROFILE --per N] [--cpu cortex-a55]
      [--base 0x5500000000] [--top FUNCTIONS] [--share 0.99]

Prints the estimated cycles, the instructions and, with --top, the
functions with the most estimated cycles. With --minus, the runs of a
second profile (the same program on fewer frames) are taken off each
block's and the figures divided by --per (the frames between the two): the
cost of one frame without the start-up. The base is where qemu-aarch64
loads a position-independent program (the default on x86-64 hosts).

  build/cycle_count 1 cycle 20 and 120 under the plugin, then
  bench/a55_estimate.py build/cycle_count p120.txt --minus p20.txt --per 100 --top 12

With --instructions it prints the executed instructions per function
instead (exact, from the profile alone; the libraries' blocks as one line).
"""
import argparse
import bisect
import collections
import subprocess
import sys
import tempfile

BRANCHES = ('b', 'bl', 'cbz', 'cbnz', 'tbz', 'tbnz', 'b.')


def symbols(program):
    out = subprocess.run(['aarch64-linux-gnu-nm', '-C', '--defined-only', program], capture_output=True,
                         text=True, check=True).stdout
    syms = []
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'tTwW':
            syms.append((int(parts[0], 16), parts[2]))
    syms.sort()
    return syms


def text_range(program):
    out = subprocess.run(['aarch64-linux-gnu-objdump', '-h', program], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) > 4 and f[1] == '.text':
            start = int(f[3], 16)
            return start, start + int(f[2], 16)
    sys.exit('a55_estimate: no .text in ' + program)


def block_text(program, start, count):
    """The block's instructions as assembly llvm-mca reads: branch targets
    become one label (the timing does not follow them)."""
    out = subprocess.run(['aarch64-linux-gnu-objdump', '-d', '--no-show-raw-insn',
                          '--start-address=%#x' % start, '--stop-address=%#x' % (start + 4 * count), program],
                         capture_output=True, text=True, check=True).stdout
    lines = ['.Ltarget:']
    for line in out.splitlines():
        f = line.split('\t')
        if len(f) < 3 or not f[0].strip().endswith(':'):
            continue
        op = f[1].strip()
        args = f[2].split('//')[0].split('<')[0].strip()
        if op.startswith(BRANCHES) and (op in BRANCHES or op.startswith('b.')):
            parts = [a.strip() for a in args.split(',')]
            parts[-1] = '.Ltarget'
            args = ', '.join(parts)
        lines.append('\t%s\t%s' % (op, args))
    return '\n'.join(lines) + '\n'


def mca_cycles(asm, cpu):
    """Cycles of one run of the block, from 100 runs back to back."""
    with tempfile.NamedTemporaryFile('w', suffix='.s') as f:
        f.write(asm)
        f.flush()
        out = subprocess.run(['llvm-mca', '-mtriple=aarch64-linux-gnu', '-mcpu=' + cpu, '-iterations=100', f.name],
                             capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith('Total Cycles:'):
            return int(line.split()[2]) / 100.0
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('program')
    ap.add_argument('profile')
    ap.add_argument('--cpu', default='cortex-a55')
    ap.add_argument('--base', default='0x5500000000')
    ap.add_argument('--share', type=float, default=0.99, help='share of the instructions timed block by block')
    ap.add_argument('--top', type=int, default=0)
    ap.add_argument('--minus', help='a profile whose runs are taken off')
    ap.add_argument('--per', type=float, default=1.0, help='divide the figures by this (frames)')
    ap.add_argument('--instructions', action='store_true',
                    help='the instructions per function instead of the cycles (no llvm-mca run)')
    a = ap.parse_args()
    base = int(a.base, 16)
    lo, hi = text_range(a.program)
    syms = symbols(a.program)
    addrs = [s[0] for s in syms]

    runs_of = collections.Counter()
    for line in open(a.profile):
        addr, n, runs = line.split()
        runs_of[(int(addr, 16) - base, int(n))] += int(runs)
    if a.minus:
        for line in open(a.minus):
            addr, n, runs = line.split()
            runs_of[(int(addr, 16) - base, int(n))] -= int(runs)
    blocks = []
    total = 0
    for (addr, n), runs in runs_of.items():
        if runs > 0:
            total += n * runs
            blocks.append((n * runs, addr, n, runs))
    if total == 0:
        sys.exit('a55_estimate: empty profile')
    blocks.sort(reverse=True)

    def function_of(addr):
        if not lo <= addr < hi:
            return '(C and maths libraries)'
        k = bisect.bisect_right(addrs, addr) - 1
        return syms[k][1] if k >= 0 else '?'

    if a.instructions:
        by_function = collections.Counter()
        for weight, addr, n, runs in blocks:
            by_function[function_of(addr)] += weight
        print('instructions %.0f' % (total / a.per))
        for name, w in by_function.most_common(a.top):
            print('%12.0f %5.1f %%  %s' % (w / a.per, 100.0 * w / total, name[:100]))
        return

    timed_insns = 0
    timed_cycles = 0.0
    untimed = 0
    by_function = collections.Counter()
    for weight, addr, n, runs in blocks:
        inside = lo <= addr < hi
        if not inside or timed_insns + untimed >= a.share * total:
            untimed += weight
            continue
        c = mca_cycles(block_text(a.program, addr, n), a.cpu)
        if c is None:
            untimed += weight
            continue
        timed_insns += weight
        timed_cycles += c * runs
        by_function[function_of(addr)] += c * runs
    cpi = timed_cycles / timed_insns
    cycles = timed_cycles + cpi * untimed
    print('instructions %.0f, timed %.1f %%, cycles per instruction %.2f, estimated cycles %.0f (%s)' %
          (total / a.per, 100.0 * timed_insns / total, cpi, cycles / a.per, a.cpu))
    for name, c in by_function.most_common(a.top):
        print('%12.0f %5.1f %%  %s' % (c / a.per, 100.0 * c / cycles, name[:100]))


if __name__ == '__main__':
    main()
