#!/usr/bin/python3
"""An independent rasteriser of guiSnapshot's scene text (numpy, Pillow for files).

It draws the shapes a scene names from their geometry, not from the renderer's tessellation:
hard-edged shapes are sampled at pixel centres (the rule GL rasterises by), anti-aliased ones
get the coverage clamp(0.5 - d, 0, 1) of the signed distance d of a pixel centre to the ideal
outline. Colours are E3DCOLOR hex (AARRGGBB), blended "source alpha over".

    guiReference.py SCENE ACTUAL.png [--out REFERENCE.png]

compares ACTUAL.png with the reference as the scene's "compare" line says:
    compare rgba TOL MAXBAD    a pixel is bad when a channel differs by more than TOL;
    compare alpha TOL MAXBAD   the same on the alpha channel only (for fringes on a
                               transparent background, where the alpha is the coverage);
and exits with status 1 when more than MAXBAD pixels are bad. Without ACTUAL it only writes
the reference (--out). A scene line it cannot draw, or a file it cannot read, is one line on
standard error (with the scene line's number) and status 2.

Text is rendered by FreeType (python3-freetype) from the DejaVu face and pixel size that the
launcher's font of that name is made from (its CMakeLists.txt, for a 1080-line screen), the pen
moving by each advance plus the kerning in whole pixels. A picture "DIR/ATLAS#NAME" is read from
the atlas's sources beside its ".ta.bin": DIR/ATLAS.png and the picture's rectangle in
DIR/ATLAS.blk, sampled at pixel centres.
"""
import math
import os
import re
import sys

import numpy as np
from PIL import Image


def color(s):
    v = int(s, 16)
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255], dtype=np.float64) / 255.0


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.img = np.zeros((h, w, 4))
        self.img[:, :] = bg
        ys, xs = np.mgrid[0:h, 0:w]
        self.cx = xs + 0.5
        self.cy = ys + 0.5
        self.clips = [(0.0, 0.0, float(w), float(h))]

    def clip_mask(self):
        l, t, r, b = self.clips[-1]
        return (self.cx >= l) & (self.cx < r) & (self.cy >= t) & (self.cy < b)

    def over(self, cov, rgba):
        """cov: coverage per pixel (0..1); rgba: one colour or an array per pixel."""
        cov = np.where(self.clip_mask(), cov, 0.0)
        src = np.broadcast_to(rgba, self.img.shape)
        a = src[..., 3] * cov
        dst = self.img
        out_rgb = src[..., :3] * a[..., None] + dst[..., :3] * (1 - a[..., None])
        out_a = a + dst[..., 3] * (1 - a)
        self.img = np.concatenate([out_rgb, out_a[..., None]], axis=2)

    # hard-edged coverage
    def rect(self, x0, y0, x1, y1):
        l, r, t, b = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
        return ((self.cx >= l) & (self.cx < r) & (self.cy >= t) & (self.cy < b)).astype(float)

    def polygon(self, pts):
        """Even-odd inside test of pixel centres."""
        inside = np.zeros((self.h, self.w), dtype=bool)
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if ya == yb:
                continue
            cond = (self.cy >= min(ya, yb)) & (self.cy < max(ya, yb))
            xint = xa + (self.cy - ya) * (xb - xa) / (yb - ya)
            inside ^= cond & (self.cx < xint)
        return inside.astype(float)

    def round_rect_sdf(self, x0, y0, x1, y1, r):
        """Signed distance to a rectangle with corner radius r."""
        hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
        r = max(0.0, min(r, hx, hy))
        qx = np.abs(self.cx - (x0 + x1) / 2) - (hx - r)
        qy = np.abs(self.cy - (y0 + y1) / 2) - (hy - r)
        outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
        return outside + np.minimum(np.maximum(qx, qy), 0) - r

    def segment_sdf(self, pts, closed, half):
        d = np.full((self.h, self.w), np.inf)
        segs = list(zip(pts, pts[1:] + (pts[:1] if closed else [])))
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            l2 = dx * dx + dy * dy
            t = np.clip(((self.cx - ax) * dx + (self.cy - ay) * dy) / l2, 0, 1) if l2 > 0 else 0
            d = np.minimum(d, np.hypot(self.cx - (ax + t * dx), self.cy - (ay + t * dy)))
        return d - half


