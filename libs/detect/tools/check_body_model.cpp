// veilcaster-check-body-model FILE WIDTH HEIGHT [WIDTH HEIGHT]...: checks a body-part detector
// against what the program feeds it and reads from it, with the program's ONNX Runtime: it
// loads; it has one float input [1, 3, H, W] with H and W free; a run at each given input size
// gives one float output [1, 4 + 18, N]. Prints one line: what was checked (exit 0), or a
// sentence that says what was found instead (exit 1).
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_cxx_api.h>

namespace {

// Together with the 4 box values this makes the 22 rows expected in the output's second dimension.
constexpr std::int64_t body_classes = 18;
// Layout optimisations and below, as the program's sessions.
constexpr auto optimization_level = static_cast<GraphOptimizationLevel>(3);

// Thrown by check at the first mismatch and caught in main, which prints the sentence and exits
// with 1.
struct Refused {
  std::string sentence;
};

// A shape with free dimensions by their names ("?" for an unnamed one).
std::string shape_text(const Ort::ConstTensorTypeAndShapeInfo& info) {
  const auto dims = info.GetShape();
  std::vector<const char*> names(dims.size(), nullptr);
  info.GetSymbolicDimensions(names.data(), names.size());
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    // Free dimensions are reported as negative numbers, so they are shown by name instead, as in
    // [1, 3, height, ?].
    if (dims[i] >= 0) parts.push_back(std::to_string(dims[i]));
    else parts.emplace_back(names[i] != nullptr && *names[i] != '\0' ? names[i] : "?");
  }
  return fmt::format("[{}]", fmt::join(parts, ", "));
}

std::string element_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    // Types without a name here are shown by their enum number, so a refusal can still say what
    // was found.
    default: return fmt::format("element type {}", static_cast<int>(type));
  }
}

struct Size {
  std::int64_t width, height;
};

