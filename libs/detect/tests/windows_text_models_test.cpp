// The real text models through ONNX Runtime's own Windows build (onnxruntime.dll), on text
// drawn with GDI. The models are found as the program finds them, VEILCASTER_MODELS first. The
// test program runs with VEILCASTER_CPU set (the CPU mode): DirectML on Wine's Direct3D 12
// (on lavapipe here) takes the provider but fails on the models' graphs or stalls.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/detect/line_decoding.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/detect/personal_data.hpp"
#include "veilcaster/detect/text_boxes.hpp"
#include "veilcaster/detect/text_detector.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace veilcaster::detect {
namespace {

// The bounds are the extent GDI measures for the string, placed at the drawing position. They
// cover the font's full line height, so they are taller than the ink of most letters.
struct DrawnLine {
  std::string text;
  RECT bounds;
};

// Black text on white, drawn by GDI into a 32-bit top-down bitmap; pixels as R, G, B, 0.
struct Drawing {
  int width = 0, height = 0;
  // Four bytes per pixel, top row first, with no padding between rows: pixel (x, y) starts at (y *
  // width + x) * 4.
  std::vector<std::uint8_t> rgbx;
  std::vector<DrawnLine> lines;
};

// Each entry of lines is a UTF-8 text and the upper-left corner it is drawn at; all share one
// Arial size. The returned bounds keep the order of the entries, which the recogniser test relies
// on to match results to texts.
Drawing draw_text(int width, int height, int pixel_size, const std::vector<std::pair<std::string, POINT>>& lines) {
  Drawing drawing{width, height, {}, {}};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row takes exactly width * 4 bytes, so GDI adds no row padding and the copy below
  // can run through the bitmap as one flat array.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  // A negative height asks for the character height; a positive one would mean the whole cell
  // including internal leading.
  HFONT font = CreateFontW(-pixel_size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT all{0, 0, width, height};
  // The text is black, so the bitmap has to be painted white before anything is drawn on it.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  for (const auto& [text, at] : lines) {
    const std::wstring wide = core::windows::wide(text);
    SIZE extent{};
    // The extent depends on the font selected at this moment, so measuring has to come after the
    // font is selected into the device context.
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    TextOutW(dc, at.x, at.y, wide.c_str(), static_cast<int>(wide.size()));
    drawing.lines.push_back({text, RECT{at.x, at.y, at.x + extent.cx, at.y + extent.cy}});
  }
  // GDI may batch drawing calls. The flush completes them before the pixels are read straight from
  // the bitmap's memory.
  GdiFlush();
  const auto* bgra = static_cast<const std::uint8_t*>(bits);
  drawing.rgbx.resize(static_cast<std::size_t>(width) * height * 4);
  // The bitmap stores blue, green, red and an unused byte, so the first and third bytes change
  // places.
  for (std::size_t i = 0; i < drawing.rgbx.size(); i += 4) {
    drawing.rgbx[i] = bgra[i + 2];
    drawing.rgbx[i + 1] = bgra[i + 1];
    drawing.rgbx[i + 2] = bgra[i];
    drawing.rgbx[i + 3] = 0;
  }
  // A GDI object must not be deleted while it is selected, so the old ones go back first. The
  // pixels are already copied by now, because bits points into memory that goes away with the
  // bitmap.
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return drawing;
}

// A recogniser line image of one drawn line: its bounds scaled to 48 rows (nearest pixel),
// planar blue, green, red, (x - 0.5) / 0.5; columns past the scaled width stay 0.
std::vector<float> line_image(const Drawing& drawing, const RECT& bounds, std::uint32_t line_width) {
  constexpr int rows = 48;
  const int source_width = bounds.right - bounds.left;
  const int source_height = bounds.bottom - bounds.top;
  // Keeps the aspect ratio: bounds of 300 x 36 become 300 * 48 / 36 = 400 columns. A line that
  // would come out wider than line_width is squeezed into it, and the inner max avoids dividing by
  // zero for empty bounds.
  const int scaled_width = std::clamp(source_width * rows / std::max(source_height, 1), 1,
                                      static_cast<int>(line_width));
  const std::size_t plane = static_cast<std::size_t>(rows) * line_width;
  std::vector<float> values(3 * plane, 0.0F);
  for (int y = 0; y < rows; ++y) {
    // Integer division keeps the last row inside the source: with a height of 36, row 47 reads 47
    // * 36 / 48 = 35.
    const int sy = bounds.top + y * source_height / rows;
    for (int x = 0; x < scaled_width; ++x) {
      const int sx = bounds.left + x * source_width / scaled_width;
      const std::uint8_t* pixel = &drawing.rgbx[(static_cast<std::size_t>(sy) * drawing.width + sx) * 4];
      const std::size_t at = static_cast<std::size_t>(y) * line_width + static_cast<std::size_t>(x);
      // Channel 0 takes pixel[2], which is blue. White (255) becomes 1 and black (0) becomes -1,
      // so the 0 of the unused columns is a middle grey.
      for (int channel = 0; channel < 3; ++channel)
        values[static_cast<std::size_t>(channel) * plane + at] = (pixel[2 - channel] / 255.0F - 0.5F) / 0.5F;
    }
  }
  return values;
}

// Used for failure messages only; a character outside ASCII shows as a question mark.
std::string text_of(std::span<const DecodedChar> chars) {
  std::string text;
  for (const auto& c : chars) text += static_cast<char>(c.character < 0x80 ? c.character : U'?');
  return text;
}

class WindowsTextModels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ocr-det.onnx", "ocr-rec.onnx"}) {
      // A missing model fails the test instead of skipping it, and a fatal failure here keeps the
      // test body from running.
      ASSERT_TRUE(find_model(name)) << "the real text model " << name
                                    << " is missing: run scripts/fetch-models.sh, or point VEILCASTER_MODELS at it";
    }
  }
};

