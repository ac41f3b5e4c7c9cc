"""Converts the five-class MobileNetV2 image classifier of a TensorFlow.js layers model into the
scene classifier "nsfw-vit224.onnx".

The package ships the model as JavaScript modules: model.min.js exports the topology and the
weights manifest as an object literal, each group1-shardNofM.min.js one weight shard as a base64
string. They are read as data; none of the package's code runs. The weights are uint8-quantised
and are dequantised as TensorFlow.js does (q * scale + min, rounded once to float32).

The graph runs channels first: kernels are transposed once here, batch normalisations that
follow a convolution are folded into it. Input [batch_size, num_channels, height, width] (free
dimension names the program fixes), values -1 to 1 as planar RGB 224 x 224; the network itself
reads 0 to 1, so the first two nodes map the values back.

Outputs:
  0 "scene_logits" [batch_size, 2]: class 0 the rest, class 1 an explicit scene. Class 1 is
    Hentai + Porn. Sexy (suggestive, clothed) is not explicit: counting it would cover streams
    that show swimwear or a tank top, which the body-part detector judges on its own.
    The two values are the log-sums of the exponentials of the class scores of each group,
    shifted by their maximum, so a softmax over them is exactly the summed probability.
  1 "class_probabilities" [batch_size, 5]: Drawing, Hentai, Neutral, Porn, Sexy, as the
    package's own model gives them.

usage: convert_scene_model.py MODEL_DIR OUT_DIR
"""

import base64
import json
import os
import re
import sys

import numpy
import onnx
import onnx.checker
from onnx import TensorProto, helper, numpy_helper

from model_files import save_files

OUTPUT_FILE = "nsfw-vit224.onnx"
CLASSES = ["Drawing", "Hentai", "Neutral", "Porn", "Sexy"]
EXPLICIT = {"Hentai", "Porn"}
EDGE = 224
OPSET = 13


class ConversionError(Exception):
    pass


# --- reading the JavaScript modules ------------------------------------------------------------

_TOKEN = re.compile(r"""
    \s*(?:
      (?P<punct>[{}\[\]:,])
    | (?P<string>"(?:[^"\\]|\\.)*")
    | (?P<number>-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
    | (?P<bool>!0|!1)
    | (?P<word>[A-Za-z_$][\w$]*)
    )""", re.VERBOSE)


def parse_literal(text):
    """Parses a minified JavaScript object literal of plain data (objects, arrays, strings,
    numbers, !0/!1, true/false/null) into Python values."""
    tokens = []
    at = 0
    while at < len(text):
        if text[at:].strip() == "":
            break
        match = _TOKEN.match(text, at)
        if not match:
            raise ConversionError(f"unexpected text in the model module at {at}: {text[at:at + 40]!r}")
        at = match.end()
        kind = match.lastgroup
        tokens.append((kind, match.group(kind)))
    position = 0

    def take():
        nonlocal position
        if position >= len(tokens):
            raise ConversionError("the model module's object literal ends early")
        token = tokens[position]
        position += 1
        return token

    def value():
        kind, raw = take()
        if kind == "punct" and raw == "{":
            result = {}
            kind, raw = take()
            while not (kind == "punct" and raw == "}"):
                if kind == "string":
                    key = parse_string(raw)
                elif kind == "word":
                    key = raw
                else:
                    raise ConversionError(f"bad key {raw!r}")
                if take() != ("punct", ":"):
                    raise ConversionError(f"no ':' after key {key!r}")
                result[key] = value()
                kind, raw = take()
                if kind == "punct" and raw == ",":
                    kind, raw = take()
            return result
        if kind == "punct" and raw == "[":
            result = []
            if position < len(tokens) and tokens[position] == ("punct", "]"):
                take()
                return result
            while True:
                result.append(value())
                kind, raw = take()
                if raw == "]":
                    return result
                if raw != ",":
                    raise ConversionError(f"bad array separator {raw!r}")
        if kind == "string":
            return parse_string(raw)
        if kind == "number":
            return float(raw) if any(c in raw for c in ".eE") else int(raw)
        if kind == "bool":
            return raw == "!0"
        if kind == "word" and raw in ("true", "false", "null"):
            return {"true": True, "false": False, "null": None}[raw]
        raise ConversionError(f"unexpected {raw!r} in the model module")

    result = value()
    if position != len(tokens):
        raise ConversionError("text after the model module's object literal")
    return result


