"""Reading the packaged image classifier: its bundled modules are parsed as data, its weights
dequantised as TensorFlow.js does, and what the converter cannot build is refused by name.
(The converted model itself is compared with the package's own model in the detection
library's tests.)"""

import base64
import pathlib
import sys
import tempfile
import unittest

import numpy

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "lib"))
import convert_scene_model as convert  # noqa: E402

WRAP_HEAD = '!function(e){module.exports=e()}(function(){return function e(a,n,i){}({1:[function(e,a,n){a.exports='
WRAP_TAIL = '},{}]},{},[1])(1)});'


def write_package(folder, literal, shard):
    (folder / "model.min.js").write_text(WRAP_HEAD + literal + WRAP_TAIL)
    (folder / "group1-shard1of1.min.js").write_text(WRAP_HEAD + '"' + base64.b64encode(shard).decode() + '"' + WRAP_TAIL)


class ReadPackageModel(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)

    def test_the_minified_literal_and_quantised_weights_read_as_the_runtime_reads_them(self):
        literal = ('{modelTopology:{keras_version:"2.2.4",config:{sparse:!1,trainable:!0,"quoted key":null,'
                   'empty:[],padding:[[0,1],[0,1]],rate:.5,eps:-1e-3}},weightsManifest:[{paths:["group1-shard1of1"],'
                   'weights:[{name:"w",shape:[2,2],dtype:"float32",quantization:{min:-.0388556,'
                   'scale:.00044661,dtype:"uint8"}}]}]}')
        write_package(self.folder, literal, bytes([0, 1, 128, 255]))
        topology, entries, data = convert.read_package_model(str(self.folder))
        self.assertEqual(topology["config"], {"sparse": False, "trainable": True, "quoted key": None, "empty": [],
                                              "padding": [[0, 1], [0, 1]], "rate": 0.5, "eps": -0.001})
        weights = convert.dequantise(entries, data)
        # q * scale + min in double precision, stored once as float32.
        expected = numpy.array([q * 0.00044661 + -0.0388556 for q in (0, 1, 128, 255)]).astype(numpy.float32)
        numpy.testing.assert_array_equal(weights["w"], expected.reshape(2, 2))

    def test_shards_that_do_not_match_the_manifest_or_broken_modules_are_errors(self):
        manifest = ('{modelTopology:{},weightsManifest:[{paths:["group1-shard1of1"],weights:[{name:"w",shape:[3],'
                    'dtype:"float32",quantization:{min:0,scale:1,dtype:"uint8"}}]}]}')
        write_package(self.folder, manifest, bytes([1, 2, 3, 4]))
        _, entries, data = convert.read_package_model(str(self.folder))
        with self.assertRaisesRegex(convert.ConversionError, "hold 4 bytes, the manifest names 3"):
            convert.dequantise(entries, data)
        (self.folder / "model.min.js").write_text("console.log('no model here')")
        with self.assertRaisesRegex(convert.ConversionError, "not a bundled model module"):
            convert.read_package_model(str(self.folder))
        with self.assertRaisesRegex(convert.ConversionError, "unexpected"):
            convert.parse_literal("{a:function(){}}")

    def test_a_layer_the_converter_cannot_build_is_named(self):
        topology = {"model_config": {"config": {
            "input_layers": [["input_1", 0, 0]], "output_layers": [["conv", 0, 0]],
            "layers": [
                {"name": "input_1", "class_name": "InputLayer", "inbound_nodes": [],
                 "config": {"batch_input_shape": [None, 224, 224, 3]}},
                {"name": "conv", "class_name": "Conv3D", "config": {}, "inbound_nodes": [[["input_1", 0, 0, {}]]]},
            ]}}}
        with self.assertRaisesRegex(convert.ConversionError, "conv: layer type Conv3D is not supported"):
            convert.build_model(topology, {})


if __name__ == "__main__":
    unittest.main()
