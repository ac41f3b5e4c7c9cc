"""Writes synthetic body-part detector models into the folder given as argument.

Each model takes x [1, 3, height, width] (planar RGB, 0 to 1, free height and width) and gives
one candidate, output [1, 4 + C, 1]: the bounding box, in input pixels, of the pixels in the
marker colour (red and blue above 0.9, green below 0.1) as centre x, centre y, width, height;
class k scores weights[k] when the picture holds the marker and 0 when it does not.

marker/320n.onnx, marker/640m.onnx  18 classes, the marker scores 0.9 as class 3
accurate-only/640m.onnx             the same model, without a 320n.onnx beside it
many-classes/640m.onnx              22 classes, the marker scores 0.9 as class 20 and 0.8 as class 3
no-classes/640m.onnx                no class rows: output [1, 4, 1]

The scene classifier takes pixel_values [batch_size, num_channels, height, width] (values -1 to
1) and gives logits [batch_size, 2]: class 0 scores 0, class 1 scores 10 * (mean blue) - 5, so a
crop's probability of class 1 follows its blue channel b (0 to 1): 0.5 at b = 0.75, above 0.99 at
b = 1, below 0.01 at b = 0.5 and less.

scene/                              the marker detectors and scene/nsfw-vit224.onnx
slow-scene/                         the same, with a scene model that is slow on purpose
broken-scene/                       the marker detectors and a scene model file that is no model
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FAR = 1.0e9  # beyond any pixel index
# Rounds of busy work per batch in slow-scene/: enough that one batch of crops takes well over
# the 1.25 s after which a dense picture's hold used to run out between two results.
SLOW_SCENE_ROUNDS = 400


def marker_detector(weights):
    constants = {
        "high": np.array(0.9, np.float32), "low": np.array(0.1, np.float32), "half": np.array(0.5, np.float32),
        "one": np.array(1.0, np.float32), "far": np.array(FAR, np.float32), "near": np.array(-FAR, np.float32),
        "zero_i": np.array(0, np.int64), "one_i": np.array(1, np.int64),
        "weights": np.array(weights, np.float32), "out_shape": np.array([1, 4 + len(weights), 1], np.int64),
    }
    initializers = [numpy_helper.from_array(v, k) for k, v in constants.items()]
    n = helper.make_node
    nodes = [
        n("Gather", ["images", "zero_i"], ["red"], axis=1),  # [1, H, W]
        n("Gather", ["images", "one_i"], ["green"], axis=1),
        n("Gather", ["images", "two_i"], ["blue"], axis=1),
        n("Greater", ["red", "high"], ["red_on"]),
        n("Less", ["green", "low"], ["green_off"]),
        n("Greater", ["blue", "high"], ["blue_on"]),
        n("And", ["red_on", "green_off"], ["red_blue"]),
        n("And", ["red_blue", "blue_on"], ["marked"]),
        n("Cast", ["marked"], ["mask"], to=TensorProto.FLOAT),
        n("ReduceMax", ["mask"], ["present"], axes=[1, 2], keepdims=0),  # [1]
        n("Shape", ["images"], ["shape"]),
    ]
    for axis, reduce_axis, size_index in (("x", 1, 3), ("y", 2, 2)):
        nodes += [
            n("ReduceMax", ["mask"], [f"{axis}_any"], axes=[reduce_axis], keepdims=0),  # [1, W] or [1, H]
            n("Greater", [f"{axis}_any", "half"], [f"{axis}_on"]),
            n("Gather", ["shape", f"{axis}_size_index"], [f"{axis}_size"]),
            n("Range", ["zero_i", f"{axis}_size", "one_i"], [f"{axis}_index_i"]),
            n("Cast", [f"{axis}_index_i"], [f"{axis}_index"], to=TensorProto.FLOAT),
            n("Add", [f"{axis}_index", "one"], [f"{axis}_end_index"]),
            n("Where", [f"{axis}_on", f"{axis}_index", "far"], [f"{axis}_starts"]),
            n("Where", [f"{axis}_on", f"{axis}_end_index", "near"], [f"{axis}_ends"]),
            n("ReduceMin", [f"{axis}_starts"], [f"{axis}_min"], axes=[1], keepdims=0),  # [1]
            n("ReduceMax", [f"{axis}_ends"], [f"{axis}_max"], axes=[1], keepdims=0),
            n("Add", [f"{axis}_min", f"{axis}_max"], [f"{axis}_sum"]),
            n("Mul", [f"{axis}_sum", "half"], [f"{axis}_centre_any"]),
            n("Sub", [f"{axis}_max", f"{axis}_min"], [f"{axis}_extent_any"]),
            # Without a marker the box is empty rather than a billion pixels wide.
            n("Mul", [f"{axis}_centre_any", "present"], [f"{axis}_centre"]),
            n("Mul", [f"{axis}_extent_any", "present"], [f"{axis}_extent"]),
        ]
        initializers.append(numpy_helper.from_array(np.array(size_index, np.int64), f"{axis}_size_index"))
    initializers.append(numpy_helper.from_array(np.array(2, np.int64), "two_i"))
    nodes += [
        n("Mul", ["present", "weights"], ["scores"]),  # [C]
        n("Concat", ["x_centre", "y_centre", "x_extent", "y_extent", "scores"], ["rows"], axis=0),
        n("Reshape", ["rows", "out_shape"], ["output0"]),
    ]
    graph = helper.make_graph(
        nodes, "marker_detector",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, "height", "width"])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 4 + len(weights), 1])],
        initializer=initializers)
    return graph


def blue_scene_classifier():
    weights = np.array([[0.0, 0.0], [0.0, 0.0], [0.0, 10.0]], np.float32)  # [channel, class]
    bias = np.array([0.0, -5.0], np.float32)
    n = helper.make_node
    nodes = [
        n("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0),  # [batch, 3]
        n("MatMul", ["means", "weights"], ["scaled"]),
        n("Add", ["scaled", "bias"], ["logits"]),
    ]
    return helper.make_graph(
        nodes, "blue_scene_classifier",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT,
                                       ["batch_size", "num_channels", "height", "width"])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["batch_size", 2])],
        initializer=[numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(bias, "bias")])


def slow_blue_scene_classifier(rounds):
    """The blue classifier, plus `rounds` multiplications of the crops by an identity matrix whose
    result is added times zero: the same scores, but every batch takes a long while."""
    graph = blue_scene_classifier()
    n = helper.make_node
    identity = numpy_helper.from_array(np.eye(224, dtype=np.float32), "identity")
    body = helper.make_graph(
        [n("Identity", ["cond_in"], ["cond_out"]), n("MatMul", ["work_in", "identity"], ["work_out"])],
        "busy_round",
        [helper.make_tensor_value_info("round", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("work_in", TensorProto.FLOAT, None)],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("work_out", TensorProto.FLOAT, None)])
    nodes = list(graph.node)
    nodes[-1].output[0] = "fast_logits"
    nodes += [
        n("Loop", ["rounds", "keep_going", "pixel_values"], ["worked"], body=body),
        n("ReduceMean", ["worked"], ["work_mean"], axes=[1, 2, 3], keepdims=0),  # [batch]
        n("Unsqueeze", ["work_mean", "one_axis"], ["work_column"]),                # [batch, 1]
        n("Mul", ["work_column", "zero"], ["nothing"]),
        n("Add", ["fast_logits", "nothing"], ["logits"]),
    ]
    initializers = list(graph.initializer) + [
        identity,
        numpy_helper.from_array(np.array(rounds, np.int64), "rounds"),
        numpy_helper.from_array(np.array(True), "keep_going"),
        numpy_helper.from_array(np.array([1], np.int64), "one_axis"),
        numpy_helper.from_array(np.array(0.0, np.float32), "zero"),
    ]
    return helper.make_graph(nodes, "slow_blue_scene_classifier", list(graph.input), list(graph.output),
                             initializer=initializers)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save(model, path)


def class_weights(count, scores):
    weights = [0.0] * count
    for k, v in scores.items():
        weights[k] = v
    return weights


def main():
    out = sys.argv[1]
    marker = marker_detector(class_weights(18, {3: 0.9}))
    save(marker, os.path.join(out, "marker", "320n.onnx"))
    save(marker, os.path.join(out, "marker", "640m.onnx"))
    save(marker, os.path.join(out, "accurate-only", "640m.onnx"))
    save(marker_detector(class_weights(22, {3: 0.8, 20: 0.9})), os.path.join(out, "many-classes", "640m.onnx"))
    save(marker_detector([]), os.path.join(out, "no-classes", "640m.onnx"))
    for folder in ("scene", "broken-scene", "slow-scene"):
        save(marker, os.path.join(out, folder, "320n.onnx"))
        save(marker, os.path.join(out, folder, "640m.onnx"))
    save(blue_scene_classifier(), os.path.join(out, "scene", "nsfw-vit224.onnx"))
    save(slow_blue_scene_classifier(SLOW_SCENE_ROUNDS), os.path.join(out, "slow-scene", "nsfw-vit224.onnx"))
    with open(os.path.join(out, "broken-scene", "nsfw-vit224.onnx"), "wb") as broken:
        broken.write(b"not a model\n")


if __name__ == "__main__":
    main()