def parse_string(raw):
    return json.loads(raw)


def exported_text(path):
    """The text of `X.exports=...` inside a bundled module, up to the bundle's closing."""
    with open(path, encoding="utf-8") as source:
        text = source.read()
    match = re.search(r"\b[A-Za-z_$]\.exports=", text)
    closing = "},{}]},{},[1])(1)});"
    end = text.rfind(closing)
    if not match or end < match.end():
        raise ConversionError(f"{os.path.basename(path)}: not a bundled model module")
    return text[match.end():end]


def read_package_model(model_dir):
    """Returns (topology, weight entries, weight bytes) of the layers model in model_dir."""
    model = parse_literal(exported_text(os.path.join(model_dir, "model.min.js")))
    if "modelTopology" not in model or "weightsManifest" not in model:
        raise ConversionError("model.min.js holds no modelTopology and weightsManifest")
    entries, data = [], bytearray()
    for group in model["weightsManifest"]:
        for shard in group["paths"]:
            literal = exported_text(os.path.join(model_dir, shard + ".min.js")).strip()
            if not (literal.startswith('"') and literal.endswith('"')):
                raise ConversionError(f"{shard}.min.js does not export a string")
            data += base64.b64decode(literal[1:-1], validate=True)
        entries.extend(group["weights"])
    return model["modelTopology"], entries, bytes(data)


def dequantise(entries, data):
    """The weights by name as float32 arrays, decoded as TensorFlow.js decodes them."""
    weights, offset = {}, 0
    for entry in entries:
        shape = [int(d) for d in entry["shape"]]
        count = int(numpy.prod(shape)) if shape else 1
        quantization = entry.get("quantization")
        if entry["dtype"] != "float32":
            raise ConversionError(f"{entry['name']}: dtype {entry['dtype']} is not float32")
        if quantization is None:
            raw = numpy.frombuffer(data, dtype="<f4", count=count, offset=offset)
            offset += 4 * count
            values = raw.astype(numpy.float32)
        elif quantization.get("dtype") in ("uint8", "uint16") and "scale" in quantization:
            kind = numpy.uint8 if quantization["dtype"] == "uint8" else numpy.dtype("<u2")
            size = numpy.dtype(kind).itemsize
            raw = numpy.frombuffer(data, dtype=kind, count=count, offset=offset)
            offset += size * count
            # Computed in double precision and stored as float32, as the JavaScript does.
            values = (raw.astype(numpy.float64) * float(quantization["scale"])
                      + float(quantization["min"])).astype(numpy.float32)
        else:
            raise ConversionError(f"{entry['name']}: quantisation {quantization} is not supported")
        weights[entry["name"]] = values.reshape(shape)
    if offset != len(data):
        raise ConversionError(f"the weight shards hold {len(data)} bytes, the manifest names {offset}")
    return weights


# --- building the graph ------------------------------------------------------------------------

def same_padding(size, kernel, stride):
    """TensorFlow's "same" padding: (before, after) and the output size."""
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2, out


