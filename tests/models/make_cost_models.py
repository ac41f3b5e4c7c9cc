"""Writes body-part detectors of the real networks' cost into the folder given as argument.

The networks users install are single-stage detectors of two sizes: a small one for the Fast
model and a medium one for Accurate and Max. These have their layer structure, widths, depths
and parameter counts (convolutions with their normalisation folded in, SiLU activations, split
and concatenated bottleneck stages, a pyramid pooling stage, a two-way feature pyramid and a
decoupled head with distribution-focal box decoding at strides 8, 16 and 32), with random
weights. Input images [1, 3, height, width] (free height and width, multiples of 32), output
output0 [1, 4 + classes, N]: centre x, centre y, width, height in input pixels, then one score
per class; N = the anchors of the three strides. The last class layers have zero weights and a
rare object's prior as bias, so every candidate scores next to nothing whatever the picture, as
a trained network does on a harmless one.

cost/320n.onnx, cost/640m.onnx         the small and the medium network, 18 classes
boxes/320n.onnx, boxes/640m.onnx       the same, with 6 fixed confident boxes appended to the
                                       candidates (classes the default label list censors,
                                       score 0.9, placed as fractions of the input), so that
                                       regions are drawn at the real cost

usage: make_cost_models.py FOLDER [--classes N] [--count]
  --count   prints the parameter counts instead of writing (with --classes 80 they compare with
            the published counts of the 80-class networks)
"""
import argparse
import math
import os

import numpy as np
from onnx import TensorProto, helper, numpy_helper

from make_detector_models import save

REG_MAX = 16
# depth multiple, width multiple, widest stage
SCALES = {"320n": (0.33, 0.25, 1024), "640m": (0.67, 0.75, 768)}
# (fraction of width x, y, w, h, class): classes 2, 3, 4, 6, 14 are the default censored labels
FIXED_BOXES = [(0.25, 0.30, 0.12, 0.15, 3), (0.40, 0.32, 0.12, 0.15, 3), (0.33, 0.55, 0.10, 0.10, 4),
               (0.70, 0.40, 0.15, 0.20, 2), (0.60, 0.70, 0.08, 0.08, 14), (0.15, 0.75, 0.06, 0.06, 6)]


def make_divisible(x, divisor=8):
    return int(math.ceil(x / divisor) * divisor)