def snap(v):
    """GUI vertices hold positions in quarter pixels (floor of 4 v + 0.5)."""
    return math.floor(v * 4 + 0.5) / 4


def convex_sdf(cv, pts):
    """The largest signed distance of a pixel centre to the edge lines of a convex polygon
    (positive outside): its outline offset by d has mitred corners."""
    area = sum(ax * by - bx * ay for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]))
    d = np.full((cv.h, cv.w), -np.inf)
    for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
        ex, ey = bx - ax, by - ay
        L = math.hypot(ex, ey)
        nx, ny = (ey / L, -ex / L) if area > 0 else (-ey / L, ex / L)
        d = np.maximum(d, (cv.cx - ax) * nx + (cv.cy - ay) * ny)
    return d


def aa(d):
    return np.clip(0.5 - d, 0.0, 1.0)


def checker_sample(tex, u, v):
    n, a, b = tex
    tx = np.clip(np.floor(u * n), 0, n - 1).astype(int)
    ty = np.clip(np.floor(v * n), 0, n - 1).astype(int)
    odd = ((tx + ty) & 1)[..., None]
    return np.where(odd == 1, b, a)


DEJAVU = "/usr/share/fonts/truetype/dejavu/"
LAUNCHER_FONTS = {
    "small": ("DejaVuSans.ttf", 12), "normal": ("DejaVuSans.ttf", 14), "medium": ("DejaVuSans.ttf", 18),
    "big": ("DejaVuSans.ttf", 24), "bold": ("DejaVuSans-Bold.ttf", 14), "mono": ("DejaVuSansMono.ttf", 13),
}
LAUNCHER_ALIASES = {"default": "normal", "caption": "medium", "header": "big", "console": "mono"}


def text_coverage(cv, font, x, y, text):
    import freetype
    face_name, px = LAUNCHER_FONTS[LAUNCHER_ALIASES.get(font, font)]
    face = freetype.Face(DEJAVU + face_name)
    face.set_pixel_sizes(0, px)
    cov = np.zeros((cv.h, cv.w))
    pen, base = int(math.floor(x)), int(math.floor(y))
    for i, ch in enumerate(text):
        face.load_char(ch, freetype.FT_LOAD_RENDER)
        g = face.glyph
        bm = g.bitmap
        if bm.rows and bm.width:
            a = np.array(bm.buffer, np.float64).reshape(bm.rows, bm.pitch)[:, :bm.width] / 255.0
            x0, y0 = pen + g.bitmap_left, base - g.bitmap_top
            for r in range(bm.rows):
                for c in range(bm.width):
                    if 0 <= y0 + r < cv.h and 0 <= x0 + c < cv.w and a[r, c] > 0:
                        # one glyph over another: composed in drawing order
                        cov[y0 + r, x0 + c] = a[r, c] + cov[y0 + r, x0 + c] * (1 - a[r, c])
        k = face.get_kerning(ch, text[i + 1]).x if i + 1 < len(text) else 0
        pen += (g.advance.x + k) >> 6
    return cov


def picture_pixels(cv, name, x0, y0, x1, y1):
    """Per-pixel colour and coverage of a picture drawn into x0..x1, y0..y1."""
    base, pic = name.split("#", 1)
    img = np.asarray(Image.open(base + ".png").convert("RGBA")).astype(np.float64) / 255.0
    blk = open(base + ".blk").read()
    m = re.search(r'pic\s*\{[^}]*name:t="' + re.escape(pic) + r'"[^}]*\}', blk)
    if not m:
        raise ValueError("no picture " + pic + " in " + base + ".blk")
    field = lambda k: float(re.search(k + r":r=([-0-9.]+)", m.group(0)).group(1))
    left, top, wd, ht = field("left"), field("top"), field("wd"), field("ht")
    inside = cv.rect(x0, y0, x1, y1)
    u = left + (cv.cx - x0) / (x1 - x0) * wd
    v = top + (cv.cy - y0) / (y1 - y0) * ht
    tx = np.clip(np.floor(u).astype(int), 0, img.shape[1] - 1)
    ty = np.clip(np.floor(v).astype(int), 0, img.shape[0] - 1)
    return img[ty, tx], inside