class GraphBuilder:
    def __init__(self, weights):
        self.weights = weights
        self.used = set()
        self.nodes, self.initializers = [], []
        self.shapes = {}        # tensor name -> (channels, height, width)
        self.producers = {}     # tensor name -> the node that writes it
        self.consumers = {}     # layer name -> number of layers reading it
        self.tensor_of = {}     # layer name -> tensor name

    def weight(self, layer, name):
        key = f"{layer}/{name}"
        if key not in self.weights:
            raise ConversionError(f"weight {key} is missing")
        self.used.add(key)
        return self.weights[key].astype(numpy.float64)

    def constant(self, name, array):
        self.initializers.append(numpy_helper.from_array(numpy.asarray(array, dtype=numpy.float32), name))
        return name

    def constant_int(self, name, values):
        self.initializers.append(numpy_helper.from_array(numpy.array(values, dtype=numpy.int64), name))
        return name

    def node(self, op, inputs, output, **attributes):
        node = helper.make_node(op, inputs, [output], name=output, **attributes)
        self.nodes.append(node)
        self.producers[output] = node
        return output

    # Each layer method returns the name of the tensor it writes.
    def conv(self, layer, config, source, depthwise):
        channels, height, width = self.shapes[source]
        kh, kw = config["kernel_size"]
        sh, sw = config["strides"]
        if config.get("dilation_rate", [1, 1]) != [1, 1]:
            raise ConversionError(f"{layer}: dilated convolutions are not supported")
        kernel = self.weight(layer, "depthwise_kernel" if depthwise else "kernel")
        if depthwise:
            if config.get("depth_multiplier", 1) != 1:
                raise ConversionError(f"{layer}: a depth multiplier other than 1 is not supported")
            kernel = kernel.transpose(2, 3, 0, 1).reshape(channels, 1, kh, kw)  # [C, 1, kh, kw]
            filters, group = channels, channels
        else:
            kernel = kernel.transpose(3, 2, 0, 1)  # [out, in, kh, kw]
            filters, group = kernel.shape[0], 1
        if config["padding"] == "same":
            top, bottom, out_h = same_padding(height, kh, sh)
            left, right, out_w = same_padding(width, kw, sw)
        elif config["padding"] == "valid":
            top = bottom = left = right = 0
            out_h, out_w = (height - kh) // sh + 1, (width - kw) // sw + 1
        else:
            raise ConversionError(f"{layer}: padding {config['padding']!r} is not supported")
        bias = self.weight(layer, "bias") if config.get("use_bias") else numpy.zeros(filters)
        output = self.node("Conv", [source, self.constant(f"{layer}.weight", kernel),
                                    self.constant(f"{layer}.bias", bias)], layer,
                           kernel_shape=[kh, kw], strides=[sh, sw], pads=[top, left, bottom, right], group=group)
        self.shapes[output] = (filters, out_h, out_w)
        return self.activation(layer, config.get("activation", "linear"), output)

    def batch_norm(self, layer, config, source, source_layer):
        if config.get("axis", -1) not in (-1, 3):
            raise ConversionError(f"{layer}: normalisation over axis {config['axis']} is not supported")
        channels = self.shapes[source][0]
        gamma = self.weight(layer, "gamma") if config.get("scale", True) else numpy.ones(channels)
        beta = self.weight(layer, "beta") if config.get("center", True) else numpy.zeros(channels)
        mean, variance = self.weight(layer, "moving_mean"), self.weight(layer, "moving_variance")
        factor = gamma / numpy.sqrt(variance + float(config["epsilon"]))
        shift = beta - mean * factor
        producer = self.producers.get(source)
        if producer is not None and producer.op_type == "Conv" and self.consumers[source_layer] == 1:
            # Folded into the convolution: its kernel and bias are scaled per output channel.
            kernel_init = next(i for i in self.initializers if i.name == producer.input[1])
            bias_init = next(i for i in self.initializers if i.name == producer.input[2])
            kernel = numpy_helper.to_array(kernel_init).astype(numpy.float64)
            bias = numpy_helper.to_array(bias_init).astype(numpy.float64)
            kernel_init.CopyFrom(numpy_helper.from_array(
                (kernel * factor.reshape(-1, 1, 1, 1)).astype(numpy.float32), kernel_init.name))
            bias_init.CopyFrom(numpy_helper.from_array((bias * factor + shift).astype(numpy.float32), bias_init.name))
            return source
        output = self.node("BatchNormalization", [
            source, self.constant(f"{layer}.scale", factor), self.constant(f"{layer}.shift", shift),
            self.constant(f"{layer}.zero", numpy.zeros(channels)), self.constant(f"{layer}.one", numpy.ones(channels))],
            layer, epsilon=0.0)
        self.shapes[output] = self.shapes[source]
        return output

    def relu(self, layer, config, source):
        if config.get("negative_slope", 0) != 0 or config.get("threshold", 0) != 0:
            raise ConversionError(f"{layer}: a leaky or thresholded ReLU is not supported")
        top = config.get("max_value")
        if top is None:
            output = self.node("Relu", [source], layer)
        else:
            output = self.node("Clip", [source, self.constant(f"{layer}.min", 0.0),
                                        self.constant(f"{layer}.max", float(top))], layer)
        self.shapes[output] = self.shapes[source]
        return output

    def activation(self, layer, kind, source):
        if kind == "linear":
            return source
        if kind == "relu":
            output = self.node("Relu", [source], f"{layer}.relu")
            self.shapes[output] = self.shapes[source]
            return output
        if kind == "softmax":
            return source  # the outputs are formed from the class scores below
        raise ConversionError(f"{layer}: activation {kind!r} is not supported")

    def zero_padding(self, layer, config, source):
        (top, bottom), (left, right) = config["padding"]
        pads = self.constant_int(f"{layer}.pads", [0, 0, top, left, 0, 0, bottom, right])
        output = self.node("Pad", [source, pads], layer, mode="constant")
        channels, height, width = self.shapes[source]
        self.shapes[output] = (channels, height + top + bottom, width + left + right)
        return output

    def average_pool(self, layer, config, source):
        kh, kw = config["pool_size"]
        sh, sw = config.get("strides") or config["pool_size"]
        if config["padding"] != "valid":
            raise ConversionError(f"{layer}: pooling with padding {config['padding']!r} is not supported")
        output = self.node("AveragePool", [source], layer, kernel_shape=[kh, kw], strides=[sh, sw])
        channels, height, width = self.shapes[source]
        self.shapes[output] = (channels, (height - kh) // sh + 1, (width - kw) // sw + 1)
        return output

    def flatten(self, layer, source):
        channels, height, width = self.shapes[source]
        if (height, width) != (1, 1):
            # Channels last and channels first flatten in different orders unless 1 x 1.
            raise ConversionError(f"{layer}: flattening a {height} x {width} map is not supported")
        output = self.node("Flatten", [source], layer, axis=1)
        self.shapes[output] = (channels, 1, 1)
        return output

    def dense(self, layer, config, source):
        kernel, bias = self.weight(layer, "kernel"), self.weight(layer, "bias")
        output = self.node("Gemm", [source, self.constant(f"{layer}.weight", kernel),
                                    self.constant(f"{layer}.bias", bias)], layer)
        self.shapes[output] = (kernel.shape[1], 1, 1)
        return self.activation(layer, config.get("activation", "linear"), output)

    def add(self, layer, sources):
        if len(sources) != 2:
            raise ConversionError(f"{layer}: adding {len(sources)} tensors is not supported")
        output = self.node("Add", sources, layer)
        self.shapes[output] = self.shapes[sources[0]]
        return output


def inbound_layers(layer):
    nodes = layer.get("inbound_nodes") or []
    if len(nodes) > 1:
        raise ConversionError(f"{layer['name']}: a layer used more than once is not supported")
    return [entry[0] for entry in nodes[0]] if nodes else []


def build_model(topology, weights):
    config = topology["model_config"]["config"]
    layers = config["layers"]
    builder = GraphBuilder(weights)
    for layer in layers:
        for source in inbound_layers(layer):
            builder.consumers[source] = builder.consumers.get(source, 0) + 1

    if len(config["input_layers"]) != 1 or len(config["output_layers"]) != 1:
        raise ConversionError("the model must have one input and one output")
    last = None
    for layer in layers:
        name, kind, layer_config = layer["name"], layer["class_name"], layer["config"]
        if layer_config.get("data_format", "channels_last") != "channels_last":
            raise ConversionError(f"{name}: data format {layer_config['data_format']} is not supported")
        sources = [builder.tensor_of[s] for s in inbound_layers(layer)]
        if kind == "InputLayer":
            shape = layer_config["batch_input_shape"]
            if shape[1:] != [EDGE, EDGE, 3]:
                raise ConversionError(f"{name}: input shape {shape} is not [null, {EDGE}, {EDGE}, 3]")
            # The program feeds -1 to 1; the network was trained on 0 to 1.
            shifted = builder.node("Add", ["pixel_values", builder.constant("input.one", 1.0)], "input.shifted")
            tensor = builder.node("Mul", [shifted, builder.constant("input.half", 0.5)], "input.unit")
            builder.shapes[tensor] = (3, EDGE, EDGE)
        elif kind == "ZeroPadding2D":
            tensor = builder.zero_padding(name, layer_config, sources[0])
        elif kind == "Conv2D":
            tensor = builder.conv(name, layer_config, sources[0], depthwise=False)
        elif kind == "DepthwiseConv2D":
            tensor = builder.conv(name, layer_config, sources[0], depthwise=True)
        elif kind == "BatchNormalization":
            tensor = builder.batch_norm(name, layer_config, sources[0], inbound_layers(layer)[0])
        elif kind == "ReLU":
            tensor = builder.relu(name, layer_config, sources[0])
        elif kind == "Add":
            tensor = builder.add(name, sources)
        elif kind == "AveragePooling2D":
            tensor = builder.average_pool(name, layer_config, sources[0])
        elif kind == "Flatten":
            tensor = builder.flatten(name, sources[0])
        elif kind == "Dense":
            tensor = builder.dense(name, layer_config, sources[0])
        elif kind == "Dropout":
            tensor = sources[0]  # nothing at inference
        else:
            raise ConversionError(f"{name}: layer type {kind} is not supported")
        builder.tensor_of[name] = tensor
        last = layer
    if last["name"] != config["output_layers"][0][0]:
        raise ConversionError("the output layer is not the last layer")
    if last["class_name"] != "Dense" or last["config"].get("activation") != "softmax" \
            or builder.shapes[builder.tensor_of[last["name"]]][0] != len(CLASSES):
        raise ConversionError(f"the last layer is not a softmax over {len(CLASSES)} classes")
    unused = set(weights) - builder.used
    if unused:
        raise ConversionError(f"weights not used by any layer: {sorted(unused)[:5]}")

    scores = builder.tensor_of[last["name"]]
    # exp(z - max z): the softmax's numerators, every one at most 1 and the largest exactly 1.
    top = builder.node("ReduceMax", [scores], "scores.max", axes=[1], keepdims=1)
    shifted = builder.node("Sub", [scores, top], "scores.shifted")
    numerators = builder.node("Exp", [shifted], "scores.exp")
    total = builder.node("ReduceSum", [numerators, builder.constant_int("scores.axes", [1])], "scores.total",
                         keepdims=1)
    builder.node("Div", [numerators, total], "class_probabilities")
    groups = numpy.zeros((len(CLASSES), 2))
    for index, name in enumerate(CLASSES):
        groups[index, 1 if name in EXPLICIT else 0] = 1.0
    sums = builder.node("MatMul", [numerators, builder.constant("scores.groups", groups)], "scores.group_sums")
    builder.node("Log", [sums], "scene_logits")

    dims = ["batch_size", "num_channels", "height", "width"]
    graph = helper.make_graph(
        builder.nodes, "scene_classifier",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, dims)],
        [helper.make_tensor_value_info("scene_logits", TensorProto.FLOAT, ["batch_size", 2]),
         helper.make_tensor_value_info("class_probabilities", TensorProto.FLOAT, ["batch_size", len(CLASSES)])],
        builder.initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="veilcaster-convert-scene-model")
    model.ir_version = 8
    helper.set_model_props(model, {"classes": ",".join(CLASSES), "explicit": ",".join(sorted(EXPLICIT))})
    onnx.checker.check_model(model, full_check=True)
    return model


def main(model_dir, out_dir):
    try:
        topology, entries, data = read_package_model(model_dir)
        model = build_model(topology, dequantise(entries, data))
    except (ConversionError, OSError, ValueError, KeyError) as error:
        raise SystemExit(f"nsfw-vit224.onnx: {error}")
    save_files(out_dir, {OUTPUT_FILE: model.SerializeToString()})
    print(f"{OUTPUT_FILE}: {len(model.graph.node)} nodes; input pixel_values "
          f"[batch_size, num_channels, height, width], output 0 scene_logits [batch_size, 2] "
          f"(class 1: {' + '.join(sorted(EXPLICIT))})")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    main(*sys.argv[1:])
