"""Writes the small ONNX models the text model tests load, into the folder given as argument.

identity.onnx                 x [DynamicDimension.0, 4] -> y, unchanged
bytes-out.onnx                x [DynamicDimension.0, 4] -> y as uint8
small-map/ocr-det.onnx        a text detector whose map has one value instead of one per pixel
wrong-classes/ocr-rec.onnx    a line recogniser with 6,624 classes instead of 6,625
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

from make_detector_models import save


def identity(path, out_type):
    nodes = [helper.make_node("Identity", ["x"], ["y"])] if out_type == TensorProto.FLOAT else [
        helper.make_node("Cast", ["x"], ["y"], to=out_type)]
    save(helper.make_graph(
        nodes, "identity",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["DynamicDimension.0", 4])],
        [helper.make_tensor_value_info("y", out_type, ["DynamicDimension.0", 4])]), path)


def small_map_detector(path):
    save(helper.make_graph(
        [helper.make_node("ReduceMean", ["x"], ["map"], axes=[1, 2, 3], keepdims=1)], "small_map",
        [helper.make_tensor_value_info(
            "x", TensorProto.FLOAT, ["DynamicDimension.0", 3, "DynamicDimension.1", "DynamicDimension.2"])],
        [helper.make_tensor_value_info("map", TensorProto.FLOAT, ["DynamicDimension.0", 1, 1, 1])]), path)


def recognizer(path, classes):
    ones = numpy_helper.from_array(np.ones((1, 1, classes), dtype=np.float32), "ones")
    axis = numpy_helper.from_array(np.array([2], dtype=np.int64), "axis")
    save(helper.make_graph(
        [helper.make_node("ReduceMean", ["x"], ["columns"], axes=[1, 2], keepdims=0),
         helper.make_node("Unsqueeze", ["columns", "axis"], ["steps"]),
         helper.make_node("Mul", ["steps", "ones"], ["probabilities"])], "recognizer",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["DynamicDimension.0", 3, 48, "DynamicDimension.1"])],
        [helper.make_tensor_value_info(
            "probabilities", TensorProto.FLOAT, ["DynamicDimension.0", "DynamicDimension.1", classes])],
        initializer=[ones, axis]), path)


def main():
    out = sys.argv[1]
    identity(os.path.join(out, "identity.onnx"), TensorProto.FLOAT)
    identity(os.path.join(out, "bytes-out.onnx"), TensorProto.UINT8)
    small_map_detector(os.path.join(out, "small-map", "ocr-det.onnx"))
    recognizer(os.path.join(out, "wrong-classes", "ocr-rec.onnx"), 6624)


if __name__ == "__main__":
    main()