def round_rect(cv, kind, v, a, col, blend):
    """A rounded rectangle or frame of the vector shapes: the frame of thickness t lies inside
    the rectangle around a centre line of corner radius r (at most half the centre line's
    shorter side minus 1), so its outer radius is r + t/2 (a sharp corner where r is 0) and its
    inner one r - t/2 (sharp below 0); the fill covers the inside of the frame. With blend mode
    0 the edges are hard; with 1 or 2 every edge fades over one unit centred on it, the colour
    running across the fade to the next region's: the fill, or the fringe colour (the colour
    with alpha 0 for mode 2, all 0 for mode 1)."""
    x0, y0, x1, y1, r, t = v
    fill = color(a[6]) if kind == "roundrect" else None
    frame = color(a[7]) if kind == "roundrect" else col
    soft = blend in (1, 2)
    fringe = lambda c: np.concatenate([c[:3], [0.0]]) if blend == 2 else np.zeros(4)
    if kind == "roundrect" and not (t > 0 and (frame.any() or not soft)):
        t, frame = 0.0, None  # the fill alone, over the whole rectangle
    elif kind == "roundframe" and not t > 0:
        return
    elif soft and t < 1:
        frame = frame * t + fringe(frame) * (1 - t)  # a thin frame fades toward its fringe
        t = 1.0
    w, h = abs(x1 - x0) - t, abs(y1 - y0) - t
    rc = max(0.0, min(r, min(w, h) / 2 - 1))
    outer = cv.round_rect_sdf(x0, y0, x1, y1, rc + t / 2 if rc > 0 else 0.0)
    inner = cv.round_rect_sdf(x0 + t, y0 + t, x1 - t, y1 - t, max(rc - t / 2, 0.0)) if t > 0 else outer
    if frame is None:
        if soft:
            wo = aa(outer)[..., None]
            cv.over(1.0, fill * wo + fringe(fill) * (1 - wo))
        else:
            cv.over((outer < 0).astype(float), fill)
        return
    if not soft:
        if fill is not None:
            cv.over((inner < 0).astype(float), fill)
        cv.over(((outer < 0) & (inner >= 0)).astype(float), frame)
        return
    wo, wi = aa(outer)[..., None], aa(inner)[..., None]
    inside = fill if fill is not None else fringe(frame)
    src = np.where(wi > 0, frame * (1 - wi) + inside * wi, frame * wo + fringe(frame) * (1 - wo))
    cv.over(1.0, src)


# The scene line being read or drawn, for the message of a line that cannot be.
where = {"line": 0}


