"""Writes a models folder whose scene and text models are slow on purpose, into the folder given
as first argument; the optional second argument is how many seconds of work, roughly, one scene
run takes on one core (default 4).

Each slow model spends its time in a chain of matrix products that starts from its input, so
that the runtime can neither fold nor skip it, and adds the chain's mean times 0 to its output.
So a scene batch or a text read is still running when the program is told to quit. The warm-up
run at load time feeds zeros (the scene model reads them as -1) and skips the chain; every other
input, even a crop of one colour or a batch padded with empty crops, runs it. The chain is one
loop node, so a longer chain costs no longer a session build.

320n.onnx, 640m.onnx   the marker detectors (fast)
nsfw-vit224.onnx       the blue scene classifier, each run of 5 crops several seconds long
ocr-det.onnx           a text detector that marks the horizontal edges of the picture (fast)
ocr-rec.onnx           a line recogniser of 6,625 classes that reads nothing, each batch half as slow
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

from make_detector_models import blue_scene_classifier, class_weights, marker_detector, save

SIDE = 1024  # the side of the chain's square matrices: about 1.07 billion multiply-adds a product
PRODUCTS_PER_SECOND = 30  # about a second of two inference threads on our machines, give or take


def burn(graph, input_name, output_name, products, idle=0.0):
    """Makes `output_name` = `input_name` + 0 * mean(chain), the chain `products` long.

    The chain runs whenever the model's own input holds a value other than `idle`, the value the
    warm-up run at load time reaches it with, so loading stays quick, and any picture, even one
    of a single colour, is slow. A session build handles each node of a graph, and a slow one
    under a sanitizer, so the chain is a loop of one product, not `products` nodes."""
    n = helper.make_node
    prefix = f"burn_{output_name}"
    graph.initializer.append(numpy_helper.from_array(
        np.full((SIDE, SIDE), 1.0 / SIDE, np.float32), f"{prefix}_matrix"))
    graph.initializer.append(numpy_helper.from_array(np.array(0.0, np.float32), f"{prefix}_zero"))
    graph.initializer.append(numpy_helper.from_array(np.array(idle, np.float32), f"{prefix}_idle"))
    graph.initializer.append(numpy_helper.from_array(np.array(products, np.int64), f"{prefix}_products"))
    graph.initializer.append(numpy_helper.from_array(np.array(True), f"{prefix}_on"))
    product = helper.make_graph(
        [n("Identity", [f"{prefix}_cond_in"], [f"{prefix}_cond_out"]),
         n("MatMul", [f"{prefix}_work_in", f"{prefix}_matrix"], [f"{prefix}_work_out"])],
        f"{prefix}_product",
        [helper.make_tensor_value_info(f"{prefix}_round", TensorProto.INT64, []),
         helper.make_tensor_value_info(f"{prefix}_cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info(f"{prefix}_work_in", TensorProto.FLOAT, [SIDE, SIDE])],
        [helper.make_tensor_value_info(f"{prefix}_cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info(f"{prefix}_work_out", TensorProto.FLOAT, [SIDE, SIDE])])
    # A scalar from the input makes the chain depend on it.
    chain = [n("Mul", [f"{prefix}_matrix", f"{prefix}_seed"], [f"{prefix}_start"]),
             n("Loop", [f"{prefix}_products", f"{prefix}_on", f"{prefix}_start"], [f"{prefix}_end"], body=product)]
    chain += [n("ReduceMean", [f"{prefix}_end"], [f"{prefix}_mean"], keepdims=0),
              n("Mul", [f"{prefix}_mean", f"{prefix}_zero"], [f"{prefix}_burnt"])]
    scalar = [helper.make_tensor_value_info(f"{prefix}_branch", TensorProto.FLOAT, [])]
    chain.append(n("Identity", [f"{prefix}_burnt"], [f"{prefix}_branch"]))
    slow = helper.make_graph(chain, f"{prefix}_slow", [], scalar)
    quick = helper.make_graph([n("Identity", [f"{prefix}_zero"], [f"{prefix}_branch"])], f"{prefix}_quick", [], scalar)
    graph.node.extend([
        n("ReduceMean", [input_name], [f"{prefix}_seed"], keepdims=0),
        n("Sub", [graph.input[0].name, f"{prefix}_idle"], [f"{prefix}_offset"]),
        n("Abs", [f"{prefix}_offset"], [f"{prefix}_magnitude"]),
        n("ReduceMax", [f"{prefix}_magnitude"], [f"{prefix}_largest"], keepdims=0),
        n("Greater", [f"{prefix}_largest", f"{prefix}_zero"], [f"{prefix}_busy"]),
        n("If", [f"{prefix}_busy"], [f"{prefix}_nothing"], then_branch=slow, else_branch=quick),
        n("Add", [input_name, f"{prefix}_nothing"], [output_name])])
    return graph


def rename_output(graph, old, new):
    for node in graph.node:
        node.output[:] = [new if name == old else name for name in node.output]
    return graph


def slow_scene_classifier(products):
    graph = rename_output(blue_scene_classifier(), "logits", "fast_logits")
    # The scene model reads a crop's 0 to 1 as -1 to 1, so the warm-up's zeros arrive as -1.
    return burn(graph, "fast_logits", "logits", products, idle=-1.0)


def edge_text_detector():
    """map [1, 1, H, W]: near 1 within 8 rows of a strong horizontal edge of the picture."""
    kernel = np.concatenate([np.full(8, -1.0 / 8), np.full(8, 1.0 / 8)]).astype(np.float32).reshape(1, 1, 16, 1)
    n = helper.make_node
    nodes = [
        n("ReduceMean", ["x"], ["brightness"], axes=[1], keepdims=1),
        n("Conv", ["brightness", "kernel"], ["edges"], pads=[8, 0, 7, 0]),
        n("Abs", ["edges"], ["strength"]),
        n("Sub", ["strength", "threshold"], ["above"]),
        n("Mul", ["above", "steepness"], ["scaled"]),
        n("Sigmoid", ["scaled"], ["map"]),
    ]
    return helper.make_graph(
        nodes, "edge_text_detector",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, "height", "width"])],
        [helper.make_tensor_value_info("map", TensorProto.FLOAT, [1, 1, "height", "width"])],
        initializer=[numpy_helper.from_array(kernel, "kernel"),
                     numpy_helper.from_array(np.array(0.5, np.float32), "threshold"),
                     numpy_helper.from_array(np.array(20.0, np.float32), "steepness")])


def slow_recognizer(classes, products):
    n = helper.make_node
    graph = helper.make_graph(
        [n("ReduceMean", ["x"], ["columns"], axes=[1, 2], keepdims=0),
         n("Unsqueeze", ["columns", "axis"], ["steps"]),
         n("Mul", ["steps", "ones"], ["fast_probabilities"])], "slow_recognizer",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["batch", 3, 48, "width"])],
        [helper.make_tensor_value_info("probabilities", TensorProto.FLOAT, ["batch", "steps", classes])],
        initializer=[numpy_helper.from_array(np.ones((1, 1, classes), np.float32), "ones"),
                     numpy_helper.from_array(np.array([2], np.int64), "axis")])
    return burn(graph, "fast_probabilities", "probabilities", products)


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    products = max(1, round(seconds * PRODUCTS_PER_SECOND))
    marker = marker_detector(class_weights(18, {3: 0.9}))
    save(marker, os.path.join(out, "320n.onnx"))
    save(marker, os.path.join(out, "640m.onnx"))
    save(slow_scene_classifier(products), os.path.join(out, "nsfw-vit224.onnx"))
    save(edge_text_detector(), os.path.join(out, "ocr-det.onnx"))
    save(slow_recognizer(6625, max(1, products // 2)), os.path.join(out, "ocr-rec.onnx"))


if __name__ == "__main__":
    main()
