// Runs the packaged five-class image classifier with TensorFlow.js (CPU backend, plain
// JavaScript) on crops and prints the class probabilities: the reference the converted scene
// classifier is compared with. The model is loaded from the package's bundled modules the way
// the package loads them itself.
//
// usage: node scene_reference.js TF_MIN_JS MODEL_DIR CROPS_FILE OUT_FILE
//   CROPS_FILE: crops of 3 x 224 x 224 little-endian float32 values, planar R, G, B, 0 to 1.
//   Writes one line per crop to OUT_FILE: the five probabilities (Drawing, Hentai, Neutral, Porn, Sexy).
"use strict";

const fs = require("fs");
const path = require("path");

const edge = 224;
const [tfPath, modelDir, cropsPath, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error("usage: node scene_reference.js TF_MIN_JS MODEL_DIR CROPS_FILE OUT_FILE");
  process.exit(2);
}

// The bundled model as TensorFlow.js model artifacts.
function artifacts() {
  const model = require(path.resolve(modelDir, "model.min.js"));
  const weightSpecs = [];
  const shards = [];
  for (const group of model.weightsManifest) {
    for (const shard of group.paths) shards.push(Buffer.from(require(path.resolve(modelDir, shard + ".min.js")), "base64"));
    weightSpecs.push(...group.weights);
  }
  const weightData = Buffer.concat(shards);
  return {
    modelTopology: model.modelTopology,
    weightSpecs,
    weightData: weightData.buffer.slice(weightData.byteOffset, weightData.byteOffset + weightData.byteLength),
  };
}

// Planar RGB crops into one [N, 224, 224, 3] batch, channels last as the model reads them.
function channelsLast(bytes) {
  const planar = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  const plane = edge * edge;
  const count = planar.length / (3 * plane);
  if (!Number.isInteger(count) || count === 0) throw new Error(`${cropsPath}: not a whole number of crops`);
  const packed = new Float32Array(planar.length);
  for (let n = 0; n < count; ++n) {
    const base = n * 3 * plane;
    for (let i = 0; i < plane; ++i) {
      for (let c = 0; c < 3; ++c) packed[base + i * 3 + c] = planar[base + c * plane + i];
    }
  }
  return { packed, count };
}

async function main() {
  const tf = require(path.resolve(tfPath));
  await tf.setBackend("cpu");
  await tf.ready();
  const model = await tf.loadLayersModel({ load: async () => artifacts() });
  const { packed, count } = channelsLast(fs.readFileSync(cropsPath));
  const input = tf.tensor4d(packed, [count, edge, edge, 3]);
  const output = model.predict(input);
  const values = await output.data();
  const classes = output.shape[1];
  const lines = [];
  for (let n = 0; n < count; ++n) lines.push(Array.from(values.slice(n * classes, (n + 1) * classes)).join(" "));
  fs.writeFileSync(outPath, lines.join("\n") + "\n");
}

main().catch((error) => {
  console.error(String(error && error.stack ? error.stack : error));
  process.exit(1);
});
