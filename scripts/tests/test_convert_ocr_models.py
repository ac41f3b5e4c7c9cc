"""Installing the text models: dimension renaming, the shape and dictionary checks, and that a
rejected set leaves the installed files alone. Uses small models built here with the shapes of
the real ones."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

CONVERTER = pathlib.Path(__file__).resolve().parent.parent / "lib" / "convert_ocr_models.py"
P = "p2o.DynamicDimension."


def detector(input_dims=(P + "0", 3, P + "1", P + "2"), output_dims=(P + "3", 1, P + "4", P + "5")):
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Sigmoid", ["mean"], ["map"]),
    ]
    graph = helper.make_graph(
        nodes, "det",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, list(input_dims))],
        [helper.make_tensor_value_info("map", TensorProto.FLOAT, list(output_dims))],
        value_info=[helper.make_tensor_value_info("mean", TensorProto.FLOAT, [P + "3", 1, P + "4", P + "5"])])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def recogniser(classes, extra_input_dim=None):
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["columns"], axes=[1, 2], keepdims=0),
        helper.make_node("Unsqueeze", ["columns"], ["steps"], axes=[2]),
        helper.make_node("Expand", ["steps", "shape"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["probabilities"], axis=2),
    ]
    shape = numpy_helper.from_array(numpy.array([1, 1, classes], dtype=numpy.int64), "shape")
    input_dims = [P + "0", 3, 48, P + "1"] if extra_input_dim is None else [extra_input_dim, 3, 48, P + "1"]
    graph = helper.make_graph(
        nodes, "rec",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, input_dims)],
        [helper.make_tensor_value_info("probabilities", TensorProto.FLOAT, [P + "2", P + "3", classes])],
        initializer=[shape])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def dimension_names(model):
    graph = model.graph
    return {d.dim_param for v in list(graph.input) + list(graph.output) + list(graph.value_info)
            for d in v.type.tensor_type.shape.dim if d.dim_param}


class ConvertOcrModels(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.root = pathlib.Path(self.folder.name)
        self.out = self.root / "models"

    def convert(self, det, rec, keys):
        onnx.save(det, self.root / "det.onnx")
        onnx.save(rec, self.root / "rec.onnx")
        (self.root / "keys.txt").write_bytes(keys)
        return subprocess.run(
            [sys.executable, str(CONVERTER), str(self.root / "det.onnx"), str(self.root / "rec.onnx"),
             str(self.root / "keys.txt"), str(self.out)],
            capture_output=True, text=True)

    def test_installs_renamed_models_and_the_unchanged_dictionary(self):
        keys = "a\nb\nc".encode()  # 3 lines without a final line feed: 5 classes
        result = self.convert(detector(), recogniser(5), keys)
        self.assertEqual(result.returncode, 0, result.stderr)

        det = onnx.load(self.out / "ocr-det.onnx")
        rec = onnx.load(self.out / "ocr-rec.onnx")
        self.assertEqual(dimension_names(det), {f"DynamicDimension.{n}" for n in range(6)})
        self.assertEqual(dimension_names(rec), {f"DynamicDimension.{n}" for n in range(4)})
        onnx.checker.check_model(det)
        self.assertEqual((self.out / "ocr-keys.txt").read_bytes(), keys)
        self.assertEqual(sorted(os.listdir(self.out)), ["ocr-det.onnx", "ocr-keys.txt", "ocr-rec.onnx"])

    def test_rejects_a_set_that_does_not_fit_and_keeps_the_installed_files(self):
        cases = [
            ("class count not dictionary + 2", detector(), recogniser(6), b"a\nb\nc\n", "expected"),
            ("detector with four channels", detector(input_dims=(P + "0", 4, P + "1", P + "2")),
             recogniser(5), b"a\nb\nc\n", "expected"),
            ("detector output of two planes", detector(output_dims=(P + "3", 2, P + "4", P + "5")),
             recogniser(5), b"a\nb\nc\n", "expected"),
            ("renamed dimension clashes with an existing one", detector(),
             recogniser(5, extra_input_dim="DynamicDimension.1"), b"a\nb\nc\n", "exist already"),
            ("dictionary line of two characters", detector(), recogniser(5), b"a\nbb\nc\n", "exactly one character"),
            ("dictionary not UTF-8", detector(), recogniser(5), b"a\n\xff\nc\n", "not UTF-8"),
        ]
        self.out.mkdir()
        for name in ("ocr-det.onnx", "ocr-rec.onnx", "ocr-keys.txt"):
            (self.out / name).write_bytes(b"installed before")
        for name, det, rec, keys, message in cases:
            with self.subTest(name):
                result = self.convert(det, rec, keys)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                for file in ("ocr-det.onnx", "ocr-rec.onnx", "ocr-keys.txt"):
                    self.assertEqual((self.out / file).read_bytes(), b"installed before")


if __name__ == "__main__":
    unittest.main()