def render(text):
    w, h, bg = 128, 96, color("ff000000")
    cmds, lines = [], []
    compare = ("rgba", 2.0, 0)
    for n, raw in enumerate(text.splitlines(), 1):
        where["line"] = n
        raw = re.split(r"(?:^|(?<=\s))#", raw, 1)[0]
        line = raw.split()
        if not line:
            continue
        if line[0] == "size":
            w, h = int(line[1]), int(line[2])
        elif line[0] == "clear":
            bg = color(line[1])
        elif line[0] == "compare":
            compare = (line[1], float(line[2]), int(line[3]))
        elif line[0] == "text":
            parts = raw.strip().split(None, 5)
            cmds.append(line[:5] + [parts[5] if len(parts) > 5 else ""])
            lines.append(n)
        else:
            cmds.append(line)
            lines.append(n)
    cv = Canvas(w, h, bg)
    col = color("ffffffff")
    tex = None
    blend = None  # a "blend" line's mode, until the next "color" line
    for n, c in zip(lines, cmds):
        where["line"] = n
        k, a = c[0], c[1:]
        f = lambda i: float(a[i])
        pts = lambda s: [(float(a[i]), float(a[i + 1])) for i in range(s, len(a) - 1, 2)]
        if k not in ("color", "blend", "checker", "notexture", "texrect", "roundtexrect", "viewport", "restore"):
            tex = None  # every other item draws in solid colour and leaves no texture bound
        if k == "color":
            col = color(a[0])
            blend = None
        elif k == "blend":
            blend = int(f(0))
        elif k == "rect":
            tex = None
            cv.over(cv.rect(f(0), f(1), f(2), f(3)), col)
        elif k == "frame":
            tex = None
            x0, y0, x1, y1, t = (f(i) for i in range(5))
            for r in ((x0, y0, x1, y0 + t), (x0, y1 - t, x1, y1), (x0, y0 + t, x0 + t, y1 - t), (x1 - t, y0 + t, x1, y1 - t)):
                cv.over(cv.rect(*r), col)
        elif k == "line":
            tex = None
            x0, y0, x1, y1, t = (f(i) for i in range(5))
            L = math.hypot(x1 - x0, y1 - y0)
            nx, ny = (y0 - y1) / L * t / 2, (x1 - x0) / L * t / 2
            corners = [(x0 - nx, y0 - ny), (x1 - nx, y1 - ny), (x1 + nx, y1 + ny), (x0 + nx, y0 + ny)]
            cv.over(cv.polygon([(snap(x), snap(y)) for x, y in corners]), col)
        elif k in ("roundrect", "roundframe"):
            round_rect(cv, k, [f(i) for i in range(6)], a, col, blend)
        elif k == "checker":
            tex = (int(a[0]), color(a[1]), color(a[2]))
        elif k == "notexture":
            tex = None
        elif k in ("texrect", "roundtexrect"):
            x0, y0, x1, y1, u0, v0, u1, v1 = (f(i) for i in range(8))
            u = u0 + (cv.cx - x0) / (x1 - x0) * (u1 - u0)
            v = v0 + (cv.cy - y0) / (y1 - y0) * (v1 - v0)
            src = col * checker_sample(tex, u, v) if tex else np.broadcast_to(col, cv.img.shape)
            if k == "texrect":
                cov = cv.rect(x0, y0, x1, y1)
            else:
                cov = aa(cv.round_rect_sdf(min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1), f(8)))
            cv.over(cov, src)
        elif k == "polygon":
            cv.over(cv.polygon(pts(0)), col)
        elif k == "outside":
            x0, y0, x1, y1 = (f(i) for i in range(4))
            cv.over(cv.rect(x0, y0, x1, y1) * (1 - cv.polygon(pts(4))), col)
        elif k == "viewport":
            l, t, r, b = cv.clips[-1]
            nl, nt, nr, nb = min(f(0), f(2)), min(f(1), f(3)), max(f(0), f(2)), max(f(1), f(3))
            nl, nt, nr, nb = (math.floor(max(nl, l)), math.floor(max(nt, t)), math.floor(min(nr, r)), math.floor(min(nb, b)))
            cv.clips.append((nl, nt, nr, nb) if nl < nr and nt < nb else (0, 0, 0, 0))
        elif k == "restore":
            if len(cv.clips) > 1:
                cv.clips.pop()
        elif k == "polyline_aa":
            cv.over(aa(cv.segment_sdf(pts(2), f(0) != 0, f(1) / 2)), col)
        elif k == "ellipse_aa":
            cx, cy, rx, ry, t = (f(i) for i in range(5))
            t = max(t, 1.0)
            d = np.hypot((cv.cx - cx) / (rx + t / 2), (cv.cy - cy) / (ry + t / 2)) - 1
            cv.over(aa(d * (min(rx, ry) + t / 2)), color(a[5]))
        elif k == "rect_aa":
            x0, y0, x1, y1, t = (f(i) for i in range(5))
            t = max(t, 1.0)
            cv.over(aa(cv.round_rect_sdf(x0 - t / 2, y0 - t / 2, x1 + t / 2, y1 + t / 2, 0)), color(a[5]))
        elif k == "path":
            t, closed, fill = f(0), f(1) != 0, color(a[2])
            p = pts(3)
            if closed:
                # a convex path: a mitred ring of width t on the outline, fading on both sides
                d = convex_sdf(cv, p)
                if fill[3] > 0:
                    cv.over(aa(d + t / 2), fill)
                cv.over(aa(d - t / 2) - aa(d + t / 2), col)
            else:
                cv.over(aa(cv.segment_sdf(p, False, t / 2)), col)
        elif k == "softrect":
            x0, y0, x1, y1, r, fade = (f(i) for i in range(6))
            fade = max(fade, r)
            d = cv.round_rect_sdf(x0, y0, x1, y1, 0)
            cov = np.clip((fade - d) / (fade - r), 0, 1) if fade > r else (d <= r).astype(float)
            cv.over(cov, col)
        elif k == "circle":
            cx, cy, r = f(0), f(1), f(2)
            cv.over(aa(np.hypot(cv.cx - cx, cv.cy - cy) - r), col)
        elif k == "text":
            cv.over(text_coverage(cv, a[0], f(1), f(2), a[4]), color(a[3]))
        elif k == "picture":
            px, inside = picture_pixels(cv, a[0], f(1), f(2), f(3), f(4))
            cv.over(inside, px * col)
        else:
            raise ValueError("unknown command " + k)
    return np.clip(np.rint(cv.img * 255), 0, 255).astype(np.uint8), compare


