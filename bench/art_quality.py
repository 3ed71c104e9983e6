#!/usr/bin/python3
"""The art-quality benchmark: shape-matched art made by build/bench/art_quality, drawn and scored by the
art-score yardstick beside the peers' art (its run.py does the drawing, the scoring and the peers).

    bench/art_quality.py --pictures DIR --out OUT [--cols 80] [--modes a,b] [--variant NAME=ARGS]...
                         [--summary]

ART_SCORE names the yardstick's folder (default: ../shared/art-score beside the repository); DIR holds
24-bit PNGs and pictures.tsv (its prepare_pictures.sh makes a set). Our modes are named shape-*; a
--variant adds one more, NAME=driver arguments (for instance
"shape-24-c8=--colors 24bit --symbols all --tune candidates=8"). The peers' modes are those of the
yardstick's modes.py; without --modes ours and those of PEERS run (pxl-txt is the standard art). With
--summary the means over the pictures are printed per mode and column count, for docs/art-quality.md.
PIXOLUNE names pixolune-convert for the yardstick's own pxl-* modes.
"""
import csv
import os
import shlex
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ART_SCORE = os.environ.get('ART_SCORE', os.path.join(os.path.dirname(ROOT), 'shared', 'art-score'))
DRIVER = os.environ.get('ART_QUALITY', os.path.join(ROOT, 'build', 'bench', 'art_quality'))
sys.path.insert(0, ART_SCORE)
import modes as M  # noqa: E402
import run as R  # noqa: E402

PLAIN = ['--fg', '000000', '--bg', 'ffffff']
TERM_DARK = ['--fg', 'e5e5e5', '--bg', '000000']


def driver(*args):
    return lambda src, out, cols: [DRIVER, '--columns', str(cols), *args, src, out]


def kind_of(args):
    if '--form' in args and args[args.index('--form') + 1] in ('txt', 'html'):
        return 'plain'
    colors = args[args.index('--colors') + 1] if '--colors' in args else '24bit'
    return {'24bit': '24bit', '256': '256', '16': '16', 'none': 'plain'}[colors]


def add_mode(name, args):
    kind = kind_of(args)
    dark = kind != 'plain' or '--background' in args and args[args.index('--background') + 1] == 'dark'
    if kind == 'plain' and dark:
        name += '/dark' if not name.endswith('/dark') else ''
    m = dict(name=name, tool='pixolune', kind=kind, cmd=driver(*args), render=TERM_DARK if dark else PLAIN)
    M.MODES.append(m)
    M.BY_NAME[name] = m
    return name


OURS = {
    'shape-24': '--colors 24bit --symbols all',
    'shape-24-blocks': '--colors 24bit --symbols blocks',
    'shape-24-braille': '--colors 24bit --symbols braille',
    'shape-24-half': '--colors 24bit --half',
    'shape-256': '--colors 256 --symbols all',
    'shape-16': '--colors 16 --symbols all',
    'shape-ascii': '--form txt --symbols ascii',
    'shape-ascii/dark': '--colors none --symbols ascii --background dark',
    # the dithering, to choose its default by
    'shape-24-diffusion': '--colors 24bit --symbols all --dither diffusion',
    'shape-256-diffusion': '--colors 256 --symbols all --dither diffusion',
    'shape-256-ordered': '--colors 256 --symbols all --dither ordered',
    'shape-16-diffusion': '--colors 16 --symbols all --dither diffusion',
    'shape-16-ordered': '--colors 16 --symbols all --dither ordered',
    'shape-ascii-diffusion': '--form txt --symbols ascii --dither diffusion',
    'shape-ascii-ordered': '--form txt --symbols ascii --dither ordered',
}
PEERS = ['chafa-all-24', 'chafa-24', 'chafa-240', 'chafa-all-16', 'chafa-ascii-none', 'chafa-ascii-none/dark',
         'jp2a-txt', 'jp2a-txt/dark', 'pxl-txt', 'pxl-txt+negative/dark']


def summary(path, cols):
    rows = [r for r in csv.DictReader(open(path)) if not r['error'] and r['palette'] == 'xterm']
    by = defaultdict(list)
    for r in rows:
        by[(r['mode'], r['cols_req'])].append(r)
    print('| mode | cols | pictures | SSIM | dE00 | tone r | edge r |')
    print('|---|---|---|---|---|---|---|')
    for (mode, c), rs in sorted(by.items()):
        if cols and int(c) not in cols:
            continue
        mean = lambda k: sum(float(r[k]) for r in rs) / len(rs)  # noqa: E731
        print('| %s | %s | %d | %.3f | %.1f | %.3f | %.3f |' % (mode, c, len(rs), mean('ssim'), mean('de00'),
                                                              mean('tone_r'), mean('edge_r')))


def main():
    argv = sys.argv[1:]
    variants, rest, show = [], [], False
    i = 0
    while i < len(argv):
        if argv[i] == '--variant':
            variants.append(argv[i + 1])
            i += 2
        elif argv[i] == '--summary':
            show = True
            i += 1
        else:
            rest.append(argv[i])
            i += 1
    for name, args in OURS.items():
        add_mode(name, shlex.split(args))
    for v in variants:
        name, args = v.split('=', 1)
        add_mode(name, shlex.split(args))
    if '--modes' not in rest:
        rest += ['--modes', ','.join(list(OURS) + [v.split('=', 1)[0] for v in variants] + PEERS)]
    sys.argv = [os.path.join(ART_SCORE, 'run.py')] + rest
    R.main()
    if show:
        out = rest[rest.index('--out') + 1]
        cols = [int(c) for c in rest[rest.index('--cols') + 1:] if c.isdigit()] if '--cols' in rest else []
        summary(os.path.join(out, 'results.csv'), cols)


if __name__ == '__main__':
    main()