class Builder:
    def __init__(self, seed):
        self.nodes = []
        self.initializers = []
        self.random = np.random.default_rng(seed)
        self.params = 0
        self.counter = 0

    def name(self, stem):
        self.counter += 1
        return f"{stem}_{self.counter}"

    def constant(self, value, dtype=np.float32):
        name = self.name("c")
        self.initializers.append(numpy_helper.from_array(np.array(value, dtype), name))
        return name

    def node(self, op, inputs, **attrs):
        out = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def conv2d(self, x, c1, c2, k, s=1, bias=0.0, scale=1.0):
        """A plain convolution with a bias (a folded normalisation)."""
        std = scale * math.sqrt(2.0 / (c1 * k * k))
        w = self.random.normal(0.0, std, (c2, c1, k, k)).astype(np.float32)
        b = np.full(c2, bias, np.float32)
        wn, bn = self.name("w"), self.name("b")
        self.initializers += [numpy_helper.from_array(w, wn), numpy_helper.from_array(b, bn)]
        self.params += w.size + b.size
        return self.node("Conv", [x, wn, bn], kernel_shape=[k, k], strides=[s, s], pads=[k // 2] * 4)

    def conv(self, x, c1, c2, k=1, s=1):
        y = self.conv2d(x, c1, c2, k, s)
        return self.node("Mul", [y, self.node("Sigmoid", [y])])  # SiLU

    def bottleneck(self, x, c, shortcut):
        y = self.conv(self.conv(x, c, c, 3), c, c, 3)
        return self.node("Add", [x, y]) if shortcut else y

    def c2f(self, x, c1, c2, n, shortcut):
        c = c2 // 2
        y = self.conv(x, c1, 2 * c, 1)
        parts = [self.name("split"), self.name("split")]
        self.nodes.append(helper.make_node("Split", [y, self.constant([c, c], np.int64)], parts, axis=1))
        for _ in range(n):
            parts.append(self.bottleneck(parts[-1], c, shortcut))
        return self.conv(self.node("Concat", parts, axis=1), (2 + n) * c, c2, 1)

    def sppf(self, x, c1, c2):
        c = c1 // 2
        y = [self.conv(x, c1, c, 1)]
        for _ in range(3):
            y.append(self.node("MaxPool", [y[-1]], kernel_shape=[5, 5], strides=[1, 1], pads=[2] * 4))
        return self.conv(self.node("Concat", y, axis=1), 4 * c, c2, 1)

    def upsample(self, x):
        return self.node("Resize", [x, "", self.constant([1, 1, 2, 2])], mode="nearest")

    def anchors(self, feature, stride):
        """[2, h*w] anchor centres in input pixels and [1, h*w] strides, from the feature's size."""
        shape = self.node("Shape", [feature])
        h = self.node("Gather", [shape, self.constant(2, np.int64)])
        w = self.node("Gather", [shape, self.constant(3, np.int64)])
        zero, one = self.constant(0, np.int64), self.constant(1, np.int64)
        half = self.constant(0.5)
        xs = self.node("Add", [self.node("Cast", [self.node("Range", [zero, w, one])], to=TensorProto.FLOAT), half])
        ys = self.node("Add", [self.node("Cast", [self.node("Range", [zero, h, one])], to=TensorProto.FLOAT), half])
        axis0 = self.constant([0], np.int64)
        hw = self.node("Concat", [self.node("Unsqueeze", [h, axis0]), self.node("Unsqueeze", [w, axis0])], axis=0)
        row = self.constant([1, -1], np.int64)
        gx = self.node("Reshape", [self.node("Expand", [self.node("Reshape", [xs, row]), hw]), row])
        gy = self.node("Reshape", [self.node("Expand", [self.node("Reshape", [ys, self.constant([-1, 1], np.int64)]),
                                                        hw]), row])
        points = self.node("Mul", [self.node("Concat", [gx, gy], axis=0), self.constant(float(stride))])
        return points

    def head(self, features, channels, classes):
        c2 = max(16, channels[0] // 4, REG_MAX * 4)
        c3 = max(channels[0], min(classes, 100))
        boxes, scores, points = [], [], []
        for feature, ch, stride in zip(features, channels, (8, 16, 32)):
            b = self.conv(self.conv(feature, ch, c2, 3), c2, c2, 3)
            b = self.conv2d(b, c2, 4 * REG_MAX, 1, bias=1.0, scale=0.05)
            s = self.conv(self.conv(feature, ch, c3, 3), c3, c3, 3)
            # The prior of a rare object at this stride, as the trained networks start from.
            prior = math.log(5 / classes / (640 / stride) ** 2)
            # Random features grow through the depth; zero weights keep the scores at the prior
            # whatever the picture, at the same cost (the runtime skips no zero weight).
            s = self.conv2d(s, c3, classes, 1, bias=prior, scale=0.0)
            flat = self.constant([1, 0, -1], np.int64)
            boxes.append(self.node("Reshape", [b, flat]))
            scores.append(self.node("Reshape", [s, flat]))
            points.append(self.anchors(feature, stride))
            strides_row = self.node("Mul", [self.node("Slice", [points[-1], self.constant([0], np.int64),
                                                                self.constant([1], np.int64),
                                                                self.constant([0], np.int64)]),
                                            self.constant(0.0)])
            points[-1] = (points[-1], self.node("Add", [strides_row, self.constant(float(stride))]))
        box = self.node("Concat", boxes, axis=2)  # [1, 64, N]
        score = self.node("Sigmoid", [self.node("Concat", scores, axis=2)])  # [1, classes, N]
        anchor = self.node("Concat", [p for p, _ in points], axis=1)  # [2, N]
        stride = self.node("Concat", [s for _, s in points], axis=1)  # [1, N]
        # Distribution focal decoding: a softmax over 16 bins per side, its expectation in strides.
        bins = self.node("Softmax", [self.node("Reshape", [box, self.constant([1, 4, REG_MAX, -1], np.int64)])],
                         axis=2)
        weights = self.constant(np.arange(REG_MAX, dtype=np.float32).reshape(1, 1, REG_MAX, 1))
        dist = self.node("ReduceSum", [self.node("Mul", [bins, weights]), self.constant([2], np.int64)], keepdims=0)
        dist = self.node("Mul", [dist, stride])  # [1, 4, N] in input pixels
        lt = self.node("Slice", [dist, self.constant([0], np.int64), self.constant([2], np.int64),
                                 self.constant([1], np.int64)])
        rb = self.node("Slice", [dist, self.constant([2], np.int64), self.constant([4], np.int64),
                                 self.constant([1], np.int64)])
        top_left = self.node("Sub", [anchor, lt])
        bottom_right = self.node("Add", [anchor, rb])
        centre = self.node("Mul", [self.node("Add", [top_left, bottom_right]), self.constant(0.5)])
        size = self.node("Sub", [bottom_right, top_left])
        return self.node("Concat", [centre, size, score], axis=1)

    def fixed_boxes(self, candidates, classes):
        """Appends the fixed confident boxes, scaled to the input size."""
        shape = self.node("Cast", [self.node("Shape", ["images"])], to=TensorProto.FLOAT)
        h = self.node("Gather", [shape, self.constant([2], np.int64)])
        w = self.node("Gather", [shape, self.constant([3], np.int64)])
        scale = self.node("Reshape", [self.node("Concat", [w, h, w, h], axis=0), self.constant([1, 4, 1], np.int64)])
        rows = np.zeros((1, 4, len(FIXED_BOXES)), np.float32)
        score_rows = np.zeros((1, classes, len(FIXED_BOXES)), np.float32)
        for j, (x, y, bw, bh, k) in enumerate(FIXED_BOXES):
            rows[0, :, j] = (x, y, bw, bh)
            score_rows[0, k, j] = 0.9
        fixed = self.node("Concat", [self.node("Mul", [self.constant(rows), scale]), self.constant(score_rows)], axis=1)
        return self.node("Concat", [candidates, fixed], axis=2)


def network(scale, classes, with_boxes, seed=1):
    depth, width, widest = SCALES[scale]
    ch = lambda c: make_divisible(min(c, widest) * width)  # noqa: E731
    rep = lambda n: max(round(n * depth), 1)  # noqa: E731
    g = Builder(seed)
    x = g.conv("images", 3, ch(64), 3, 2)
    x = g.conv(x, ch(64), ch(128), 3, 2)
    x = g.c2f(x, ch(128), ch(128), rep(3), True)
    x = g.conv(x, ch(128), ch(256), 3, 2)
    p3 = g.c2f(x, ch(256), ch(256), rep(6), True)
    x = g.conv(p3, ch(256), ch(512), 3, 2)
    p4 = g.c2f(x, ch(512), ch(512), rep(6), True)
    x = g.conv(p4, ch(512), ch(1024), 3, 2)
    x = g.c2f(x, ch(1024), ch(1024), rep(3), True)
    p5 = g.sppf(x, ch(1024), ch(1024))
    x = g.node("Concat", [g.upsample(p5), p4], axis=1)
    h4 = g.c2f(x, ch(1024) + ch(512), ch(512), rep(3), False)
    x = g.node("Concat", [g.upsample(h4), p3], axis=1)
    o3 = g.c2f(x, ch(512) + ch(256), ch(256), rep(3), False)
    x = g.node("Concat", [g.conv(o3, ch(256), ch(256), 3, 2), h4], axis=1)
    o4 = g.c2f(x, ch(256) + ch(512), ch(512), rep(3), False)
    x = g.node("Concat", [g.conv(o4, ch(512), ch(512), 3, 2), p5], axis=1)
    o5 = g.c2f(x, ch(512) + ch(1024), ch(1024), rep(3), False)
    out = g.head([o3, o4, o5], [ch(256), ch(512), ch(1024)], classes)
    if with_boxes:
        out = g.fixed_boxes(out, classes)
    g.nodes[-1].output[0] = "output0"
    graph = helper.make_graph(
        g.nodes, f"detector_{scale}",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, "height", "width"])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 4 + classes, "candidates"])],
        initializer=g.initializers)
    return graph, g.params


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--classes", type=int, default=18)
    parser.add_argument("--count", action="store_true")
    args = parser.parse_args()
    for scale in SCALES:
        if args.count:
            _, params = network(scale, args.classes, False)
            print(f"{scale}: {params} parameters ({params / 1e6:.2f} M) with {args.classes} classes")
            continue
        for folder, with_boxes in (("cost", False), ("boxes", True)):
            graph, _ = network(scale, args.classes, with_boxes)
            save(graph, os.path.join(args.folder, folder, f"{scale}.onnx"))


if __name__ == "__main__":
    main()