def reason(e):
    """One line for what went wrong with a scene line."""
    if isinstance(e, IndexError):
        return "too few values"
    if isinstance(e, KeyError):
        return "no font " + str(e.args[0]) if e.args else "unknown name"
    if isinstance(e, ZeroDivisionError):
        return "a shape of no size"
    if isinstance(e, OSError):
        return "cannot read %s: %s" % (e.filename or "a file", e.strerror or e)
    if isinstance(e, ImportError):
        return "text needs python3-freetype (%s)" % e
    return str(e)


def fail(text):
    print("guiReference: " + text, file=sys.stderr)
    return 2


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    out = argv[argv.index("--out") + 1] if "--out" in argv else None
    if out in args:
        args.remove(out)
    if not args:
        print(__doc__)
        return 2
    try:
        with open(args[0]) as f:
            text = f.read()
    except OSError as e:
        return fail("cannot read %s: %s" % (args[0], e.strerror))
    try:
        ref, (mode, tol, maxbad) = render(text)
    except (IndexError, KeyError, ValueError, ZeroDivisionError, OSError, ImportError) as e:
        return fail("%s: line %d: %s" % (args[0], where["line"], reason(e)))
    if out:
        try:
            Image.fromarray(ref, "RGBA").save(out)
        except (OSError, ValueError) as e:
            return fail("cannot write %s: %s" % (out, getattr(e, "strerror", None) or e))
    if len(args) < 2:
        return 0
    try:
        act = np.asarray(Image.open(args[1]).convert("RGBA")).astype(int)
    except OSError as e:
        return fail("cannot read %s: %s" % (args[1], getattr(e, "strerror", None) or e))
    if act.shape != ref.shape:
        print("size %s differs from the reference's %s" % (act.shape, ref.shape))
        return 1
    diff = np.abs(act - ref.astype(int))
    if mode == "alpha":
        diff = diff[..., 3:]
    worst = diff.max(axis=2)
    bad = worst > tol
    nbad = int(bad.sum())
    print("%s: %d of %d pixels differ by more than %g (largest %d, mean %.3f)" %
          (args[0], nbad, worst.size, tol, int(worst.max()), float(worst.mean())))
    for y, x in list(zip(*np.nonzero(bad)))[:8]:
        print("  pixel %d,%d: actual %s reference %s" % (x, y, list(act[y, x]), list(ref[y, x])))
    return 1 if nbad > maxbad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
