"""Installs the text detection and recognition models and their dictionary into a models folder.

The exported models name their free dimensions "p2o.DynamicDimension.N"; the program fixes them
by the names "DynamicDimension.N", so every dimension name is rewritten (graph inputs, outputs,
value_info, also inside subgraphs). Both models are then checked and must have the tensor shapes
the program feeds and reads; the recogniser's class count must be the dictionary's lines plus
the blank and the space class. Files are written under temporary names and renamed into place.

usage: convert_ocr_models.py DET.onnx REC.onnx KEYS.txt OUT_DIR
"""

import sys

import onnx
import onnx.checker

from model_files import save_files

OLD_PREFIX = "p2o."


def value_infos(graph):
    """Every ValueInfo of the graph and of its subgraphs."""
    yield from graph.input
    yield from graph.output
    yield from graph.value_info
    for node in graph.node:
        for attribute in node.attribute:
            if attribute.type == onnx.AttributeProto.GRAPH:
                yield from value_infos(attribute.g)
            elif attribute.type == onnx.AttributeProto.GRAPHS:
                for sub in attribute.graphs:
                    yield from value_infos(sub)


def shape_dims(value_info):
    kind = value_info.type.WhichOneof("value")
    if kind != "tensor_type" or not value_info.type.tensor_type.HasField("shape"):
        return []
    return value_info.type.tensor_type.shape.dim


def rename_dimensions(model, label):
    names_before = {d.dim_param for v in value_infos(model.graph) for d in shape_dims(v) if d.dim_param}
    renamed = {name[len(OLD_PREFIX):] for name in names_before if name.startswith(OLD_PREFIX)}
    clashes = renamed & names_before
    if clashes:
        raise SystemExit(f"{label}: dimension names {sorted(clashes)} exist already")
    count = 0
    for value_info in value_infos(model.graph):
        for dim in shape_dims(value_info):
            if dim.dim_param.startswith(OLD_PREFIX):
                dim.dim_param = dim.dim_param[len(OLD_PREFIX):]
                count += 1
    left = {d.dim_param for v in value_infos(model.graph) for d in shape_dims(v)
            if d.dim_param.startswith(OLD_PREFIX)}
    if left:
        raise SystemExit(f"{label}: dimension names {sorted(left)} were not rewritten")
    return count


def describe(value_info):
    dims = [d.dim_param if d.dim_param else d.dim_value for d in shape_dims(value_info)]
    return f"{value_info.name} {dims}"


def expect_shape(label, value_info, expected):
    """expected: one entry per dimension, an int for a fixed size or a str for a free name."""
    if value_info.type.tensor_type.elem_type != onnx.TensorProto.FLOAT:
        raise SystemExit(f"{label}: {value_info.name} is not a float tensor")
    dims = shape_dims(value_info)
    actual = [d.dim_param if d.dim_param else d.dim_value for d in dims]
    if actual != expected:
        raise SystemExit(f"{label}: {value_info.name} has shape {actual}, expected {expected}")


def graph_inputs(model):
    initializers = {i.name for i in model.graph.initializer}
    return [i for i in model.graph.input if i.name not in initializers]


def convert(path, label, input_shape, output_shape):
    """Loads a model, renames its dimensions, checks it and its one input and first output."""
    model = onnx.load(path)
    renamed = rename_dimensions(model, label)
    onnx.checker.check_model(model)
    inputs = graph_inputs(model)
    if len(inputs) != 1 or not model.graph.output:
        raise SystemExit(f"{label}: {len(inputs)} inputs and {len(model.graph.output)} outputs")
    expect_shape(label, inputs[0], input_shape)
    expect_shape(label, model.graph.output[0], output_shape)
    return model, inputs[0], renamed


def read_dictionary(path):
    with open(path, "rb") as source:
        data = source.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise SystemExit(f"{path}: not UTF-8 ({error})")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    bad = [n + 1 for n, line in enumerate(lines) if len(line) != 1]
    if bad:
        raise SystemExit(f"{path}: lines {bad[:10]} do not hold exactly one character")
    return lines


def main(det_path, rec_path, keys_path, out_dir):
    keys = read_dictionary(keys_path)
    classes = len(keys) + 2  # the blank first, the space class last

    det, det_input, det_renamed = convert(
        det_path, "ocr-det",
        ["DynamicDimension.0", 3, "DynamicDimension.1", "DynamicDimension.2"],
        ["DynamicDimension.3", 1, "DynamicDimension.4", "DynamicDimension.5"])
    rec, rec_input, rec_renamed = convert(
        rec_path, "ocr-rec",
        ["DynamicDimension.0", 3, 48, "DynamicDimension.1"],
        ["DynamicDimension.2", "DynamicDimension.3", classes])

    with open(keys_path, "rb") as source:
        keys_bytes = source.read()
    save_files(out_dir, {"ocr-det.onnx": det.SerializeToString(), "ocr-rec.onnx": rec.SerializeToString(),
                         "ocr-keys.txt": keys_bytes})

    print(f"ocr-det.onnx: {det_renamed} dimension names rewritten; "
          f"input {describe(det_input)}, output {describe(det.graph.output[0])}")
    print(f"ocr-rec.onnx: {rec_renamed} dimension names rewritten; "
          f"input {describe(rec_input)}, output {describe(rec.graph.output[0])}")
    print(f"ocr-keys.txt: {len(keys)} lines, {classes} classes with the blank and the space")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    main(*sys.argv[1:])