// Goes from loading through the declared input and output to real runs, and throws Refused at the
// first thing that does not fit. The sizes must not be empty, because a refusal quotes the first
// one; main ensures at least one pair.
std::string check(const char* file, const std::vector<Size>& sizes) {
  // Only fatal messages are logged, which keeps the runtime's own log lines from mixing with the
  // one line of result.
  Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "veilcaster-check");
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(optimization_level);
  options.SetIntraOpNumThreads(2);
  // The optional lets the session be built inside the try block and live on after it, so that only
  // load errors get the load sentence.
  std::optional<Ort::Session> loaded;
  try {
    loaded.emplace(env, file, options);
  } catch (const Ort::Exception& error) {
    throw Refused{fmt::format("it is not a model ONNX Runtime can load: {}", error.what())};
  }
  Ort::Session& session = *loaded;
  Ort::AllocatorWithDefaultOptions allocator;

  if (session.GetInputCount() != 1) {
    throw Refused{fmt::format("the model has {} inputs; the program feeds one, a float tensor [1, 3, H, W]",
                              session.GetInputCount())};
  }
  // The returned name is owned by a temporary that frees it at the end of the statement, so it is
  // copied into a string.
  const std::string input_name = session.GetInputNameAllocated(0, allocator).get();
  const auto input_type = session.GetInputTypeInfo(0);
  if (input_type.GetONNXType() != ONNX_TYPE_TENSOR) {
    throw Refused{
        fmt::format("its input \"{}\" is not a tensor; the program feeds a float tensor [1, 3, H, W]", input_name)};
  }
  // This is a view into input_type, which has to stay alive as long as the view is used.
  const auto input = input_type.GetTensorTypeAndShapeInfo();
  if (input.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    throw Refused{
        fmt::format("its input \"{}\" holds {}, not float", input_name, element_name(input.GetElementType()))};
  }
  const auto dims = input.GetShape();
  // A batch dimension fixed at 1 and a free one both accept the single picture that is fed.
  const bool batch_fits = !dims.empty() && (dims[0] == 1 || dims[0] < 0);
  // The rank is tested first, so dims[1] to dims[3] are read only when there are four dimensions.
  if (dims.size() != 4 || !batch_fits || dims[1] != 3 || dims[2] >= 0 || dims[3] >= 0) {
    throw Refused{fmt::format(
        "its input \"{}\" has shape {}; the program feeds [1, 3, H, W] with H and W free (it changes them with the "
        "picture's shape, {} x {} first), so both must be free dimensions",
        input_name, shape_text(input), sizes.front().width, sizes.front().height)};
  }
  if (session.GetOutputCount() != 1) {
    throw Refused{fmt::format("the model has {} outputs; the program reads one, [1, {}, N]", session.GetOutputCount(),
                              4 + body_classes)};
  }
  const std::string output_name = session.GetOutputNameAllocated(0, allocator).get();

  std::string checked;
  // The output's shape is judged from real runs, because N depends on the input size and a model
  // may load yet fail at some sizes.
  for (const auto size : sizes) {
    // The tensor borrows this buffer without copying it, so the vector must outlive the run. Zeros
    // are enough, as only the output's type and shape are examined.
    std::vector<float> zeros(static_cast<std::size_t>(3 * size.width * size.height), 0.0F);
    // The tensor puts height before width, while Size and the messages put width first.
    const std::array<std::int64_t, 4> shape{1, 3, size.height, size.width};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    auto tensor = Ort::Value::CreateTensor<float>(memory, zeros.data(), zeros.size(), shape.data(), shape.size());
    const char* input_names[] = {input_name.c_str()};
    const char* output_names[] = {output_name.c_str()};
    std::vector<Ort::Value> outputs;
    try {
      outputs = session.Run(Ort::RunOptions{nullptr}, input_names, &tensor, 1, output_names, 1);
    } catch (const Ort::Exception& error) {
      throw Refused{fmt::format("a run at {} x {}, the size the program feeds, failed: {}", size.width, size.height,
                                error.what())};
    }
    const auto info = outputs.at(0).GetTensorTypeAndShapeInfo();
    const auto out = info.GetShape();
    const std::string out_text = fmt::format("[{}]", fmt::join(out, ", "));
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      throw Refused{fmt::format("at {} x {} its output holds {}, not float", size.width, size.height,
                                element_name(info.GetElementType()))};
    }
    // With 4 rows or fewer there is no class score at all, so this is refused as a wrong layout.
    // It also makes sure that out[1] - 4 is positive below.
    if (out.size() != 3 || out[0] != 1 || out[1] <= 4) {
      throw Refused{
          fmt::format("at {} x {} its output has shape {}; the program reads [1, {}, N]: 4 box values and "
                      "{} class scores for each of N candidates",
                      size.width, size.height, out_text, 4 + body_classes, body_classes)};
    }
    // A fitting layout with another class count gets its own sentence: [1, 84, N] is reported as
    // 80 classes where 18 are needed.
    if (out[1] != 4 + body_classes) {
      throw Refused{
          fmt::format("at {} x {} its output has shape {}: that is {} classes, the program needs {} ([1, {}, N])",
                      size.width, size.height, out_text, out[1] - 4, body_classes, 4 + body_classes)};
    }
    checked += fmt::format("{}at {} x {} output \"{}\" {}", checked.empty() ? "" : ", ", size.width, size.height,
                           output_name, out_text);
  }
  return fmt::format("input \"{}\" {}, {}", input_name, shape_text(input), checked);
}

// The whole text must be one number: "640x" stops before the end and fails, as do 0, negative and
// overflowing values, and 100, which leaves 4 when divided by 32. The value may have been written
// even when the result is false.
bool parse(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value > 0 && value % 32 == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With the program name and the file, complete pairs make argc even: one size gives 4, two give
  // 6. An odd count means a height is missing.
  if (argc < 4 || argc % 2 != 0) {
    std::fputs("usage: veilcaster-check-body-model FILE WIDTH HEIGHT [WIDTH HEIGHT]...\n", stderr);
    // Exit code 2 marks a wrong call, apart from 1 for a model that was refused or could not be
    // checked.
    return 2;
  }
  std::vector<Size> sizes;
  for (int i = 2; i + 1 < argc; i += 2) {
    Size size{};
    if (!parse(argv[i], size.width) || !parse(argv[i + 1], size.height)) {
      std::fputs("sizes are positive multiples of 32\n", stderr);
      return 2;
    }
    sizes.push_back(size);
  }
  try {
    // The text is printed only once every size has passed, so a failure at a later size leaves no
    // partial success line.
    std::puts(check(argv[1], sizes).c_str());
    return 0;
  } catch (const Refused& refused) {
    std::puts(refused.sentence.c_str());
    // Catches runtime errors that check does not turn into a sentence of its own, such as a
    // failure while reading the model's inputs.
    return 1;
  } catch (const Ort::Exception& error) {
    std::printf("ONNX Runtime failed while checking %s: %s\n", argv[1], error.what());
    return 1;
  }
}