// Checks both directions: the boxes on each drawn line together span its width, and no box lies
// away from the lines.
TEST_F(WindowsTextModels, DetectorFramesTheDrawnLines) {
  constexpr int width = 640, height = 352;
  const auto drawing = draw_text(width, height, 28,
                                 {{"Private messages stay private", {24, 30}},
                                  {"anna.schmidt@example.com", {40, 130}},
                                  {"Call 0171 2345678", {24, 220}}});
  auto detector = TextDetector::load(width, height);
  ASSERT_TRUE(detector) << detector.error().full();
  auto map = detector->run(image_to_tensor(drawing.rgbx, width, height));
  ASSERT_TRUE(map) << map.error().full();
  ASSERT_EQ(map->values.size(), std::size_t{width} * height);
  const auto boxes = extract_text_boxes(map->values, width, height, 0.2F, 0.4F);
  ASSERT_FALSE(boxes.empty());
  for (const auto& line : drawing.lines) {
    // Starts inside out, so a line that no box belongs to keeps left at 640 and right at 0 and
    // fails both expectations.
    float left = static_cast<float>(width), right = 0.0F;
    for (const auto& box : boxes) {
      const float middle = (box.top + box.bottom) / 2.0F;
      // A box belongs to the line its vertical middle falls on. One line may be found as several
      // boxes, so their outermost edges are collected.
      if (middle < static_cast<float>(line.bounds.top) || middle > static_cast<float>(line.bounds.bottom)) continue;
      left = std::min(left, box.left);
      right = std::max(right, box.right);
    }
    // Allows 8 pixels of missing text at either end: the line starting at x = 24 needs a box edge
    // at 32 or less. Boxes that reach further out pass.
    EXPECT_LE(left, static_cast<float>(line.bounds.left) + 8.0F) << line.text;
    EXPECT_GE(right, static_cast<float>(line.bounds.right) - 8.0F) << line.text;
  }
  for (const auto& box : boxes) {
    const float middle = (box.top + box.bottom) / 2.0F;
    const bool on_a_line = std::any_of(drawing.lines.begin(), drawing.lines.end(), [&](const DrawnLine& line) {
      return middle >= static_cast<float>(line.bounds.top) && middle <= static_cast<float>(line.bounds.bottom);
    });
    EXPECT_TRUE(on_a_line) << "box at " << box.left << "," << box.top;
  }
}

TEST_F(WindowsTextModels, RecogniserReadsTheDrawnAddressAndNumber) {
  constexpr std::uint32_t width = 640;
  const auto drawing = draw_text(800, 120, 32, {{"anna.schmidt@example.com", {8, 8}}, {"Call 0171 2345678", {8, 64}}});
  std::vector<float> images;
  for (const auto& line : drawing.lines) {
    const auto image = line_image(drawing, line.bounds, width);
    // Line images lie one after another in a single batch, 3 * 48 * 640 = 92,160 floats each, in
    // drawing order; lines[0] of the result is therefore the address.
    images.insert(images.end(), image.begin(), image.end());
  }
  auto recognizer = TextRecognizer::load(drawing.lines.size(), width);
  ASSERT_TRUE(recognizer) << recognizer.error().full();
  const auto& vocabulary = *recognizer->vocabulary();
  auto read = recognizer->recognize(std::move(images));
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->lines.size(), 2u);

  const auto address = greedy_decode(read->lines[0], vocabulary);
  const auto email = find_personal_data(address, true, true);
  // Exactly one span is expected, so a line split into two finds fails as well as one with none.
  // The decoded text is printed to show what was misread.
  ASSERT_EQ(email.size(), 1u) << text_of(address);
  EXPECT_EQ(email[0].kind, PersonalDataSpan::email);
  const auto number = greedy_decode(read->lines[1], vocabulary);
  const auto phone = find_personal_data(number, true, true);
  ASSERT_EQ(phone.size(), 1u) << text_of(number);
  EXPECT_EQ(phone[0].kind, PersonalDataSpan::phone);
}

}  // namespace
}  // namespace veilcaster::detect
